/*
 * Lists, for each channel in a chosen order, the programme on at a chosen moment and the one after
 * it, and provides the page that drives that list. NowOverviewModel reads a row from its channel
 * file the first time the view asks for it, and keeps it until setChannels runs or setMoment
 * changes the moment. rowAt spends at most kReadSliceMs per event-loop pass on such reads and
 * queues the rest for readWaitingRows, which announces them with dataChanged. NowPage builds its
 * buttons, date edit and table once, in fill(). It then either follows the clock through a
 * single-shot timer re-armed each minute, or holds a moment picked with the buttons or the edit;
 * both paths end in applyMoment, which hands the moment to the model.
 */
#include "form/now_page.h"

#include "platform/error.h"
#include "store/channel_file.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Draws the run column as a bar; the cell's text stays what screen readers read.
class RunBarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // With no PercentRole there is either no programme on or a row not read yet, and painting with
    // an invalid index draws an empty cell. Otherwise the cell's own look (selection, focus) is
    // drawn without text, and a 0 to 100 bar inset by 3 pixels shows the display text, such as
    // "42%", centred on it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant percent = index.data(NowOverviewModel::PercentRole);
        if (!percent.isValid())
            return QStyledItemDelegate::paint(painter, option, QModelIndex());
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        item.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &item, painter, option.widget);
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(3, 3, -3, -3);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = percent.toInt();
        bar.text = index.data().toString();
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        bar.state = option.state | QStyle::State_Horizontal;
        bar.palette = option.palette;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    }
};

} // namespace

// The reset drops every cached row, the queue of waiting rows and the pass clock, so rows are read
// again from the new listing as the view asks for them.
void NowOverviewModel::setChannels(const ChannelList& channels, const QList<qsizetype>& order) {
    beginResetModel();
    channels_ = channels;
    order_ = order;
    rows_.clear();
    waiting_.clear();
    passClock_.invalidate();
    endResetModel();
}

// An unchanged moment and day keep the cache. Otherwise the cache is emptied, and one dataChanged
// over the whole table makes the view ask again for the rows in sight, which rowAt then reads
// afresh.
void NowOverviewModel::setMoment(const QDateTime& moment, QDate today) {
    if (moment == moment_ && today == today_)
        return;
    moment_ = moment;
    today_ = today;
    // Rows are read again as the view asks for them.
    rows_.clear();
    waiting_.clear();
    passClock_.invalidate();
    // Skipped on an empty table, where rowCount() - 1 would name no row.
    if (!order_.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
}

// A row outside the order gives -1, which the callers take as "no channel".
qsizetype NowOverviewModel::channelOf(int row) const {
    return row >= 0 && row < order_.size() ? order_[row] : -1;
}

qsizetype NowOverviewModel::programmeLineOf(int row) const {
    if (channelOf(row) < 0)
        return -1;
    // Opening a row needs it whole, whatever the pass has left.
    const NowOverviewRow& found = readRow(row);
    return found.hasNow ? found.nowLine : found.nextLine;
}

// Reads the row synchronously, as programmeLineOf does. Example: when 20:00 is shown and NOW is
// 15:00, a programme on since 19:30 has not begun, so it is the one reminded; when the present
// moment is shown, the programme on began before NOW, so the next one is taken.
std::optional<NowOverviewModel::RowProgramme>
NowOverviewModel::programmeForReminder(const QModelIndex& index, const QDateTime& now) const {
    const qsizetype channel = channelOf(index.row());
    if (channel < 0)
        return std::nullopt;
    const NowOverviewRow& row = readRow(index.row());
    const bool nextColumn = index.column() == NextColumn || index.column() == NextStartColumn;
    if (!nextColumn && row.hasNow && row.nowStartTime > now)
        return RowProgramme{channel, row.nowStartTime, row.nowTitle};
    if (row.hasNext)
        return RowProgramme{channel, row.nextStartTime, row.nextTitle};
    return std::nullopt;
}

// Only the columns from NowColumn to NextColumn are refreshed, the span that holds both marked
// titles; the row cache stays, since reminders change no programme.
void NowOverviewModel::remindersChanged() {
    if (!order_.isEmpty())
        emit dataChanged(index(0, NowColumn), index(rowCount() - 1, NextColumn));
}

// Without an isReminded callback, or for a programme with no valid start, the title shows
// unmarked.
QString NowOverviewModel::markedTitle(qsizetype channel, const QDateTime& start,
                                      const QString& title) const {
    return isReminded && start.isValid() && isReminded(channel, start) ? kReminderMark + title
                                                                       : title;
}

int NowOverviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(order_.size());
}

int NowOverviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

// ROW must lie within order_, which is indexed unchecked. Each row is read at most once per cache:
// the result, even the empty one after a failed read, is stored, and a reference into the hash is
// returned that holds only until the hash next changes.
const NowOverviewRow& NowOverviewModel::readRow(int row) const {
    if (const auto cached = rows_.constFind(row); cached != rows_.cend())
        return *cached;
    const qsizetype channel = order_[row];
    NowOverviewRow read;
    try {
        const ChannelLines lines =
            ReadChannelLines(channels_.paths[channel], channels_.nativePath(channel));
        read = NowOverviewRowOf(lines.views(), moment_, today_,
                                ReadChannelDetails(channels_.paths[channel]));
    } catch (const TelmoraError&) {
        // A file gone or unreadable since the scan shows as a channel without programmes.
    }
    return *rows_.insert(row, std::move(read));
}

const NowOverviewRow* NowOverviewModel::rowAt(int row) const {
    if (const auto cached = rows_.constFind(row); cached != rows_.cend())
        return &*cached;
    // The first uncached read of an event-loop pass starts passClock_, and a zero-delay timer
    // invalidates it once control is back in the loop, so the next pass gets its own kReadSliceMs.
    if (!passClock_.isValid()) {
        // The pass's time is counted from its first read; the next pass starts afresh.
        passClock_.start();
        QTimer::singleShot(0, this, [this] { passClock_.invalidate(); });
    }
    if (passClock_.elapsed() < kReadSliceMs)
        return &readRow(row);
    // Past the budget the row joins the queue once, however often the view asks for it.
    if (!waiting_.contains(row))
        waiting_.append(row);
    // Only one readWaitingRows is queued at a time, however many rows wait; returning null makes
    // data() leave the cell empty for now.
    if (!nextSliceQueued_) {
        nextSliceQueued_ = true;
        // A member-function slot needs a non-const receiver, hence the cast in this const method.
        QTimer::singleShot(0, const_cast<NowOverviewModel*>(this),
                           &NowOverviewModel::readWaitingRows);
    }
    return nullptr;
}

// Reads the queued rows oldest first for up to kReadSliceMs, and queues itself again while rows
// remain so the window handles events between slices. It then sends one dataChanged spanning the
// lowest to the highest row read.
void NowOverviewModel::readWaitingRows() {
    nextSliceQueued_ = false;
    QElapsedTimer slice;
    slice.start();
    // first starts past the end and last before the start, so the first row read sets both; when
    // nothing is read, last stays -1 and no signal is sent. Example: reading rows 40, 12 and 27
    // announces rows 12 to 40.
    int first = rowCount(), last = -1;
    while (!waiting_.isEmpty() && slice.elapsed() < kReadSliceMs) {
        const int row = waiting_.takeFirst();
        readRow(row);
        first = std::min(first, row);
        last = std::max(last, row);
    }
    if (!waiting_.isEmpty()) {
        nextSliceQueued_ = true;
        QTimer::singleShot(0, this, &NowOverviewModel::readWaitingRows);
    }
    if (last >= 0)
        emit dataChanged(index(first, 0), index(last, kColumns - 1));
}

