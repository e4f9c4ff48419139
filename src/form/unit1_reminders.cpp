// Reminders in the window: 提醒我 and Ctrl+R on the schedule, the search results and
// "正在播出", their marks, the dialog, the notification's way back to the programme, and the
// tray that keeps Telmora running while reminders are pending.
#include "form/error_box.h"
#include "form/now_page.h"
#include "form/reminder_dialog.h"
#include "form/reminder_mark.h"
#include "form/unit1.h"
#include "notify/reminder_keeper.h"
#include "platform/error.h"
#include "settings/reminder_settings.h"
#include "store/channel_file.h"
#include "store/favourites.h"
#include "store/schedule.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTreeWidget>

namespace {

// Background for schedule lines whose programme has a reminder; scheduleReminderMarks hands these
// to markProgrammeOnNow, which adds the now mark after them.
const QColor kReminderMarkColour(200, 225, 255);

// The Menu key and Shift+F10 open a widget's context menu at a place it chooses.
class MenuKeys : public QObject {
public:
    // Parented to WIDGET, so the filter is deleted with it. PLACE must give a point in viewport
    // coordinates, because the handlers that receive the signal map it through the viewport just
    // as they do a mouse request.
    MenuKeys(QWidget* widget, std::function<QPoint()> place)
        : QObject(widget), widget_(widget), place_(std::move(place)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only key presses on the watched widget are looked at; every other event passes through
        // untouched.
        if (watched != widget_ || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must be exactly Shift, so Ctrl+Shift+F10 is left to the widget.
        if (key->key() != Qt::Key_Menu &&
            !(key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier))
            return false;
        // Emitting the widget's own signal reuses the handlers connected for the mouse. Returning
        // true keeps the key from also reaching the widget.
        emit widget_->customContextMenuRequested(place_());
        return true;
    }

private:
    QWidget* widget_;
    std::function<QPoint()> place_;
};

// Ctrl+R on WIDGET runs TOGGLE.
void BindReminderKey(QWidget* widget, QWidget* guardParent, std::function<void()> toggle) {
    // The shortcut belongs to WIDGET and fires while focus is in it or its children. The slot is
    // tied to guardParent, so it stops running once guardParent is gone.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), widget);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, guardParent,
                     [guardParent, toggle] { RunGuarded(guardParent, toggle); });
}

QString StartLabel(const QDateTime& start) {
    return ScheduleMomentText(start);
}

} // namespace

