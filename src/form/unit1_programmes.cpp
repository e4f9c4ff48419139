// What the window adds to the schedules: the mark on the programme on now, the search across
// channels, and how old the schedules on disk are.
#include "form/unit1.h"
#include "store/channel_file.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The most results listed at once; the summary tells how many there are in all.
constexpr qsizetype kListedSearchResults = 300;
// Schedules fetched longer ago than this are marked as old.
constexpr qint64 kOldDataDays = 7;
const QColor kNowMarkColour(255, 232, 140);

// Shows memo line BLOCK near the top of the view, with the line before it above for context,
// and puts the caret on it. The vertical scroll bar of a plain-text memo counts visual lines.
// Scrolling comes first: the memo finds a line's place by laying out the lines from its top line
// down, so the caret then costs the few lines in view, not those between the old top and it.
void showLineNearTop(QPlainTextEdit* memo, int block) {
    QTextDocument* document = memo->document();
    memo->verticalScrollBar()->setValue(
        document->findBlockByNumber(std::max(0, block - 1)).firstLineNumber());
    memo->setTextCursor(QTextCursor(document->findBlockByNumber(block)));
}

int msToNextMinute(const QDateTime& now) {
    const QTime time = now.time();
    return 60000 - (time.second() * 1000 + time.msec()) + 20;
}

QString fetchTimeText(const QDateTime& fetched, const QDateTime& now) {
    const QString format = fetched.date().year() == now.date().year()
                               ? QStringLiteral("M月d日 HH:mm")
                               : QStringLiteral("yyyy年M月d日 HH:mm");
    return fetched.toString(format);
}

} // namespace

void TForm1::TVListClick() {
    const int i = TVList->currentRow();
    if (i < 0 || i >= channels.paths.size())
        return;
    // Read first: a file that can't be read leaves the memo as it was.
    const ChannelLines lines = ReadChannelLines(channels.paths[i], channels.nativePath(i));
    QString text = QStringLiteral("【%1】").arg(TVList->items().at(i));
    if (lines.count() > 0)
        text += u'\n' + lines.text;
    // The old mark goes while its line is still in view: placed in the new text, it would be
    // found by laying out the lines around the new top.
    TVListBox->setExtraSelections({});
    // The document takes the text itself: the memo's own setter would format the whole new text
    // once more after inserting it.
    TVListBox->document()->setPlainText(text);
    shownDay_ = clock().date();
    shownProgrammes_ = ParseSchedule(lines.views(), shownDay_);
    markProgrammeOnNow(true);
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
    QList<QTextEdit::ExtraSelection> marks;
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
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    PageControl1->addTab(TabSheet4, QStringLiteral("节目搜索"));
    ProgrammeSearchEdit = new QLineEdit(TabSheet4);
    ProgrammeSearchEdit->setObjectName(QStringLiteral("ProgrammeSearchEdit"));
    ProgrammeSearchEdit->setAccessibleName(QStringLiteral("搜索节目"));
    ProgrammeSearchEdit->setPlaceholderText(QStringLiteral("输入节目名称（Ctrl+F）"));
    // The clear button's icon is looked up through the icon themes: not before the window shows.
    afterFirstShown([this] { ProgrammeSearchEdit->setClearButtonEnabled(true); });
    ProgrammeSearchEdit->setGeometry(8, 8, 601, 22);
    ProgrammeSearchSummary = new QLabel(TabSheet4);
    ProgrammeSearchSummary->setObjectName(QStringLiteral("ProgrammeSearchSummary"));
    ProgrammeSearchSummary->setAccessibleName(QStringLiteral("搜索结果数"));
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
    ProgrammeSearchResults->setColumnWidth(1, 100);
    ProgrammeSearchResults->setColumnWidth(2, 50);
}

void TForm1::requestSearchIndex() {
    if (searchIndexBuilder_) {
        searchIndexWanted_ = true;
        return;
    }
    const QDate today = clock().date();
    if (searchIndex_ && searchIndex_->today() == today)
        return;
    QList<SearchChannel> listed;
    for (qsizetype i = 0; i < channels.paths.size(); ++i)
        listed.append({channels.names[i], channels.paths[i], channels.nativePath(i)});
    auto built = std::make_shared<std::shared_ptr<const ProgrammeSearchIndex>>();
    searchIndexWanted_ = false;
    searchIndexBuilder_ = QThread::create([listed, today, built] {
        *built = std::make_shared<const ProgrammeSearchIndex>(
            ProgrammeSearchIndex::Build(listed, today));
    });
    connect(searchIndexBuilder_, &QThread::finished, this, [this, built] {
        searchIndexBuilder_->deleteLater();
        searchIndexBuilder_ = nullptr;
        // The list changed while it was built: build again from the new list.
        if (searchIndexWanted_)
            return requestSearchIndex();
        searchIndex_ = *built;
        searchProgrammes();
    });
    searchIndexBuilder_->start(QThread::LowPriority);
}

