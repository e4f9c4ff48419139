#pragma once

#include <QDialog>

class AutoRefreshBox;
class QLabel;
class QPlainTextEdit;

// The small dialog in which the user sets the listing address that "更新列表" downloads from,
// one source a line with its time correction (listing_sources.h), and whether the schedules are
// refreshed without being asked ("自动更新"). OK keeps valid addresses (or, left empty, goes
// back to the built-in one) and the setting across starts; an address that can't serve keeps
// the dialog open with the reason under the field, the cursor on its line.
class ListingAddressDialog : public QDialog {
    Q_OBJECT
public:
    // BUILTIN is shown as the field's placeholder: the address used while none is set.
    explicit ListingAddressDialog(const QString& builtIn, QWidget* parent = nullptr);

    QPlainTextEdit* addressEdit = nullptr;
    QLabel* messageLabel = nullptr;
    AutoRefreshBox* autoRefreshBox = nullptr;

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showProblem(const QString& problem, qsizetype line, bool named);
};
