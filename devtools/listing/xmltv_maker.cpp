/*
 * Builds a sample XMLTV guide that comes out the same for the same shape and first day, because
 * its random generator is seeded the same on every call. WriteXmltvGuidePieces produces the whole
 * document and hands it to a callback: first the header, then every channel element, then one
 * piece per channel with all that channel's programmes, then the closing tag. MakeXmltvGuide
 * gathers those pieces into one array. WriteXmltvGuideFile streams them to disk, either plain or
 * through zlib's gz writer. Gzip compresses bytes already held in memory.
 */
#include "listing/xmltv_maker.h"

#include "listing/province_channels.h"
#include "platform/error.h"

#include <QFile>
#include <array>
#include <random>
#include <zlib.h>

namespace {

// The three tables run in parallel: one index picks a title together with its Chinese and English
// categories. That index is (channel + slot) % 8, so neighbouring channels show the titles shifted
// by one.
constexpr std::array kTitles = {u"早间新闻", u"天气预报", u"午间新闻", u"电视剧",
                                u"纪录片",   u"体育新闻", u"综艺节目", u"晚间新闻"};
// The genre of each title, in Chinese and in English, as guides give both.
constexpr std::array kCategories = {u"新闻",   u"新闻", u"新闻", u"电视剧",
                                    u"纪录片", u"体育", u"综艺", u"新闻"};
constexpr std::array kEnglishCategories = {"News",        "News",   "News",          "Series",
                                           "Documentary", "Sports", "Entertainment", "News"};

// A guide names its channels as the broadcasters do: the province channels by their Chinese
// names, which the list shows as they are. Beyond them, the names come round again with a round
// number behind them.
QString channelName(int index) {
    // The table holds 42 names, so index 41 is the last plain name; index 42 gives the first name
    // followed by " 2", and index 45 gives the fourth name followed by " 2".
    const std::u16string_view name = kProvinceChannels[index % std::size(kProvinceChannels)].second;
    const QString base = QString::fromUtf16(name.data(), name.size());
    const int round = index / int(std::size(kProvinceChannels));
    return round == 0 ? base : QStringLiteral("%1 %2").arg(base).arg(round + 1);
}

QString channelId(int index) {
    // Ids start at 1: index 0 gives "ch1.telmora.example".
    return QStringLiteral("ch%1.telmora.example").arg(index + 1);
}

// Words of a description as varied as real ones, so that a large guide compresses about as
// much as a real one does (about 11 to 1): COUNT characters of the CJK block, drawn from RANDOM.
QString varyingWords(std::minstd_rand& random, int count) {
    // Every code point in this range fits in one UTF-16 unit. Each draw advances the caller's
    // generator, so the text depends on the order in which programmes are made.
    std::uniform_int_distribution<int> character(0x4E00, 0x9FA5);
    QString words;
    for (int i = 0; i < count; ++i)
        words += QChar(char16_t(character(random)));
    return words;
}

QString xmltvTime(const QDateTime& moment) {
    // The time is taken as local clock time, and " +0800" is appended whatever zone the machine
    // uses.
    return moment.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(" +0800");
}

} // namespace

