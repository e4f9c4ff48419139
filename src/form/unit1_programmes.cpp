// What the window adds to the schedules: the mark on the programme on now, the search across
// channels, and how old the schedules on disk are.
#include "form/auto_refresh.h"
#include "form/unit1.h"
#include "store/channel_file.h"
#include "store/now_overview.h"
#include "store/schedule.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>

namespace {

// The result list gets its rows this many at a time: the first while the search runs, the next
// each time the list is scrolled to its end.
constexpr qsizetype kSearchResultSlice = 300;
// Schedules fetched longer ago than this are marked as old.
constexpr qint64 kOldDataDays = 7;
const QColor kNowMarkColour(255, 232, 140);

// Shows memo line BLOCK near the top of the view, with line ABOVE (at most BLOCK) at the top for
// context, and puts the caret on it. The vertical scroll bar of a plain-text memo counts visual
// lines. Scrolling comes first: the memo finds a line's place by laying out the lines from its
// top line down, so the caret then costs the few lines in view, not those between the old top
// and it.
void showLineNearTop(QPlainTextEdit* memo, int block, int above) {
    QTextDocument* document = memo->document();
    memo->verticalScrollBar()->setValue(document->findBlockByNumber(above).firstLineNumber());
    memo->setTextCursor(QTextCursor(document->findBlockByNumber(block)));
}

void showLineNearTop(QPlainTextEdit* memo, int block) {
    showLineNearTop(memo, block, std::max(0, block - 1));
}

// The memo line to put at the top so that line BLOCK shows under its day's heading: the heading
// when the lines from it to BLOCK fit in the view, else the line before BLOCK.
int lineWithItsHeading(const QPlainTextEdit* memo, int block) {
    const int before = std::max(0, block - 1);
    const QTextDocument* document = memo->document();
    const QTextBlock target = document->findBlockByNumber(block);
    const int linesInView =
        memo->viewport()->height() / std::max(1, memo->fontMetrics().lineSpacing());
    for (QTextBlock line = target.previous(); line.isValid(); line = line.previous()) {
        if (target.firstLineNumber() - line.firstLineNumber() >= linesInView)
            return before;
        if (IsDayHeading(line.text().trimmed()))
            return line.blockNumber();
    }
    return before;
}

int msToNextMinute(const QDateTime& now) {
    const QTime time = now.time();
    return 60000 - (time.second() * 1000 + time.msec()) + 20;
}

} // namespace

void TForm1::TVListClick() {
    const int i = TVList->currentRow();
    if (i < 0 || i >= channels.paths.size())
        return;
    // Read first: a file that can't be read leaves the memo as it was.
    const ChannelLines lines = ReadChannelLines(channels.paths[i], channels.nativePath(i));
    QString text = QStringLiteral("【%1】").arg(channels.names.at(i));
    if (lines.count() > 0)
        text += u'\n' + lines.text;
    // The old mark goes while its line is still in view: placed in the new text, it would be
    // found by laying out the lines around the new top.
    TVListBox->setExtraSelections({});
    // The document takes the text itself: the memo's own setter would format the whole new text
    // once more after inserting it.
    TVListBox->document()->setPlainText(text);
    shownDay_ = clock().date();
    shownProgrammes_ = ParseSchedule(lines.views(), shownDay_, MinuteOf(clock(), shownDay_));
    shownDetails_ = ReadChannelDetails(channels.paths[i]);
    if (shownDetails_)
        ApplyStopTimes(shownProgrammes_, *shownDetails_, shownDay_);
    // Until a programme is picked, the pane says where a merged channel came from.
    ProgrammeDetailsBox->setPlainText(shownDetails_ ? SourceLine(*shownDetails_) : QString());
    ProgrammeDetailsBox->setVisible(shownDetails_.has_value());
    markProgrammeOnNow(true);
}

void TForm1::showSelectedProgrammeDetails() {
    if (!shownDetails_)
        return;
    // Memo line 0 is the heading, so memo line n is file line n - 1.
    const qsizetype line = TVListBox->textCursor().blockNumber() - 1;
    const auto programme = std::find_if(shownProgrammes_.cbegin(), shownProgrammes_.cend(),
                                        [&](const Programme& shown) { return shown.line == line; });
    const ProgrammeDetails* details = programme == shownProgrammes_.cend()
                                          ? nullptr
                                          : DetailsAt(*shownDetails_, programme->start, shownDay_);
    QStringList lines = details ? DetailsLines(*details) : QStringList();
    if (const QString source = SourceLine(*shownDetails_); !source.isEmpty())
        lines.append(source);
    ProgrammeDetailsBox->setPlainText(lines.join(u'\n'));
}

