#pragma once

#include "store/channel_file.h"
#include "store/schedule.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringView>
#include <string>
#include <unordered_map>
#include <vector>

// A channel file read from its bytes, decoding only the lines that have to be: most programme
// lines tell their time in ASCII, and a schedule is read without turning it into text. What is
// read is what ParseSchedule reads from the decoded lines (ChannelFileLines).

enum Encoding { Utf8, Gb18030 };

Encoding EncodingOf(const ChannelTextBytes& text);

// TEXT in ENCODING.
QByteArray Encoded(QStringView text, Encoding encoding);

// A line of a file's text: where it starts and where its line break stands.
struct ByteLine {
    qint32 start = 0;
    qint32 end = 0;
};

// The lines of TEXT as SplitChannelLines splits its decoded text: lines end at CR LF, CR or LF,
// and a break at the very end adds no empty line.
std::vector<ByteLine> SplitByteLines(QByteArrayView text);

// Decodes single lines of a file's text as the whole text decodes: a line is decoded with its
// line break, so that a character cut short at the line's end reads as it does in the whole.
class LineDecoder {
public:
    QString decode(const ChannelTextBytes& text, ByteLine line);
    // The same, for a short line that other files hold too, such as a day heading: the lines
    // decoded last are kept, and a line met again isn't decoded again.
    QString decodeShared(const ChannelTextBytes& text, ByteLine line);

private:
    // Short lines decoded, by their encoding's letter and their bytes, line break included.
    std::unordered_map<std::string, QString> shared_;
    QStringDecoder utf8_{QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
    QStringDecoder gb18030_{"GB18030", QStringDecoder::Flag::Stateless};
};

// The programmes of a channel file, read from its bytes.
struct ByteSchedule {
    std::vector<ByteLine> lines; // the note of a cut file follows them
    QList<Programme> programmes; // in line order, as ParseSchedule reads them without a moment
    UndatedNight night;
};

// The schedule of FILE, whose text is TEXT (ChannelTextPart of its bytes), for TODAY.
ByteSchedule ReadByteSchedule(const ChannelFileBytes& file, const ChannelTextBytes& text,
                              QDate today, LineDecoder& decoder);
