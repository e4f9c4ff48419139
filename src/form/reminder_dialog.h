#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class ReminderKeeper;

// The dialog "提醒": the reminders set, earliest first, each removable (删除, or the Delete key),
// how many minutes ahead they are told, and whether closing the window keeps Telmora in the
// tray while any are pending. Every change is kept at once.
class ReminderDialog : public QDialog {
    Q_OBJECT
public:
    ReminderDialog(ReminderKeeper& keeper, QWidget* parent = nullptr);

    QTreeWidget* list = nullptr;
    QLabel* emptyNote = nullptr;
    QPushButton* removeButton = nullptr;
    QSpinBox* leadMinutes = nullptr;
    QCheckBox* keepInTray = nullptr;
    QPushButton* closeButton = nullptr;

    // Removes the reminder of the current row.
    void removeCurrent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ReminderKeeper& keeper_;
    void fill();
};