void TForm1::createReminders() {
    // The keeper reads time through the window's clock, so reminders and the on-now marks agree on
    // what "now" is.
    reminders = new ReminderKeeper([this] { return clock(); }, this);
    // Any change to the reminders redraws every mark: the schedule lines, the search rows, the
    // 正在播出 table and the tray tooltip.
    connect(reminders, &ReminderKeeper::changed, this, [this] { showReminderMarks(); });
    connect(reminders, &ReminderKeeper::opened, this,
            [this](const Reminder& reminder) { openReminder(reminder); });
    connect(reminders, &ReminderKeeper::unavailable, this, [this](const QString& reason) {
        setStatusText(QStringLiteral("无法显示提醒:桌面通知服务没有响应 (%1)").arg(reason));
    });
    connect(reminders, &ReminderKeeper::saveFailed, this,
            [this](const QString& message) { setStatusText(message); });

    BindReminderKey(TVListBox, this, [this] { toggleReminderAtScheduleLine(); });
    // The search edit and the result list both act on the current result row, so Ctrl+R works
    // while typing a search.
    BindReminderKey(ProgrammeSearchResults, this, [this] { toggleReminderAtSearchRow(); });
    BindReminderKey(ProgrammeSearchEdit, this, [this] { toggleReminderAtSearchRow(); });
    BindReminderKey(TabSheetNow->NowView, this, [this] { toggleReminderAtNowRow(); });
    // No context is set, so Ctrl+Shift+R opens the dialog from anywhere in the window.
    auto* dialogKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), this);
    connect(dialogKey, &QShortcut::activated, this, &TForm1::showReminderDialog);

    TVListBox->setContextMenuPolicy(Qt::CustomContextMenu);
    new MenuKeys(TVListBox, [this] { return TVListBox->cursorRect().center(); });
    connect(TVListBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The line under the pointer; the text's own entries (copy, select all) stay below.
        const int block = TVListBox->cursorForPosition(at).blockNumber();
        // createStandardContextMenu returns a menu the caller must delete; the unique_ptr does
        // this when the handler returns.
        std::unique_ptr<QMenu> menu(TVListBox->createStandardContextMenu(at));
        const std::optional<Reminder> reminder = scheduleLineReminder(block);
        // When the line is a programme, the caret moves onto it so the user sees which line the
        // menu is for. An existing selection is kept, so the copy entry still copies it.
        if (reminder) {
            QTextCursor caret(TVListBox->document()->findBlockByNumber(block));
            if (!TVListBox->textCursor().hasSelection())
                TVListBox->setTextCursor(caret);
        }
        execReminderMenu(*menu, reminder, TVListBox->viewport()->mapToGlobal(at));
    });

    ProgrammeSearchResults->setContextMenuPolicy(Qt::CustomContextMenu);
    new MenuKeys(ProgrammeSearchResults, [this] {
        return ProgrammeSearchResults->visualItemRect(ProgrammeSearchResults->currentItem())
            .center();
    });
    connect(ProgrammeSearchResults, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) {
                // The row under the pointer becomes current, so a later Ctrl+R acts on the same
                // row. Empty space gives a menu with 提醒我 disabled.
                QTreeWidgetItem* item = ProgrammeSearchResults->itemAt(at);
                if (item)
                    ProgrammeSearchResults->setCurrentItem(item);
                QMenu menu(ProgrammeSearchResults);
                execReminderMenu(
                    menu,
                    item ? searchRowReminder(ProgrammeSearchResults->indexOfTopLevelItem(item))
                         : std::nullopt,
                    ProgrammeSearchResults->viewport()->mapToGlobal(at));
            });

    QTableView* nowView = TabSheetNow->NowView;
    nowView->setContextMenuPolicy(Qt::CustomContextMenu);
    new MenuKeys(nowView,
                 [nowView] { return nowView->visualRect(nowView->currentIndex()).center(); });
    connect(nowView, &QWidget::customContextMenuRequested, this, [this, nowView](const QPoint& at) {
        const QModelIndex index = nowView->indexAt(at);
        if (index.isValid())
            nowView->setCurrentIndex(index);
        QMenu menu(nowView);
        execReminderMenu(menu, index.isValid() ? nowRowReminder(index) : std::nullopt,
                         nowView->viewport()->mapToGlobal(at));
    });
    // The model asks about each row through this callback. channels.paths.value gives an empty
    // path when the channel index is out of range.
    TabSheetNow->model()->isReminded = [this](qsizetype channel, const QDateTime& start) {
        return reminders->hasReminder(FavouriteKey(WorkDir, channels.paths.value(channel)),
                                      start.toUTC());
    };
    // Draws the marks for reminders already held when the window starts.
    showReminderMarks();
}

void TForm1::execReminderMenu(QMenu& menu, const std::optional<Reminder>& reminder,
                              const QPoint& at) {
    // value(0) gives null for an empty menu. insertAction before null appends, so both entries go
    // at the top of the text's own entries, or alone in an empty menu.
    QAction* first = menu.actions().value(0);
    auto* remind = new QAction(QStringLiteral("提醒我\tCtrl+R"), &menu);
    remind->setCheckable(true);
    remind->setEnabled(reminder.has_value());
    // The check shows whether this programme already has a reminder, so choosing it removes the
    // reminder instead.
    remind->setChecked(reminder && reminders->hasReminder(reminder->channel, reminder->start));
    auto* all = new QAction(QStringLiteral("所有提醒...\tCtrl+Shift+R"), &menu);
    menu.insertAction(first, remind);
    menu.insertAction(first, all);
    if (first)
        menu.insertSeparator(first);
    // Enter picks 提醒我 at once.
    menu.setActiveAction(reminder ? remind : all);
    // exec blocks until the menu closes and gives null when it is dismissed.
    QAction* chosen = menu.exec(at);
    // After the menu is gone: the mouse button's release would otherwise reach the list.
    if (chosen == remind)
        QMetaObject::invokeMethod(
            this, [this, reminder] { RunGuarded(this, [&] { toggleReminder(reminder); }); },
            Qt::QueuedConnection);
    else if (chosen == all)
        QMetaObject::invokeMethod(this, &TForm1::showReminderDialog, Qt::QueuedConnection);
}

// Turns memo line BLOCK into a reminder. The start is the programme's minute on shownDay_,
// converted to UTC. The title comes from the memo line's text.
std::optional<Reminder> TForm1::scheduleLineReminder(int block) const {
    const int channel = TVList->currentRow();
    if (channel < 0 || channel >= channels.paths.size())
        return std::nullopt;
    // Memo line 0 is the heading, so memo line n is file line n - 1.
    const qsizetype line = block - 1;
    const auto programme = std::find_if(shownProgrammes_.cbegin(), shownProgrammes_.cend(),
                                        [&](const Programme& shown) { return shown.line == line; });
    if (programme == shownProgrammes_.cend())
        return std::nullopt;
    return Reminder{FavouriteKey(WorkDir, channels.paths[channel]), channels.names[channel],
                    ScheduleDateTime(programme->start, shownDay_).toUTC(),
                    ProgrammeTitle(TVListBox->document()->findBlockByNumber(block).text())};
}

