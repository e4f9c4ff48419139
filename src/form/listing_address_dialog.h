#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

// The small dialog in which the user sets the listing address that "更新列表" downloads from.
// OK keeps a valid address (or, left empty, goes back to the built-in one) across starts; an
// address that can't serve keeps the dialog open with the reason under the field.
class ListingAddressDialog : public QDialog {
    Q_OBJECT
public:
    // BUILTIN is shown as the field's placeholder: the address used while none is set.
    explicit ListingAddressDialog(const QString& builtIn, QWidget* parent = nullptr);

    QLineEdit* addressEdit = nullptr;
    QLabel* messageLabel = nullptr;

    void accept() override;
};
