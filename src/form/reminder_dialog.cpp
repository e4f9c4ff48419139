/*
 * Lists the keeper's reminders and edits the lead time and the keep-in-tray setting. Each edit
 * goes straight to the keeper or to the settings. The dialog never edits the list itself: fill()
 * rebuilds it whenever the keeper emits changed, including after the dialog's own removals. Rows
 * carry the reminder's channel and start as item data, and removal passes these back to the
 * keeper.
 */
#include "form/reminder_dialog.h"

#include "form/error_box.h"
#include "notify/reminder_keeper.h"
#include "settings/reminder_settings.h"
#include "store/reminders.h"
#include "store/schedule.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Item data roles on column 0, holding the start and the channel that keeper_.remove identifies a
// reminder by.
constexpr int kStartRole = Qt::UserRole;
constexpr int kChannelRole = Qt::UserRole + 1;

} // namespace

ReminderDialog::ReminderDialog(ReminderKeeper& keeper, QWidget* parent)
    : QDialog(parent), keeper_(keeper) {
    setWindowTitle(QStringLiteral("提醒"));
    setObjectName(QStringLiteral("ReminderDialog"));
    list = new QTreeWidget(this);
    list->setObjectName(QStringLiteral("ReminderList"));
    list->setAccessibleName(QStringLiteral("提醒列表"));
    list->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("频道"), QStringLiteral("节目")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    const int em = list->fontMetrics().horizontalAdvance(u'中');
    list->setColumnWidth(0, 9 * em);
    list->setColumnWidth(1, 8 * em);
    list->setMinimumSize(30 * em, 10 * em);
    // Lets eventFilter catch the Delete key on the list.
    list->installEventFilter(this);
    emptyNote = new QLabel(
        QStringLiteral(
            "没有提醒。在节目表、搜索结果或“正在播出”中选中节目，按 Ctrl+R 或在右键菜单中"
            "选择“提醒我”。"),
        this);
    emptyNote->setObjectName(QStringLiteral("ReminderEmptyNote"));
    emptyNote->setWordWrap(true);
    removeButton = new QPushButton(QStringLiteral("删除(&D)"), this);
    removeButton->setObjectName(QStringLiteral("ReminderRemoveButton"));
    removeButton->setAccessibleName(QStringLiteral("删除提醒"));

    leadMinutes = new QSpinBox(this);
    leadMinutes->setObjectName(QStringLiteral("ReminderLeadMinutes"));
    leadMinutes->setRange(0, kLongestLeadMinutes);
    leadMinutes->setSuffix(QStringLiteral(" 分钟"));
    // The value is set before valueChanged is connected, so the starting value is not written back
    // to the keeper.
    leadMinutes->setValue(keeper_.leadMinutes());
    // Taken once typed in full (Enter, Tab), not digit by digit: a lead typed on the way, as 1440
    // before it is mended to 14, would tell a whole day's reminders at once.
    leadMinutes->setKeyboardTracking(false);
    leadMinutes->setAccessibleName(QStringLiteral("提前提醒的分钟数"));
    keepInTray =
        new QCheckBox(QStringLiteral("有待提醒的节目时，关闭窗口后留在系统托盘中(&T)"), this);
    keepInTray->setObjectName(QStringLiteral("ReminderKeepInTray"));
    keepInTray->setChecked(SavedKeepInTray());
    // Without a tray the option stays in view but cannot be changed.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        keepInTray->setEnabled(false);
        keepInTray->setToolTip(QStringLiteral("桌面没有系统托盘"));
    }
    closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("ReminderCloseButton"));

    auto* lead = new QFormLayout;
    auto* leadLabel = new QLabel(QStringLiteral("提前提醒(&M):"), this);
    leadLabel->setBuddy(leadMinutes);
    lead->addRow(leadLabel, leadMinutes);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(removeButton);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list, 1);
    layout->addWidget(emptyNote);
    layout->addLayout(lead);
    layout->addWidget(keepInTray);
    layout->addLayout(buttons);

    connect(removeButton, &QPushButton::clicked, this, &ReminderDialog::removeCurrent);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(leadMinutes, &QSpinBox::valueChanged, this,
            [this](int minutes) { RunGuarded(this, [&] { keeper_.setLeadMinutes(minutes); }); });
    connect(keepInTray, &QCheckBox::toggled, this,
            [this](bool keep) { RunGuarded(this, [&] { SaveKeepInTray(keep); }); });
    // Every change in the keeper, whether from this dialog or elsewhere, rebuilds the list.
    connect(&keeper_, &ReminderKeeper::changed, this, &ReminderDialog::fill);
    fill();
    list->setFocus();
}

void ReminderDialog::fill() {
    QTreeWidgetItem* current = list->currentItem();
    // The current row's position is remembered across the rebuild; with no current item it is
    // position 0.
    const int currentRow = current ? list->indexOfTopLevelItem(current) : 0;
    list->clear();
    for (const Reminder& reminder : keeper_.reminders()) {
        // Shown in local time, while the item data keeps the start as stored, so removal passes
        // back the same value.
        const QDateTime start = reminder.start.toLocalTime();
        auto* row =
            new QTreeWidgetItem({ScheduleMomentText(start), reminder.channelName, reminder.title});
        row->setData(0, kStartRole, reminder.start);
        row->setData(0, kChannelRole, reminder.channel);
        row->setToolTip(2, reminder.title);
        list->addTopLevelItem(row);
    }
    const bool empty = list->topLevelItemCount() == 0;
    list->setVisible(!empty);
    emptyNote->setVisible(empty);
    removeButton->setEnabled(!empty);
    if (!empty)
        list->setCurrentItem(
            list->topLevelItem(std::min(currentRow, list->topLevelItemCount() - 1)));
    else if (removeButton->hasFocus() || list->hasFocus())
        closeButton->setFocus();
}

void ReminderDialog::removeCurrent() {
    const QTreeWidgetItem* row = list->currentItem();
    // With no current row there is nothing to remove; the list refreshes through the keeper's
    // changed signal, not here.
    if (!row)
        return;
    const QString channel = row->data(0, kChannelRole).toString();
    const QDateTime start = row->data(0, kStartRole).toDateTime();
    RunGuarded(this, [&] { keeper_.remove(channel, start); });
}

bool ReminderDialog::eventFilter(QObject* watched, QEvent* event) {
    // Delete on the list removes the current reminder and is consumed; every other event passes
    // on.
    if (watched == list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        removeCurrent();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