// The channel name needs no row read, so it is answered at once. Only the display, accessible,
// tooltip and percent roles reach the row read from the file; every other role is empty. A row not
// read within this pass gives empty cells until readWaitingRows signals.
QVariant NowOverviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int column = index.column();
    if (role == Qt::DisplayRole && column == ChannelColumn)
        return channels_.names[order_[index.row()]];
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != PercentRole &&
        role != Qt::ToolTipRole)
        return {};
    const NowOverviewRow* read = rowAt(index.row());
    if (!read)
        return {};
    const NowOverviewRow& row = *read;
    // The run column is empty when no programme is on. PercentRole gives the bare number for the
    // delegate, and the display role gives it with a percent sign. The accessible and tooltip
    // roles give a sentence with the percentage, the programme's length in minutes and the minutes
    // run.
    if (column == RunColumn) {
        if (!row.hasNow)
            return {};
        if (role == PercentRole)
            return row.percentRun;
        if (role == Qt::DisplayRole)
            return QStringLiteral("%1%").arg(row.percentRun);
        return QStringLiteral("已播 %1%，%2 分钟中的 %3 分钟")
            .arg(row.percentRun)
            .arg(row.minutesLong)
            .arg(row.minutesRun);
    }
    // PercentRole belongs to the run column alone.
    if (role == PercentRole)
        return {};
    // For these columns, accessible text and tooltips repeat the display text.
    switch (column) {
    case ChannelColumn:
        return channels_.names[order_[index.row()]];
    case NowColumn:
        return row.hasNow ? markedTitle(order_[index.row()], row.nowStartTime, row.nowTitle)
                          : QStringLiteral("（无节目）");
    case StartColumn:
        return row.nowStart;
    case NextColumn:
        return markedTitle(order_[index.row()], row.nextStartTime, row.nextTitle);
    case NextStartColumn:
        return row.nextStart;
    default:
        return {};
    }
}

QVariant NowOverviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QString titles[kColumns] = {
        QStringLiteral("频道"), QStringLiteral("正在播出"),   QStringLiteral("开始"),
        QStringLiteral("已播"), QStringLiteral("下一个节目"), QStringLiteral("开始")};
    // Any section outside the kColumns titles gets no header text.
    return section >= 0 && section < kColumns ? titles[section] : QVariant();
}

NowPage::NowPage(std::function<QDateTime()> clock, QWidget* parent, Filling filling)
    : QWidget(parent), clock_(std::move(clock)), model_(new NowOverviewModel(this)) {
    if (filling == Filling::AtOnce)
        fill();
}

