#pragma once

#include "store/guide_details.h"
#include "store/schedule.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

// One channel's row of the overview of what is on at a moment: the programme on then and the
// next one, read from the channel's lines.
struct NowOverviewRow {
    bool hasNow = false;
    QString nowTitle;
    QString nowStart;       // "19:00"
    qsizetype nowLine = -1; // the programme's line in the channel file
    QDateTime nowStartTime; // the start as a moment of local time
    int percentRun = 0;     // how far the programme on has run, 0 to 100
    int minutesRun = 0;
    int minutesLong = 0;
    bool hasNext = false;
    QString nextTitle;
    QString nextStart; // "21:00", or with its day ("2010-10-09 星期六 07:00") when on another day
    qsizetype nextLine = -1;
    QDateTime nextStartTime;
};

// The row of a channel with the lines LINES at MOMENT (the viewer's local time). The listing
// is read as of TODAY, the day it is looked at: a listing without day headings is today's,
// whichever day MOMENT falls on, and one whose day runs past midnight is read as the schedule
// reader reads it at MOMENT. A programme ends at the stop DETAILS give, where they give one.
NowOverviewRow NowOverviewRowOf(const QList<QStringView>& lines, const QDateTime& moment,
                                QDate today, const std::optional<ChannelDetails>& details = {});

// The order of the overview's rows as indexes of a listing of CHANNELS channels: FAVOURITES
// first, in their order (indexes out of range or repeated are passed over), then the others in
// the listing's order.
QList<qsizetype> NowOverviewOrder(qsizetype channels, const QList<qsizetype>& favourites = {});

// The moments the overview's buttons choose, seen from NOW: tonight's and tomorrow's 20:00.
QDateTime TonightAt20(const QDateTime& now);
QDateTime TomorrowAt20(const QDateTime& now);
