/*
 * Builds a listing archive entirely in memory. channelFileName and schedule give each channel its
 * file name and its code-page-936 timetable. MakeListingZip either zips those files directly or
 * deals them round-robin into stored rar archives from WriteStoredRar4 and zips the archives.
 * zipOf streams libarchive's zip output into a QByteArray through a write callback, and it throws
 * TelmoraError when libarchive fails.
 */
#include "listing/listing_maker.h"

#include "listing/province_channels.h"
#include "listing/rar4_writer.h"
#include "platform/error.h"

#include <QStringEncoder>
#include <archive.h>
#include <archive_entry.h>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

namespace {

// The listing names its channels as the display names expect: the QVOX channels by two-digit
// number (01.txt is "QVOX-1台"), the province channels by a pinyin prefix before the Chinese name
// (hunan澜川卫视.txt is "澜川卫视").
constexpr int kQvoxChannels = 18;
// Programme names cycle through these by channel plus line.
constexpr std::array kProgrammes = {u"早间新闻", u"天气预报", u"午间新闻", u"电视剧",
                                    u"纪录片",   u"体育新闻", u"综艺节目", u"晚间新闻"};

QByteArray toCodePage936(const QString& text) {
    // GB18030 encodes every GBK character with the same bytes as code page 936, so these names and
    // lines come out as code page 936.
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

// Beyond the named channels (large test listings), the province channels come round again with
// a round number behind their names.
QString channelFileName(int index) {
    // Index 0 gives "01.txt", index 17 gives "18.txt".
    if (index < kQvoxChannels)
        return QStringLiteral("%1.txt").arg(index + 1, 2, 10, QChar(u'0'));
    const int province = index - kQvoxChannels;
    const auto& [pinyin, name] = kProvinceChannels[province % std::size(kProvinceChannels)];
    // With N province entries, index 18 is the first entry's plain name, and index 18+N is that
    // name again with "2" before ".txt".
    const int round = province / int(std::size(kProvinceChannels));
    const QString base = QString::fromUtf16(pinyin.data(), pinyin.size()) +
                         QString::fromUtf16(name.data(), name.size());
    return round == 0 ? base + QStringLiteral(".txt")
                      : QStringLiteral("%1%2.txt").arg(base).arg(round + 1);
}

QByteArray schedule(int channel, int lines) {
    QString text;
    for (int line = 0; line < lines; ++line) {
        const int minutes = (6 * 60 + line * 30 + channel) % (24 * 60);
        // Lines end in CRLF.
        text += QStringLiteral("%1:%2 %3\r\n")
                    .arg(minutes / 60, 2, 10, QChar(u'0'))
                    .arg(minutes % 60, 2, 10, QChar(u'0'))
                    .arg(QStringView(kProgrammes[(channel + line) % kProgrammes.size()]));
    }
    return toCodePage936(text);
}

// Names of rar archives inside the zip are ASCII; channel files directly in it have code page 936
// names without the UTF-8 flag, as a Windows zip tool stores them.
QByteArray zipOf(const QList<QPair<QByteArray, QByteArray>>& files) {
    QByteArray zip;
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                   archive_write_free);
    archive_write_set_format_zip(writer.get());
    // Keeps the last block unpadded, so the zip ends at its real size.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    // The client data is the QByteArray, so each block libarchive emits is appended to the result.
    const auto append = [](archive*, void* buffer, const void* bytes, size_t size) -> la_ssize_t {
        static_cast<QByteArray*>(buffer)->append(static_cast<const char*>(bytes), qsizetype(size));
        return la_ssize_t(size);
    };
    if (archive_write_open(writer.get(), &zip, nullptr, append, nullptr) != ARCHIVE_OK)
        throw TelmoraError(QString::fromUtf8(archive_error_string(writer.get())));
    for (const auto& [name, content] : files) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            archive_entry_free);
        archive_entry_set_pathname(entry.get(), name.constData());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_mtime(entry.get(), 1286496000, 0); // 2010-10-08, like the rar entries
        archive_entry_set_size(entry.get(), content.size());
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK ||
            archive_write_data(writer.get(), content.constData(), size_t(content.size())) < 0)
            throw TelmoraError(QString::fromUtf8(archive_error_string(writer.get())));
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        throw TelmoraError(QString::fromUtf8(archive_error_string(writer.get())));
    return zip;
}

} // namespace

QByteArray MakeListingZip(const ListingShape& shape) {
    // With no rar archives, the channel files go straight into the zip.
    if (shape.rarArchives == 0) {
        QList<QPair<QByteArray, QByteArray>> files;
        for (int channel = 0; channel < shape.channels; ++channel)
            files.append({toCodePage936(channelFileName(channel)),
                          schedule(channel, shape.linesPerChannel)});
        return zipOf(files);
    }
    const int archives = shape.rarArchives;
    QList<QList<Rar4File>> groups(archives);
    // Round-robin: 60 channels into 3 archives puts channels 0, 3, 6 and so on into the first, 20
    // in each.
    for (int channel = 0; channel < shape.channels; ++channel)
        groups[channel % archives].append({toCodePage936(channelFileName(channel)),
                                           {},
                                           schedule(channel, shape.linesPerChannel)});

    QList<QPair<QByteArray, QByteArray>> rars;
    for (int i = 0; i < archives; ++i)
        rars.append({QByteArray("showtime") + QByteArray::number(i + 1) + ".rar",
                     WriteStoredRar4(groups[i])});
    return zipOf(rars);
}