void TForm1::markProgrammeOnNow(bool scrollToIt) {
    nowMarkTimer_->stop();
    const QDateTime now = clock();
    const ScheduleMinute minute = MinuteOf(now, shownDay_);
    const qsizetype onNow = ProgrammeOnNow(shownProgrammes_, minute);
    // Memo line 0 is the heading, so file line n is memo line n + 1. Scrolled before the mark is
    // set, for the same reason as the caret: the mark's place is found from the top line.
    if (scrollToIt) {
        const qsizetype shown = onNow >= 0 ? onNow : NextProgramme(shownProgrammes_, minute);
        // Nothing on and nothing to come: the heading at the top.
        showLineNearTop(TVListBox, shown >= 0 ? int(shownProgrammes_[shown].line + 1) : 0);
    }
    QList<QTextEdit::ExtraSelection> marks = scheduleReminderMarks();
    if (onNow >= 0) {
        QTextEdit::ExtraSelection mark;
        mark.cursor =
            QTextCursor(TVListBox->document()->findBlockByNumber(shownProgrammes_[onNow].line + 1));
        mark.format.setBackground(kNowMarkColour);
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks << mark;
    }
    TVListBox->setExtraSelections(marks);
    if (!shownProgrammes_.isEmpty())
        nowMarkTimer_->start(msToNextMinute(now));
}

void TForm1::createSearchPage() {
    ProgrammeSearchEdit = new QLineEdit(TabSheet4);
    ProgrammeSearchEdit->setObjectName(QStringLiteral("ProgrammeSearchEdit"));
    ProgrammeSearchEdit->setAccessibleName(QStringLiteral("搜索节目"));
    ProgrammeSearchEdit->setPlaceholderText(QStringLiteral("输入节目名称（Ctrl+F）"));
    // The clear button's icon is looked up through the icon themes: not before the window shows,
    // as this page is filled after it.
    ProgrammeSearchEdit->setClearButtonEnabled(true);
    for (QToolButton* clear : ProgrammeSearchEdit->findChildren<QToolButton*>())
        clear->setAccessibleName(QStringLiteral("清除搜索"));
    ProgrammeSearchEdit->setGeometry(8, 8, 601, 22);
    ProgrammeSearchEdit->installEventFilter(this);
    ProgrammeSearchSummary = new QLabel(TabSheet4);
    ProgrammeSearchSummary->setObjectName(QStringLiteral("ProgrammeSearchSummary"));
    // Read out as the count it shows.
    ProgrammeSearchSummary->setAccessibleDescription(QStringLiteral("搜索结果数"));
    ProgrammeSearchSummary->setGeometry(8, 34, 601, 16);
    ProgrammeSearchResults = new QTreeWidget(TabSheet4);
    ProgrammeSearchResults->setObjectName(QStringLiteral("ProgrammeSearchResults"));
    ProgrammeSearchResults->setAccessibleName(QStringLiteral("搜索结果"));
    ProgrammeSearchResults->setGeometry(0, 54, 617, 291);
    ProgrammeSearchResults->setHeaderLabels({QStringLiteral("频道"), QStringLiteral("日期"),
                                             QStringLiteral("时间"), QStringLiteral("节目")});
    ProgrammeSearchResults->setRootIsDecorated(false);
    ProgrammeSearchResults->setUniformRowHeights(true);
    ProgrammeSearchResults->setColumnWidth(0, 120);
    // The date column holds a whole day heading.
    ProgrammeSearchResults->setColumnWidth(1,
                                           ProgrammeSearchResults->fontMetrics().horizontalAdvance(
                                               QStringLiteral("2026-12-17 星期四")) +
                                               16);
    ProgrammeSearchResults->setColumnWidth(2, 50);
    // The next rows come as the list reaches its end, by the scroll bar, the wheel or the keys.
    QScrollBar* scroll = ProgrammeSearchResults->verticalScrollBar();
    const auto atEnd = [this, scroll] {
        if (scroll->value() >= scroll->maximum())
            listMoreSearchResults();
    };
    connect(scroll, &QScrollBar::valueChanged, this, atEnd);
    connect(scroll, &QScrollBar::rangeChanged, this, atEnd);
}