void WriteXmltvGuidePieces(const GuideShape& shape, QDate firstDay,
                           const std::function<void(QByteArrayView)>& write) {
    write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
          "<tv generator-info-name=\"telmora-listing\">\n");
    for (int c = 0; c < shape.channels; ++c)
        write(QStringLiteral("  <channel id=\"%1\">\n"
                             "    <display-name lang=\"zh\">%2</display-name>\n"
                             "  </channel>\n")
                  .arg(channelId(c), channelName(c))
                  .toUtf8());
    // qMax keeps the division below from dividing by zero. The spacing is rounded down: 24
    // programmes a day are 60 minutes apart, while 7 are 205 minutes apart, so the last ends at
    // 23:55.
    const int perDay = qMax(1, shape.programmesPerDay);
    const int minutesApart = 24 * 60 / perDay;
    // A fixed seed makes the descriptions identical on every run.
    std::minstd_rand random(20261217); // the same guide every time
    for (int c = 0; c < shape.channels; ++c) {
        QString piece;
        for (int day = 0; day < shape.days; ++day) {
            const QDateTime midnight(firstDay.addDays(day), QTime(0, 0));
            for (int p = 0; p < perDay; ++p) {
                const QDateTime start = midnight.addSecs(qint64(p) * minutesApart * 60);
                const std::size_t kind = std::size_t(c + p) % kTitles.size();
                const QString title = QString::fromUtf16(kTitles[kind]);
                // Episodes count on across days: with 24 a day, the first programme of the second
                // day is episode 25, and its xmltv_ns number is the zero-based 24.
                const int episode = day * perDay + p + 1;
                // The first arg call fills %1 to %4, and %4 appears twice, so the title lands in
                // both places; the next two calls fill %5 and then %6.
                piece += QStringLiteral(
                             "  <programme start=\"%1\" stop=\"%2\" channel=\"%3\">\n"
                             "    <title lang=\"zh\">%4</title>\n"
                             "    <sub-title lang=\"zh\">第%5集</sub-title>\n"
                             "    <desc lang=\"zh\">%4：%6，精彩片段抢先看，敬请收看。</desc>\n")
                             .arg(xmltvTime(start), xmltvTime(start.addSecs(minutesApart * 60)),
                                  channelId(c), title)
                             .arg(episode)
                             .arg(varyingWords(random, 10));
                // What the format lets a guide say beyond the texts, in its document type's order.
                piece +=
                    QStringLiteral("    <category lang=\"zh\">%1</category>\n"
                                   "    <category lang=\"en\">%2</category>\n"
                                   "    <episode-num system=\"xmltv_ns\">0.%3.0/1</episode-num>\n"
                                   "    <rating system=\"CN\">\n"
                                   "      <value>G</value>\n"
                                   "    </rating>\n"
                                   "  </programme>\n")
                        .arg(QString::fromUtf16(kCategories[kind]),
                             QLatin1String(kEnglishCategories[kind]))
                        .arg(episode - 1);
            }
        }
        // Writing once per channel keeps only that channel's programmes in memory.
        write(piece.toUtf8());
    }
    write("</tv>\n");
}

QByteArray MakeXmltvGuide(const GuideShape& shape, QDate firstDay) {
    QByteArray guide;
    WriteXmltvGuidePieces(shape, firstDay, [&](QByteArrayView piece) { guide += piece; });
    return guide;
}

QByteArray Gzip(QByteArrayView bytes) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw TelmoraError(QStringLiteral("cannot compress: out of memory"));
    // deflateBound sizes the buffer so that a single Z_FINISH call can complete. The window bits
    // of 16 + MAX_WBITS choose the gzip wrapper instead of raw zlib.
    QByteArray out(qsizetype(deflateBound(&z, uLong(bytes.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int r = deflate(&z, Z_FINISH);
    // The buffer is cut to the bytes actually produced before the stream is ended.
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    if (r != Z_STREAM_END)
        throw TelmoraError(QStringLiteral("cannot compress the guide"));
    return out;
}

void WriteXmltvGuideFile(const QString& path, const GuideShape& shape, QDate firstDay, bool gzip) {
    if (!gzip) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw TelmoraError(QStringLiteral("%1: %2").arg(path, file.errorString()));
        bool ok = true;
        // Once a write comes up short, ok stays false and later pieces are no longer written.
        WriteXmltvGuidePieces(shape, firstDay, [&](QByteArrayView piece) {
            ok = ok && file.write(piece.data(), piece.size()) == piece.size();
        });
        if (!ok || !file.flush())
            throw TelmoraError(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return;
    }
    // "wb6" opens the file for writing at compression level 6; encodeName turns the path into the
    // local 8-bit file-name encoding.
    gzFile file = gzopen(QFile::encodeName(path).constData(), "wb6");
    if (!file)
        throw TelmoraError(QStringLiteral("%1: cannot create").arg(path));
    bool ok = true;
    WriteXmltvGuidePieces(shape, firstDay, [&](QByteArrayView piece) {
        ok = ok && gzwrite(file, piece.data(), unsigned(piece.size())) == int(piece.size());
    });
    // gzclose runs before ok is tested, so the handle is released even after a failed write, and
    // buffered output is flushed before the result is judged.
    if (gzclose(file) != Z_OK || !ok)
        throw TelmoraError(QStringLiteral("%1: cannot write").arg(path));
}