void TForm1::dropSearchIndex() {
    searchIndex_.reset();
    if (searchIndexBuilder_)
        searchIndexWanted_ = true;
    else if (PageControl1->currentWidget() == TabSheet4)
        requestSearchIndex();
}

void TForm1::searchProgrammes() {
    ProgrammeSearchResults->clear();
    searchHits_.clear();
    const QString text = ProgrammeSearchEdit->text().trimmed();
    if (text.isEmpty()) {
        ProgrammeSearchSummary->clear();
        return;
    }
    const QDateTime now = clock();
    if (!searchIndex_ || searchIndex_->today() != now.date()) {
        ProgrammeSearchSummary->setText(QStringLiteral("正在读取节目单..."));
        requestSearchIndex();
        return;
    }
    const ProgrammeSearchIndex& index = *searchIndex_;
    const SearchResult result =
        index.find(text, MinuteOf(now, index.today()), kListedSearchResults);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(result.hits.size());
    for (const SearchHit& hit : result.hits) {
        const QString day = hit.hasTime ? ScheduleDayLabel(hit.start, index.today()) : QString();
        const QString time = hit.hasTime ? ScheduleTimeLabel(hit.start) : QString();
        const QString name = index.channel(hit.channel).name;
        auto* row = new QTreeWidgetItem({name, day, time, index.lineText(hit).trimmed()});
        row->setToolTip(0, name);
        if (hit.onNow)
            for (int column = 0; column < 4; ++column)
                row->setBackground(column, kNowMarkColour);
        rows.append(row);
    }
    ProgrammeSearchResults->addTopLevelItems(rows);
    searchHits_ = result.hits;
    searchHitsIndex_ = searchIndex_;
    if (!rows.isEmpty())
        ProgrammeSearchResults->setCurrentItem(rows.first());
    ProgrammeSearchSummary->setText(result.total > result.hits.size()
                                        ? QStringLiteral("找到 %1 条，列出最先的 %2 条")
                                              .arg(result.total)
                                              .arg(result.hits.size())
                                        : QStringLiteral("找到 %1 条").arg(result.total));
}

void TForm1::openSearchResult(int resultRow) {
    if (resultRow < 0 || resultRow >= searchHits_.size() || !searchHitsIndex_)
        return;
    const SearchHit hit = searchHits_[resultRow];
    const QString path = searchHitsIndex_->channel(hit.channel).path;
    const int channelRow = int(channels.paths.indexOf(path));
    if (channelRow < 0)
        return; // no longer listed
    PageControl1->setCurrentWidget(TabSheet1);
    if (TVList->currentRow() == channelRow)
        TVListClick();
    else
        TVList->setCurrentRow(channelRow); // shows the schedule through its handler
    const int block = int(hit.line + 1);
    if (TVListBox->document()->blockCount() <= block)
        return;
    showLineNearTop(TVListBox, block);
    QTextCursor line = TVListBox->textCursor();
    line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    TVListBox->setTextCursor(line);
    TVListBox->setFocus();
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
        if (listing == listingNumber_)
            showFetchTime(fetched);
    });
}

void TForm1::showFetchTime(const QDateTime& fetched) {
    DataAgeLabel->setVisible(fetched.isValid());
    if (!fetched.isValid())
        return;
    const QDateTime now = clock();
    const bool old = fetched.secsTo(now) > kOldDataDays * 24 * 3600;
    const QString when = fetchTimeText(fetched, now);
    DataAgeLabel->setText(old ? QStringLiteral("节目数据已过期：%1").arg(when)
                              : QStringLiteral("节目数据：%1").arg(when));
    DataAgeLabel->setToolTip(QStringLiteral("节目单获取于 %1")
                                 .arg(fetched.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    DataAgeLabel->setProperty("old", old);
    DataAgeLabel->setStyleSheet(old ? QStringLiteral("color: #c00000;") : QString());
}
