/*
 * Builds the parts the small dialogs share: a hidden red refusal line, the call that fills and
 * shows it, and a Chinese OK/Cancel box wired to the dialog.
 */
#include "form/dialog_parts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

QLabel* NewRefusalLabel(QDialog* dialog) {
    auto* label = new QLabel(dialog);
    label->setObjectName(QStringLiteral("messageLabel"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #b00000;"));
    label->hide();
    return label;
}

void ShowRefusal(QLabel* label, const QString& text) {
    label->setText(text);
    label->show();
    // window() reaches the dialog even when the label sits in a nested widget, and adjustSize
    // resizes it for the label's new wrapped height.
    label->window()->adjustSize();
}

QDialogButtonBox* NewOkCancelButtons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // The window speaks Chinese; Qt's own button texts would be English.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
