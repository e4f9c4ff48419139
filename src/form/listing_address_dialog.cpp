#include "form/listing_address_dialog.h"

#include "form/auto_refresh_box.h"
#include "platform/error.h"
#include "settings/listing_address.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ListingAddressDialog::ListingAddressDialog(const QString& builtIn, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ListingAddressDialog"));
    setWindowTitle(QStringLiteral("列表地址"));
    auto* layout = new QVBoxLayout(this);
    auto* intro =
        new QLabel(QStringLiteral("“更新列表”从这个地址下载节目列表（http:// 或 "
                                  "https://，zip 列表或 XMLTV 节目单）。\n留空则使用内置地址。"),
                   this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    addressEdit = new QLineEdit(SavedListingAddress(), this);
    addressEdit->setObjectName(QStringLiteral("addressEdit"));
    addressEdit->setPlaceholderText(builtIn);
    addressEdit->setMinimumWidth(420);
    intro->setBuddy(addressEdit);
    layout->addWidget(addressEdit);

    messageLabel = new QLabel(this);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageLabel->setWordWrap(true);
    messageLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
    messageLabel->hide();
    layout->addWidget(messageLabel);

    if (qEnvironmentVariableIsSet("TELMORA_LISTING_URL")) {
        auto* note = new QLabel(
            QStringLiteral("环境变量 TELMORA_LISTING_URL 已设置：它优先于这里的地址。"), this);
        note->setWordWrap(true);
        layout->addWidget(note);
    }

    autoRefreshBox = new AutoRefreshBox(LoadAutoRefreshSetting(), this);
    layout->addWidget(autoRefreshBox);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The window speaks Chinese; Qt's own button texts would be English.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ListingAddressDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ListingAddressDialog::reject);
    layout->addWidget(buttons);
}

void ListingAddressDialog::accept() {
    QString problem = ListingAddressProblem(addressEdit->text());
    if (problem.isEmpty()) {
        try {
            SaveListingAddress(addressEdit->text());
            SaveAutoRefreshSetting(autoRefreshBox->setting());
        } catch (const TelmoraError& error) {
            problem = error.message();
        }
    }
    if (!problem.isEmpty()) {
        messageLabel->setText(problem);
        messageLabel->show();
        // A wrapped introduction's minimum height is only a guess; the dialog grows to the
        // height its width needs, so the message never lands on top of the text above it.
        adjustSize();
        addressEdit->setFocus();
        return;
    }
    QDialog::accept();
}
