#pragma once

#include <QDialog>

class AutoRefreshBox;
class QLabel;
class QLineEdit;

// The small dialog in which the user sets the listing address that "更新列表" downloads from,
// and whether the schedules are refreshed without being asked ("自动更新"). OK keeps a valid
// address (or, left empty, goes back to the built-in one) and the setting across starts; an
// address that can't serve keeps the dialog open with the reason under the field.
class ListingAddressDialog : public QDialog {
    Q_OBJECT
public:
    // BUILTIN is shown as the field's placeholder: the address used while none is set.
    explicit ListingAddressDialog(const QString& builtIn, QWidget* parent = nullptr);

    QLineEdit* addressEdit = nullptr;
    QLabel* messageLabel = nullptr;
    AutoRefreshBox* autoRefreshBox = nullptr;

    void accept() override;
};
