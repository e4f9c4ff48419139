// The update's handlers, each a forward to the update object, and what the update shows in the
// window: the status line, the progress bar, the wait panel, the page control and the button.
#include "form/addresses.h"
#include "form/auto_refresh.h"
#include "form/channel_choice_dialog.h"
#include "form/error_box.h"
#include "form/listing_address_dialog.h"
#include "form/unit1.h"
#include "platform/ttimer.h"
#include "settings/listing_address.h"
#include "store/workdir.h"
#include "update/listing_update.h"
#include "update/scripts.h"
#include "update/update_view.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

// What the update shows in the window; a friend of the window, whose handlers it calls.
class WindowUpdateView : public UpdateView {
public:
    explicit WindowUpdateView(TForm1& form) : form_(form) {}

    void setStatusText(const QString& text) override {
        form_.setStatusText(text);
        // Sources that failed may be named after it.
        if (text.startsWith(ListingUpdate::kUpdateComplete))
            form_.updateBroughtNewSchedules();
    }
    void showProgress(int position, int maximum) override {
        form_.ProgressBar1->setMaximum(maximum);
        form_.ProgressBar1->setValue(position);
    }
    void setWaitPanelVisible(bool visible) override {
        form_.GroupBox_ShengJITiShi->setVisible(visible);
    }
    void setPageControlEnabled(bool enabled) override {
        form_.setEnabledDuringUpdate(form_.PageControl1, enabled);
    }
    void setUpdateButtonEnabled(bool enabled) override {
        form_.setEnabledDuringUpdate(form_.ButtonDowndate, enabled);
    }
    void prepareWorkingFolder() override { form_.Button_ChuShiHuaClick(); }
    qsizetype rescan() override {
        form_.LoadDataClick();
        return form_.TVList->count();
    }
    void rescanInBackground(std::function<void(qsizetype)> shown) override {
        form_.rescanInBackground(std::move(shown));
    }
    void repaint() override {
        form_.ProgressBar1->repaint();
        form_.SB->repaint();
    }
    void showError(const QString& message) override { ShowErrorBox(&form_, message); }

private:
    TForm1& form_;
};

void TForm1::createUpdate() {
    Edit2->setText(QLatin1String(kArchiveName));
    updateView_ = std::make_unique<WindowUpdateView>(*this);
    update = std::make_unique<ListingUpdate>(*updateView_, workingFolderPath());
    applyListingAddress();
    IdHTTP1 = &update->http;
    Timerjieyasuo = update->extractionTimer;
    Timer_ChuShiHua = update->refreshTimer;
    Timerjieyasuo->setObjectName(QStringLiteral("Timerjieyasuo"));
    Timer_ChuShiHua->setObjectName(QStringLiteral("Timer_ChuShiHua"));
    autoRefresh = new AutoRefresh(*this);
}

void TForm1::setListingAddress() {
    ListingAddressDialog dialog(QString::fromLatin1(kListingUrl), this);
    if (dialog.exec() == QDialog::Accepted) {
        applyListingAddress();
        autoRefresh->settingChanged();
    }
}

void TForm1::chooseChannels() {
    ChannelChoiceDialog dialog(channels.names, this);
    dialog.exec();
}

void TForm1::applyListingAddress() {
    const QString builtIn = QString::fromLatin1(kListingUrl);
    Edit1->setText(ListingAddress(builtIn));
    update->listingUrl = Edit1->text();
    update->probeUrl = ProbeAddress(QString::fromLatin1(kProbeUrl));
    // The built-in address is a placeholder that never answers, and never redirects; one the
    // user chose may, as their server decides.
    const bool chosen = update->listingUrl != builtIn;
    update->listingAddressSet = chosen;
    update->http.HandleRedirects = chosen;
    // Until then the empty schedule view says what the first update needs.
    TVListBox->setPlaceholderText(
        chosen ? QString()
               : QStringLiteral("尚未设置列表地址。请按下方的“设置列表地址...”填入节目列表或"
                                "节目指南的网址,然后按“更新列表”。"));
}

void TForm1::setEnabledDuringUpdate(QWidget* control, bool enabled) {
    QWidget* focused = focusWidget();
    if (!enabled && focused && (focused == control || control->isAncestorOf(focused)))
        focused->clearFocus();
    control->setEnabled(enabled);
    if (enabled && !focusWidget() && TVList->isEnabled())
        TVList->setFocus(Qt::OtherFocusReason);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (staysInTray()) {
        event->ignore();
        hide();
        return;
    }
    // "退出" and the close button end the program at any moment, a running update included.
    update->abandon();
    QWidget::closeEvent(event);
}

void TForm1::ButtonDowndateClick() {
    update->start();
}

void TForm1::Timer_ChuShiHuaTimer() {
    update->refreshTick();
}

void TForm1::Button_DelFileClick() {
    update->startCleanupScript();
}

void TForm1::IdHTTP1WorkBegin(qint64 AWorkCountMax) {
    update->workBegin(AWorkCountMax);
}

void TForm1::IdHTTP1Work(qint64 AWorkCount) {
    update->work(AWorkCount);
}