std::optional<Reminder> TForm1::searchRowReminder(int row) const {
    // A hit without a time can't be reminded. The index the hits came from supplies the channel
    // and day, not the current one.
    if (row < 0 || row >= searchHits_.size() || !searchHitsIndex_ || !searchHits_[row].hasTime)
        return std::nullopt;
    const SearchHit& hit = searchHits_[row];
    const SearchChannel& channel = searchHitsIndex_->channel(hit.channel);
    return Reminder{FavouriteKey(WorkDir, channel.path), channel.name,
                    ScheduleDateTime(hit.start, searchHitsIndex_->today()).toUTC(),
                    ProgrammeTitle(hit.text)};
}

std::optional<Reminder> TForm1::nowRowReminder(const QModelIndex& index) const {
    const auto programme = TabSheetNow->model()->programmeForReminder(index, clock());
    if (!programme)
        return std::nullopt;
    return Reminder{FavouriteKey(WorkDir, channels.paths.value(programme->channel)),
                    channels.names.value(programme->channel), programme->start.toUTC(),
                    programme->title};
}

void TForm1::toggleReminderAtScheduleLine() {
    // Memo line of the caret, heading included; scheduleLineReminder subtracts the heading itself.
    toggleReminder(scheduleLineReminder(TVListBox->textCursor().blockNumber()));
}

void TForm1::toggleReminderAtSearchRow() {
    toggleReminder(searchRowReminder(
        ProgrammeSearchResults->indexOfTopLevelItem(ProgrammeSearchResults->currentItem())));
}

void TForm1::toggleReminderAtNowRow() {
    toggleReminder(nowRowReminder(TabSheetNow->NowView->currentIndex()));
}

// nullopt comes from a heading, a blank line or an untimed row, and is only reported.
void TForm1::toggleReminder(const std::optional<Reminder>& reminder) {
    if (!reminder) {
        setStatusText(QStringLiteral("这一行不是节目,无法设置提醒"));
        return;
    }
    const QString what =
        QStringLiteral("%1 %2 %3")
            .arg(reminder->channelName, StartLabel(reminder->start), reminder->title);
    // A programme that has begun can still lose its reminder, never get one.
    if (!reminders->hasReminder(reminder->channel, reminder->start) && reminder->start <= clock()) {
        setStatusText(QStringLiteral("节目已开始,无法设置提醒: %1").arg(what));
        return;
    }
    // toggle returns true when it added the reminder and false when it removed one.
    if (reminders->toggle(*reminder))
        setStatusText(
            QStringLiteral("已设置提醒(提前 %1 分钟): %2").arg(reminders->leadMinutes()).arg(what));
    else
        setStatusText(QStringLiteral("已取消提醒: %1").arg(what));
}

// Nothing is marked without reminders, without a keeper yet, or without a selected channel. The
// keeper is null until createReminders runs.
QList<QTextEdit::ExtraSelection> TForm1::scheduleReminderMarks() const {
    QList<QTextEdit::ExtraSelection> marks;
    const int channel = TVList->currentRow();
    if (!reminders || reminders->reminders().isEmpty() || channel < 0 ||
        channel >= channels.paths.size())
        return marks;
    const QString key = FavouriteKey(WorkDir, channels.paths[channel]);
    for (const Programme& programme : shownProgrammes_) {
        if (!reminders->hasReminder(key, ScheduleDateTime(programme.start, shownDay_).toUTC()))
            continue;
        QTextEdit::ExtraSelection mark;
        // A file line n sits on memo line n + 1, under the heading.
        mark.cursor =
            QTextCursor(TVListBox->document()->findBlockByNumber(int(programme.line + 1)));
        mark.format.setBackground(kReminderMarkColour);
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks << mark;
    }
    return marks;
}

// Column 3 is rebuilt from the hit's title each time, so a row never carries the mark twice.
// listMoreSearchResults passes the first new row, so only the slice just added is redone.
void TForm1::markSearchReminders(int fromRow) {
    if (!reminders)
        return;
    for (int row = fromRow; row < ProgrammeSearchResults->topLevelItemCount(); ++row) {
        const std::optional<Reminder> reminder = searchRowReminder(row);
        const QString title = SearchHitTitle(searchHits_[row]);
        ProgrammeSearchResults->topLevelItem(row)->setText(
            3, reminder && reminders->hasReminder(reminder->channel, reminder->start)
                   ? kReminderMark + title
                   : title);
    }
}

