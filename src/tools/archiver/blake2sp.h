#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

// BLAKE2sp with a 32-byte digest and no key: the hash RAR 5 stores for a file's data where it
// stores no CRC-32. Fed block by block, so a file of any size is checked in constant memory.
class Blake2sp {
public:
    static constexpr qsizetype DigestSize = 32;

    Blake2sp();
    ~Blake2sp();
    Blake2sp(const Blake2sp&) = delete;
    Blake2sp& operator=(const Blake2sp&) = delete;

    void update(QByteArrayView bytes);
    // The digest of everything fed so far; call once, at the end.
    QByteArray digest();

private:
    struct State;
    std::unique_ptr<State> state_;
};
