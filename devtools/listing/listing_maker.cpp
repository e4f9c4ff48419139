#include "listing/listing_maker.h"

#include "listing/rar4_writer.h"
#include "platform/error.h"

#include <QStringEncoder>
#include <archive.h>
#include <archive_entry.h>
#include <array>
#include <memory>

namespace {

constexpr std::array kStations = {u"湖南卫视", u"东方卫视",   u"浙江卫视", u"江苏卫视",
                                  u"北京卫视", u"中央电视台", u"广东卫视", u"四川卫视",
                                  u"山东卫视", u"天津卫视",   u"云南卫视", u"黑龙江卫视"};
constexpr std::array kProgrammes = {u"新闻联播", u"天气预报", u"焦点访谈", u"电视剧",
                                    u"动物世界", u"体育新闻", u"综艺节目", u"晚间新闻"};

QByteArray toCodePage936(const QString& text) {
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

QString channelName(int index) {
    return QStringLiteral("%1%2.txt")
        .arg(QStringView(kStations[index % kStations.size()]))
        .arg(index);
}

QByteArray schedule(int channel, int lines) {
    QString text;
    for (int line = 0; line < lines; ++line) {
        const int minutes = (6 * 60 + line * 30 + channel) % (24 * 60);
        text += QStringLiteral("%1:%2 %3\r\n")
                    .arg(minutes / 60, 2, 10, QChar(u'0'))
                    .arg(minutes % 60, 2, 10, QChar(u'0'))
                    .arg(QStringView(kProgrammes[(channel + line) % kProgrammes.size()]));
    }
    return toCodePage936(text);
}

// Names inside the zip are ASCII, so every reader agrees on them.
QByteArray zipOf(const QList<QPair<QByteArray, QByteArray>>& files) {
    QByteArray zip;
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                   archive_write_free);
    archive_write_set_format_zip(writer.get());
    archive_write_set_bytes_in_last_block(writer.get(), 1);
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
    const int archives = qMax(1, shape.rarArchives);
    QList<QList<Rar4File>> groups(archives);
    for (int channel = 0; channel < shape.channels; ++channel)
        groups[channel % archives].append(
            {toCodePage936(channelName(channel)), {}, schedule(channel, shape.linesPerChannel)});

    QList<QPair<QByteArray, QByteArray>> rars;
    for (int i = 0; i < archives; ++i)
        rars.append({QByteArray("showtime") + QByteArray::number(i + 1) + ".rar",
                     WriteStoredRar4(groups[i])});
    return zipOf(rars);
}
