/*
 * Keeps the library's blake2sp state behind a pointer to a private struct, so the header includes
 * no library; the constructor starts it for a 32-byte unkeyed digest, update feeds it, and digest
 * finalises it.
 */
#include "tools/archiver/blake2sp.h"

#include <blake2.h>

struct Blake2sp::State {
    blake2sp_state s;
};

Blake2sp::Blake2sp() : state_(std::make_unique<State>()) {
    blake2sp_init(&state_->s, DigestSize);
}

Blake2sp::~Blake2sp() = default;

void Blake2sp::update(QByteArrayView bytes) {
    blake2sp_update(&state_->s, reinterpret_cast<const uint8_t*>(bytes.data()),
                    size_t(bytes.size()));
}

QByteArray Blake2sp::digest() {
    QByteArray out(DigestSize, Qt::Uninitialized);
    blake2sp_final(&state_->s, reinterpret_cast<uint8_t*>(out.data()), size_t(out.size()));
    return out;
}
