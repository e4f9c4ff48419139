#pragma once

#include "form/reminder_mark.h"
#include "store/channel_scan.h"
#include "store/now_overview.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QDateTimeEdit;
class QPushButton;
class QTableView;
class QTimer;

// What is on at a moment on each channel, one row a channel. Rows are read from the channel
// files only when the view asks for them (the rows in sight), and kept until the listing or the
// moment changes, so a listing of any size fills at once. One pass of the event loop reads
// rows for at most kReadSliceMs; rows asked for beyond that show empty and are read in the
// next passes, each as long, so the window answers between them.
class NowOverviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ChannelColumn, NowColumn, StartColumn, RunColumn, NextColumn, NextStartColumn };
    static constexpr int kColumns = 6;
    // The share of the programme on that has run, 0 to 100, in the run column.
    static constexpr int PercentRole = Qt::UserRole;
    static constexpr int kReadSliceMs = 25;

    using QAbstractTableModel::QAbstractTableModel;

    // The listing, and the order of its channels in the rows (indexes into CHANNELS).
    void setChannels(const ChannelList& channels, const QList<qsizetype>& order);
    // Shows what is on at MOMENT, of listings read as of TODAY.
    void setMoment(const QDateTime& moment, QDate today);
    QDateTime moment() const { return moment_; }

    // The channel (index into the listing) of ROW, and the line of its programme on (or else
    // the next), or -1.
    qsizetype channelOf(int row) const;
    qsizetype programmeLineOf(int row) const;

    // The programme a reminder set on INDEX is for: the next one on its columns; elsewhere the
    // one on at the moment shown, unless it began before NOW, then the next. Nothing when the
    // row has no such programme.
    struct RowProgramme {
        qsizetype channel = -1;
        QDateTime start; // local time
        QString title;
    };
    std::optional<RowProgramme> programmeForReminder(const QModelIndex& index,
                                                     const QDateTime& now) const;
    // Whether the programme of CHANNEL that starts at START (local time) has a reminder; its
    // title shows a mark then.
    std::function<bool(qsizetype channel, const QDateTime& start)> isReminded;
    // The reminders changed: the marks are drawn again.
    void remindersChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // ROW, read now when the pass has time left, else null (it is read in a later pass).
    const NowOverviewRow* rowAt(int row) const;
    const NowOverviewRow& readRow(int row) const;
    void readWaitingRows();
    QString markedTitle(qsizetype channel, const QDateTime& start, const QString& title) const;

    ChannelList channels_;
    QList<qsizetype> order_;
    QDateTime moment_;
    QDate today_;
    mutable QHash<int, NowOverviewRow> rows_; // the rows read, by row
    mutable QElapsedTimer passClock_;         // since the first read of this pass
    mutable QList<int> waiting_;              // rows asked for and not yet read
    mutable bool nextSliceQueued_ = false;
};

// The page "正在播出": the time buttons, and the overview at the moment chosen.
class NowPage : public QWidget {
    Q_OBJECT
public:
    // A page filled on request stays empty, its model aside, until fill(): a page out of sight
    // need not hold up the window's first appearance.
    enum class Filling { AtOnce, OnRequest };
    explicit NowPage(std::function<QDateTime()> clock, QWidget* parent = nullptr,
                     Filling filling = Filling::AtOnce);
    // Makes the page's controls and shows the moment the clock tells; once.
    void fill();

    QPushButton* NowButton = nullptr;
    QPushButton* TonightButton = nullptr;
    QPushButton* TomorrowButton = nullptr;
    QDateTimeEdit* MomentEdit = nullptr;
    QTableView* NowView = nullptr;
    NowOverviewModel* model() const { return model_; }

    void setChannels(const ChannelList& channels, const QList<qsizetype>& order);
    // Shows the moment the clock tells, and follows the clock from then on.
    void followClock();
    void showMoment(const QDateTime& moment);
    bool followsClock() const { return followsClock_; }

signals:
    // The user opened the row of CHANNEL: LINE is the programme's line, or -1.
    void channelOpened(qsizetype channel, qsizetype line);

private:
    std::function<QDateTime()> clock_;
    NowOverviewModel* model_ = nullptr;
    QTimer* minuteTimer_ = nullptr;
    bool followsClock_ = true;
    void applyMoment(const QDateTime& moment);
    void scheduleNextMinute();
};
