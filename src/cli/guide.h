#pragma once

#include "cli/xmltv_writer.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The channel of the file FILENAME (shown as DISPLAYNAME, holding LINES) as a guide channel with
// the id ID. Its first name is the file's name without ".txt", so that unpacking the guide gives
// back a file of the same name; the display name follows when it differs. A programme's stop is
// the start of the next one; the last one's is left open. Listings without day headings are
// TODAY's.
GuideChannel GuideChannelOf(const QString& id, const QString& fileName, const QString& displayName,
                            const QStringList& lines, QDate today);

// What a channel holding LINES shows at NOW: the programme on and the next one, each with an
// invalid start when there is none, and a stop only where the next programme's start says it.
struct NowAndNext {
    GuideProgramme now;
    GuideProgramme next;
};
NowAndNext NowAndNextOf(const QStringList& lines, const QDateTime& now);

// PROGRAMME as a table shows it, "19:00 新闻联播"; empty for none.
QString ProgrammeCell(const GuideProgramme& programme);

// ROWS as a plain-text table: each column as wide as its widest cell, counting a Chinese
// character as two columns as a terminal shows it, two spaces between columns, no trailing ones.
QString TextTable(const QList<QStringList>& rows);
