#include "cli/guide.h"

#include "store/schedule.h"
#include "store/schedule_bytes.h"

#include <QSet>
#include <algorithm>
#include <iterator>

namespace {

QString fileStem(const QString& fileName) {
    static const QLatin1String extension(".txt");
    return fileName.endsWith(extension, Qt::CaseInsensitive) ? fileName.chopped(extension.size())
                                                             : fileName;
}

// PROGRAMME, whose line is LINE, read relative to TODAY; its end is given when ENDKNOWN.
// DETAILS, when the guide's are kept, add what it said of the programme, its stop in place of
// the guessed one (none where it gave none).
GuideProgramme guideProgrammeOf(QStringView line, const Programme& programme, QDate today,
                                bool endKnown, const std::optional<ChannelDetails>& details) {
    const QDateTime start = ScheduleDateTime(programme.start, today);
    const QString title = ProgrammeTitle(line);
    if (const ProgrammeDetails* found =
            details ? DetailsAt(*details, start.toSecsSinceEpoch()) : nullptr)
        return {start,
                found->stop ? QDateTime::fromSecsSinceEpoch(*found->stop).toLocalTime()
                            : QDateTime(),
                title, *found};
    return {start, endKnown ? ScheduleDateTime(programme.end, today) : QDateTime(), title, {}};
}

// Whether a programme ending at END ends where another starts, rather than where the reader
// guesses: the end guessed for the last programme is no fact of the listing.
bool endIsListed(const Programme& programme, const auto& startsAt) {
    return programme.end > programme.start && startsAt(programme.end);
}

// Columns a terminal gives the character C: two for the wide characters of East Asian scripts.
int columnsOf(char32_t c) {
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

int columnsOf(QStringView text) {
    int columns = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A character beyond the first 65,536 is two UTF-16 units; a unit without its partner
        // stands for no character and takes one column.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            columns += columnsOf(QChar::surrogateToUcs4(c, text[++i]));
        else
            columns += columnsOf(char32_t(c.unicode()));
    }
    return columns;
}

} // namespace

QString StableChannelId(const QString& relativePath) {
    return fileStem(relativePath) + QStringLiteral(".telmora");
}

GuideChannel GuideChannelOf(const QString& id, const QString& fileName, const QString& displayName,
                            const QStringList& lines, QDate today,
                            const std::optional<ChannelDetails>& details) {
    const QString zh = QStringLiteral("zh");
    GuideChannel channel{id, {{fileStem(fileName), zh}}, {}, {}};
    if (details) {
        channel.id = details->guideId;
        channel.icon = details->icon;
        for (const LangText& name : details->names) {
            if (name.text == channel.displayNames.front().text)
                channel.displayNames.front().lang = name.lang;
            else
                channel.displayNames.append(name);
        }
    } else if (displayName != channel.displayNames.front().text) {
        channel.displayNames.append({displayName, zh});
    }
    const QList<Programme> programmes = ParseSchedule(lines, today);
    QSet<ScheduleMinute> starts;
    for (const Programme& programme : programmes)
        starts.insert(programme.start);
    const auto startsAt = [&starts](ScheduleMinute minute) { return starts.contains(minute); };
    channel.programmes.reserve(programmes.size());
    for (const Programme& programme : programmes)
        channel.programmes.append(guideProgrammeOf(lines[programme.line], programme, today,
                                                   endIsListed(programme, startsAt), details));
    return channel;
}

NowAndNext NowAndNextOf(const ChannelFileBytes& file, const QDateTime& now,
                        const std::optional<ChannelDetails>& details, LineDecoder& decoder) {
    const QDate today = now.date();
    const ScheduleMinute minute = MinuteOf(now, today);
    const ChannelTextBytes text = ChannelTextPart(file.bytes);
    ByteSchedule schedule = ReadByteSchedule(file, text, today, decoder);
    QList<Programme>& programmes = schedule.programmes;
    schedule.night.moveToReadAt(programmes, minute);
    if (details)
        ApplyStopTimes(programmes, *details, today);
    const auto startsAt = [&programmes](ScheduleMinute minute) {
        return std::any_of(programmes.begin(), programmes.end(),
                           [minute](const Programme& p) { return p.start == minute; });
    };
    // Only the lines of the two programmes shown are decoded.
    const auto programmeAt = [&](qsizetype i) {
        if (i < 0)
            return GuideProgramme{};
        const Programme& programme = programmes[i];
        return guideProgrammeOf(decoder.decode(text, schedule.lines[size_t(programme.line)]),
                                programme, today, endIsListed(programme, startsAt), details);
    };
    return {programmeAt(ProgrammeOnNow(programmes, minute)),
            programmeAt(NextProgramme(programmes, minute))};
}

QString ProgrammeCell(const GuideProgramme& programme) {
    if (!programme.start.isValid())
        return {};
    // "HH:mm" of the start, put together here: a table of many channels makes many cells.
    const QTime start = programme.start.time();
    const auto digit = [](int n) { return QChar(char16_t(u'0' + n)); };
    const QChar time[] = {digit(start.hour() / 10),   digit(start.hour() % 10),   u':',
                          digit(start.minute() / 10), digit(start.minute() % 10), u' '};
    return QString(time, std::size(time)) + programme.title;
}

QStringList LinesWithDetails(const QStringList& lines, const ChannelDetails& details, QDate today) {
    QStringList shown;
    qsizetype next = 0;
    for (const Programme& programme : ParseSchedule(lines, today)) {
        for (; next <= programme.line; ++next)
            shown.append(lines[next]);
        const ProgrammeDetails* found = DetailsAt(details, programme.start, today);
        // A time and a title the line shows already are no news.
        if (!found || (!found->stop && DetailsLines(*found).size() == 1))
            continue;
        QStringList more = DetailsLines(*found);
        // The first line's title is the programme line's; its time range is news.
        more.first() = more.first().section(QStringLiteral("  "), 0, 0);
        for (const QString& line : more)
            shown.append(QStringLiteral("    ") + line);
    }
    shown.append(lines.mid(next));
    return shown;
}

QString TextTable(const QList<QStringList>& rows) {
    QList<int> widths;
    for (const QStringList& row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths.append(0);
            widths[c] = std::max(widths[c], columnsOf(row[c]));
        }
    QString table;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size())
                line += QString(widths[c] - columnsOf(row[c]) + 2, u' ');
        }
        while (line.endsWith(u' '))
            line.chop(1);
        table += line + u'\n';
    }
    return table;
}
