#include "form/listing_address_dialog.h"

#include "form/auto_refresh_box.h"
#include "form/dialog_parts.h"
#include "platform/error.h"
#include "settings/listing_address.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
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

    messageLabel = NewRefusalLabel(this);
    layout->addWidget(messageLabel);

    if (qEnvironmentVariableIsSet("TELMORA_LISTING_URL")) {
        auto* note = new QLabel(
            QStringLiteral("环境变量 TELMORA_LISTING_URL 已设置：它优先于这里的地址。"), this);
        note->setWordWrap(true);
        layout->addWidget(note);
    }

    autoRefreshBox = new AutoRefreshBox(LoadAutoRefreshSetting(), this);
    layout->addWidget(autoRefreshBox);

    layout->addWidget(NewOkCancelButtons(this));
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
        ShowRefusal(messageLabel, problem);
        addressEdit->setFocus();
        return;
    }
    QDialog::accept();
}
