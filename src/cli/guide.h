#pragma once

#include "cli/xmltv_writer.h"
#include "store/channel_file.h"
#include "store/guide_details.h"
#include "store/schedule_bytes.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The id of a channel file that no guide gave one, from its path RELATIVEPATH in the working
// folder, so that it stays the same when other channels come or go: "QVOX一台.telmora".
QString StableChannelId(const QString& relativePath);

// The channel of the file FILENAME (shown as DISPLAYNAME, holding LINES) as a guide channel with
// the id ID. Its first name is the file's name without ".txt", so that unpacking the guide gives
// back a file of the same name; the display name follows when it differs. A programme's stop is
// the start of the next one; the last one's is left open. Listings without day headings are
// TODAY's. DETAILS, when the file came from a guide, give the guide's id, names and icon, each
// programme's details, and the stops the guide gave in place of the guessed ones.
GuideChannel GuideChannelOf(const QString& id, const QString& fileName, const QString& displayName,
                            const QStringList& lines, QDate today,
                            const std::optional<ChannelDetails>& details = std::nullopt);

// What a channel whose file holds FILE shows at NOW: the programme on and the next one, each
// with an invalid start when there is none, and a stop only where the next programme's start
// says it, or where DETAILS, when the guide's are kept, give the programme's real stop. The
// schedule is read from the file's bytes: only the two programmes' lines are decoded.
struct NowAndNext {
    GuideProgramme now;
    GuideProgramme next;
};
NowAndNext NowAndNextOf(const ChannelFileBytes& file, const QDateTime& now,
                        const std::optional<ChannelDetails>& details, LineDecoder& decoder);

// LINES of a channel file as --show prints them: each programme that DETAILS hold more of is
// followed by those details (DetailsLines, but its first), indented. Listings without day
// headings are TODAY's.
QStringList LinesWithDetails(const QStringList& lines, const ChannelDetails& details, QDate today);

// PROGRAMME as a table shows it, "19:00 新闻联播"; empty for none.
QString ProgrammeCell(const GuideProgramme& programme);

// ROWS as a plain-text table: each column as wide as its widest cell, counting a Chinese
// character as two columns as a terminal shows it, two spaces between columns, no trailing ones.
QString TextTable(const QList<QStringList>& rows);