void TForm1::startSearchThread() {
    searchGeneration_ = std::make_shared<std::atomic<quint64>>(0);
    searchThread_ = new QThread(this);
    searchThread_->setObjectName(QStringLiteral("ProgrammeSearch"));
    searchContext_ = new QObject;
    searchContext_->moveToThread(searchThread_);
    searchThread_->start();
}

void TForm1::stopSearchThread() {
    ++*searchGeneration_;
    searchThread_->quit();
    searchThread_->wait();
    delete searchContext_;
}

std::shared_ptr<ProgrammeSearchIndex> TForm1::searchIndexFor(QDate today) {
    if (searchIndex_ && searchIndex_->today() == today)
        return searchIndex_;
    QList<SearchChannel> listed;
    listed.reserve(channels.paths.size());
    for (qsizetype i = 0; i < channels.paths.size(); ++i)
        listed.append({channels.names[i], channels.paths[i], channels.nativePath(i)});
    searchIndex_ = std::make_shared<ProgrammeSearchIndex>(std::move(listed), today);
    return searchIndex_;
}

void TForm1::readSearchIndexAhead() {
    const std::shared_ptr<ProgrammeSearchIndex> index = searchIndexFor(clock().date());
    const auto generations = searchGeneration_;
    const quint64 generation = generations->load();
    QMetaObject::invokeMethod(
        searchContext_,
        [index, generations, generation] {
            index->fillCache([&] { return generations->load() != generation; });
        },
        Qt::QueuedConnection);
}

void TForm1::dropSearchIndex() {
    ++*searchGeneration_; // what runs searches the old listing
    searchIndex_.reset();
    if (PageControl1->currentWidget() != TabSheet4)
        return;
    searchProgrammes();
    readSearchIndexAhead();
}