void TForm1::showReminderMarks() {
    // false redraws the schedule's marks without moving the view the user is reading.
    markProgrammeOnNow(false);
    markSearchReminders();
    TabSheetNow->model()->remindersChanged();
    if (trayIcon_)
        trayIcon_->setToolTip(
            QStringLiteral("Telmora: %1 个提醒").arg(reminders->reminders().size()));
}

// The keeper's channels are keys relative to WorkDir, hence WorkDir + channel in the lookups. A
// channel no longer listed, or whose file can't be read, gives nullopt to rematch.
void TForm1::updateBroughtNewSchedules() {
    if (!reminders)
        return;
    const QDateTime now = clock();
    const auto programmesOf =
        [this, now](const QString& channel) -> std::optional<QList<ScheduledProgramme>> {
        const qsizetype row = channels.paths.indexOf(WorkDir + channel);
        if (row < 0)
            return std::nullopt;
        try {
            return ScheduledProgrammes(
                ReadChannelLines(channels.paths[row], channels.nativePath(row)).toList(), now);
        } catch (const TelmoraError&) {
            return std::nullopt;
        }
    };
    const auto nameOf = [this](const QString& channel) {
        // An unlisted channel gives index -1, and value(-1) gives an empty name.
        return channels.names.value(channels.paths.indexOf(WorkDir + channel));
    };
    RunGuarded(this, [&] {
        // The count of dropped reminders is appended to the status text already shown, not put in
        // its place.
        if (const qsizetype dropped = reminders->rematch(programmesOf, nameOf); dropped > 0)
            setStatusText(QStringLiteral("%1 %2 个提醒的节目已不在新的节目表中,已删除")
                              .arg(statusText())
                              .arg(dropped));
    });
}

void TForm1::showReminderDialog() {
    if (!reminders)
        return;
    ReminderDialog dialog(*reminders, this);
    dialog.exec();
}

// The window comes forward even when the channel is gone, so the status message is seen.
void TForm1::openReminder(const Reminder& reminder) {
    showNormal();
    raise();
    activateWindow();
    const qsizetype channel = channels.paths.indexOf(WorkDir + reminder.channel);
    if (channel < 0) {
        setStatusText(QStringLiteral("频道已不在列表中: %1").arg(reminder.channelName));
        return;
    }
    // Stays -1 when no programme starts at the reminder's time or the file can't be read;
    // openChannelAtLine then only shows the channel and focuses the memo. With two programmes at
    // the same start, the later line is used.
    qsizetype line = -1;
    try {
        for (const ScheduledProgramme& programme : ScheduledProgrammes(
                 ReadChannelLines(channels.paths[channel], channels.nativePath(channel)).toList(),
                 clock()))
            if (programme.start == reminder.start)
                line = programme.line;
    } catch (const TelmoraError&) {
        // The schedule view says what went wrong when it reads the file.
    }
    openChannelAtLine(channel, line);
}

// Returns true only when the window should hide into the tray. That needs pending reminders, the
// saved keep-in-tray setting, an available tray, and no quit request.
bool TForm1::staysInTray() {
    if (quitRequested_ || !reminders || reminders->reminders().isEmpty() || !SavedKeepInTray() ||
        !QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    // The icon and its menu are built once, owned by the window, and reused on later calls.
    if (!trayIcon_) {
        trayIcon_ = new QSystemTrayIcon(windowIcon(), this);
        auto* menu = new QMenu(this);
        menu->addAction(QStringLiteral("显示窗口"), this, [this] {
            showNormal();
            raise();
            activateWindow();
        });
        menu->addAction(QStringLiteral("提醒..."), this, &TForm1::showReminderDialog);
        menu->addSeparator();
        menu->addAction(QStringLiteral("退出"), this, &TForm1::Button3Click);
        trayIcon_->setContextMenu(menu);
        connect(trayIcon_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger ||
                        reason == QSystemTrayIcon::DoubleClick) {
                        showNormal();
                        raise();
                        activateWindow();
                    }
                });
    }
    // The tooltip is refreshed on every call, since the count may have changed while the window
    // was shown.
    trayIcon_->setToolTip(QStringLiteral("Telmora: %1 个提醒").arg(reminders->reminders().size()));
    trayIcon_->show();
    return true;
}
