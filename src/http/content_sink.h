#pragma once

#include "platform/unique_fd.h"

#include <QByteArray>
#include <QString>

// Where a fetched content goes as it arrives.
class ContentSink {
public:
    virtual ~ContentSink() = default;
    // Takes the next bytes of the content; raises TelmoraError when they cannot be kept.
    virtual void Write(const char* data, qint64 size) = 0;
};

// Keeps a content in memory.
class BufferSink : public ContentSink {
public:
    void Write(const char* data, qint64 size) override { bytes_.append(data, size); }
    QByteArray& bytes() { return bytes_; }

private:
    QByteArray bytes_;
};

// Writes a content into FOLDER under a temporary name, "NAME.part", which no clean-up pattern
// ("*.zip", "*.txt", ...) matches; only Commit() gives it its own name, so a file under NAME is
// always whole. The temporary file is created fresh on the first write (what lies at its name,
// a link included, is removed and never written through) with mode 0644, and is removed by
// Abort() or the destructor unless committed.
class StagedFile : public ContentSink {
public:
    StagedFile(const QString& folder, const QString& name);
    ~StagedFile() override;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    void Write(const char* data, qint64 size) override;
    // Closes the file and renames it to its own name (an empty file when nothing was written).
    // Raises TelmoraError, with the temporary file removed, when that fails.
    void Commit();
    // Removes the temporary file unless it was committed.
    void Abort();

    QString partPath() const { return partPath_; }

private:
    void create();
    void writeOut(const char* data, qint64 size);
    void flush();

    QString partPath_;
    QString finalPath_;
    UniqueFd fd_;
    bool created_ = false;
    bool committed_ = false;
    // Small writes (a content of tiny chunks) are gathered here; large ones go straight out.
    QByteArray gathered_;
};