void TForm1::searchProgrammes() {
    // A new search stops the one running: its results would be for another text.
    const quint64 generation = ++*searchGeneration_;
    searchHits_.clear();
    ProgrammeSearchResults->clear();
    const QString text = ProgrammeSearchEdit->text().trimmed();
    if (text.isEmpty()) {
        ProgrammeSearchSummary->clear();
        return;
    }
    ProgrammeSearchSummary->setText(QStringLiteral("正在搜索..."));
    const QDateTime now = clock();
    const std::shared_ptr<ProgrammeSearchIndex> index = searchIndexFor(now.date());
    const ScheduleMinute minute = MinuteOf(now, index->today());
    const auto generations = searchGeneration_;
    // The results come back to the window as events; the window waits for none of them.
    const auto show = [this, index, generation](const SearchResult& result) {
        QMetaObject::invokeMethod(
            this,
            [this, index, generation, result] { showSearchResult(result, index, generation); },
            Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(
        searchContext_,
        [index, text, minute, generations, generation, show] {
            const auto cancelled = [&] { return generations->load() != generation; };
            const SearchResult result = index->find(text, minute, kAllSearchHits,
                                                    {cancelled, show, 50, kSearchResultSlice});
            if (!result.complete)
                return;
            show(result);
            // The files the search passed over unread are read while the user looks.
            index->fillCache(cancelled);
        },
        Qt::QueuedConnection);
}

void TForm1::showSearchResult(const SearchResult& result,
                              const std::shared_ptr<ProgrammeSearchIndex>& index,
                              quint64 generation) {
    if (generation != searchGeneration_->load())
        return; // the text changed since
    // The row the user is on stays current as more results come in.
    const int currentRow =
        ProgrammeSearchResults->indexOfTopLevelItem(ProgrammeSearchResults->currentItem());
    const std::optional<SearchHit> current = currentRow >= 0 && currentRow < searchHits_.size()
                                                 ? std::optional(searchHits_[currentRow])
                                                 : std::nullopt;
    searchHits_.clear();
    ProgrammeSearchResults->clear();
    searchHits_ = result.hits;
    searchHitsIndex_ = index;
    listMoreSearchResults();
    qsizetype stayOn = 0;
    if (current) {
        const auto same = [&](const SearchHit& hit) {
            return hit.channel == current->channel && hit.line == current->line;
        };
        const auto found = std::find_if(searchHits_.cbegin(), searchHits_.cend(), same);
        stayOn = found == searchHits_.cend() ? 0 : found - searchHits_.cbegin();
    }
    while (stayOn >= ProgrammeSearchResults->topLevelItemCount() &&
           ProgrammeSearchResults->topLevelItemCount() < searchHits_.size())
        listMoreSearchResults();
    if (!searchHits_.isEmpty())
        ProgrammeSearchResults->setCurrentItem(ProgrammeSearchResults->topLevelItem(int(stayOn)));
    ProgrammeSearchSummary->setText(
        result.complete ? QStringLiteral("找到 %1 条").arg(result.total)
                        : QStringLiteral("正在搜索...已找到 %1 条").arg(result.total));
}

void TForm1::listMoreSearchResults() {
    const qsizetype listed = ProgrammeSearchResults->topLevelItemCount();
    if (listed >= searchHits_.size() || !searchHitsIndex_)
        return;
    const qsizetype end = std::min(searchHits_.size(), listed + kSearchResultSlice);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(end - listed);
    for (qsizetype i = listed; i < end; ++i) {
        const SearchHit& hit = searchHits_[i];
        const QDate today = searchHitsIndex_->today();
        const QString day = hit.hasTime ? ScheduleDayLabel(hit.start, today) : QString();
        const QString time = hit.hasTime ? ScheduleTimeLabel(hit.start) : QString();
        const QString name = searchHitsIndex_->channel(hit.channel).name;
        auto* row = new QTreeWidgetItem({name, day, time, SearchHitTitle(hit)});
        row->setToolTip(0, name);
        if (hit.onNow)
            for (int column = 0; column < 4; ++column)
                row->setBackground(column, kNowMarkColour);
        rows.append(row);
    }
    ProgrammeSearchResults->addTopLevelItems(rows);
    markSearchReminders(int(listed));
}

void TForm1::openSearchResult(int resultRow) {
    if (resultRow < 0 || resultRow >= searchHits_.size() || !searchHitsIndex_)
        return;
    const SearchHit hit = searchHits_[resultRow];
    const QString path = searchHitsIndex_->channel(hit.channel).path;
    const qsizetype channelRow = channels.paths.indexOf(path);
    if (channelRow < 0)
        return; // no longer listed
    openChannelAtLine(channelRow, hit.line);
}

void TForm1::openChannelAtLine(qsizetype channel, qsizetype line) {
    if (channel < 0 || channel >= channels.paths.size())
        return;
    const int channelRow = int(channel);
    PageControl1->setCurrentWidget(TabSheet1);
    if (TVList->currentRow() == channelRow)
        TVListClick();
    else
        TVList->setCurrentRow(channelRow); // shows the schedule through its handler
    const int block = int(line + 1);
    if (line < 0 || TVListBox->document()->blockCount() <= block) {
        TVListBox->setFocus();
        return;
    }
    showLineNearTop(TVListBox, block, lineWithItsHeading(TVListBox, block));
    QTextCursor cursor = TVListBox->textCursor();
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    TVListBox->setTextCursor(cursor);
    TVListBox->setFocus();
}

QList<qsizetype> TForm1::nowPageOrder() const {
    // The listing itself is already in display order, favourites first.
    return NowOverviewOrder(channels.paths.size());
}

void TForm1::showDataAge() {
    // Every channel file is looked at, on a worker thread: with many channels that takes a while.
    const quint64 listing = listingNumber_;
    QtConcurrent::run(&backgroundWork_, [listed = channels] {
        QList<QByteArray> paths;
        paths.reserve(listed.paths.size());
        for (qsizetype i = 0; i < listed.paths.size(); ++i)
            paths.append(listed.nativePath(i));
        return NewestModificationTime(paths);
    }).then(this, [this, listing](const QDateTime& fetched) {
        if (listing != listingNumber_)
            return;
        showFetchTime(fetched);
        autoRefresh->listingShown(fetched);
    });
}

void TForm1::showFetchTime(const QDateTime& fetched) {
    DataAgeLabel->setVisible(fetched.isValid());
    if (!fetched.isValid())
        return;
    const QDateTime now = clock();
    const bool old = fetched.secsTo(now) > kOldDataDays * 24 * 3600;
    const QString when = ScheduleMomentText(fetched);
    DataAgeLabel->setText(old ? QStringLiteral("节目数据已过期：%1").arg(when)
                              : QStringLiteral("节目数据：%1").arg(when));
    DataAgeLabel->setToolTip(QStringLiteral("节目单获取于 %1").arg(when));
    DataAgeLabel->setProperty("old", old);
    DataAgeLabel->setStyleSheet(old ? QStringLiteral("color: #c00000;") : QString());
}