void NowPage::fill() {
    // NowView doubles as the filled flag, so a second call returns at once.
    if (NowView)
        return;
    NowButton = new QPushButton(QStringLiteral("现在"), this);
    TonightButton = new QPushButton(QStringLiteral("今晚 20:00"), this);
    TomorrowButton = new QPushButton(QStringLiteral("明天 20:00"), this);
    MomentEdit = new QDateTimeEdit(this);
    MomentEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    MomentEdit->setCalendarPopup(true);
    MomentEdit->setAccessibleName(QStringLiteral("日期和时间"));
    NowButton->setObjectName(QStringLiteral("NowButton"));
    TonightButton->setObjectName(QStringLiteral("TonightButton"));
    TomorrowButton->setObjectName(QStringLiteral("TomorrowButton"));
    MomentEdit->setObjectName(QStringLiteral("MomentEdit"));

    NowView = new QTableView(this);
    NowView->setObjectName(QStringLiteral("NowView"));
    NowView->setAccessibleName(QStringLiteral("正在播出的节目"));
    NowView->setModel(model_);
    NowView->setSelectionBehavior(QAbstractItemView::SelectRows);
    NowView->setSelectionMode(QAbstractItemView::SingleSelection);
    NowView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    NowView->setTabKeyNavigation(false);
    NowView->setWordWrap(false);
    NowView->verticalHeader()->hide();
    // Fixed row heights and column widths: nothing measures all the rows.
    NowView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is one text line plus 8 pixels tall.
    NowView->verticalHeader()->setDefaultSectionSize(NowView->fontMetrics().height() + 8);
    NowView->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    NowView->horizontalHeader()->setStretchLastSection(true);
    // Widths are counted in the advance of one CJK character, so they follow the font. There are
    // five widths for six columns; the last column stretches over the rest.
    const int em = NowView->fontMetrics().horizontalAdvance(u'中');
    const int widths[] = {7 * em, 10 * em, 4 * em, 6 * em, 10 * em};
    for (int column = 0; column < int(std::size(widths)); ++column)
        NowView->setColumnWidth(column, widths[column]);
    NowView->setItemDelegateForColumn(NowOverviewModel::RunColumn, new RunBarDelegate(NowView));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(NowButton);
    buttons->addWidget(TonightButton);
    buttons->addWidget(TomorrowButton);
    buttons->addWidget(MomentEdit);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(buttons);
    layout->addWidget(NowView, 1);

    minuteTimer_ = new QTimer(this);
    // Single-shot and re-armed by each followClock, so every tick is placed afresh just past a
    // minute's turn.
    minuteTimer_->setSingleShot(true);
    connect(minuteTimer_, &QTimer::timeout, this, [this] {
        // A tick after showMoment does nothing, though showMoment also stops the timer.
        if (followsClock_)
            followClock();
    });
    connect(NowButton, &QPushButton::clicked, this, &NowPage::followClock);
    connect(TonightButton, &QPushButton::clicked, this,
            [this] { showMoment(TonightAt20(clock_())); });
    connect(TomorrowButton, &QPushButton::clicked, this,
            [this] { showMoment(TomorrowAt20(clock_())); });
    connect(MomentEdit, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& moment) {
        // applyMoment already blocks the edit's signals; this comparison also skips an edit that
        // lands on the moment already shown.
        if (moment != model_->moment())
            showMoment(moment);
    });
    // Enter and a double click open the row (the view activates on either).
    connect(NowView, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        const qsizetype channel = model_->channelOf(index.row());
        if (channel >= 0)
            emit channelOpened(channel, model_->programmeLineOf(index.row()));
    });
    // Filling ends on the clock's moment, which also arms the minute timer.
    followClock();
}

void NowPage::setChannels(const ChannelList& channels, const QList<qsizetype>& order) {
    // NowView is used below, so this needs fill() to have run. When there are rows, the first
    // becomes current.
    model_->setChannels(channels, order);
    if (model_->rowCount() > 0)
        NowView->setCurrentIndex(model_->index(0, 0));
}

void NowPage::followClock() {
    // Each call reads the clock again and re-arms the timer, whose timeout calls this again, so
    // the page keeps ticking once a minute.
    followsClock_ = true;
    applyMoment(clock_());
    scheduleNextMinute();
}

void NowPage::showMoment(const QDateTime& moment) {
    // Clock-following stays off until followClock runs again, as from NowButton.
    followsClock_ = false;
    minuteTimer_->stop();
    applyMoment(moment);
}

void NowPage::applyMoment(const QDateTime& moment) {
    // Today comes from the clock, not from MOMENT, so a moment tomorrow is still read as of
    // today's listings. The edit is set with its signals blocked, so its dateTimeChanged does not
    // reach showMoment and end clock-following.
    model_->setMoment(moment, clock_().date());
    const QSignalBlocker quiet(MomentEdit);
    MomentEdit->setDateTime(moment);
}

// Once a minute, just after the minute turns: programmes start on whole minutes.
void NowPage::scheduleNextMinute() {
    const QTime time = clock_().time();
    // Example: at 12:34:56.700 the wait is 60000 - 56700 = 3300 ms, and with the 50 ms margin the
    // tick comes at 12:35:00.050.
    const int toNextMinute = 60'000 - (time.second() * 1000 + time.msec());
    minuteTimer_->start(toNextMinute + 50);
}
