/*
 * Keeps a guide's texts bounded and on one line. Blanks are folded in place, texts are cut to a
 * byte limit without splitting a UTF-8 character, and pieces are appended into the room a buffer
 * already has.
 */
#include "guide/guide_text.h"

#include <cstring>
#include <utility>

QString Quoted(QByteArrayView utf8) {
    return u'"' + QString::fromUtf8(utf8) + u'"';
}

void FoldBlanks(QByteArray& text) {
    char* const begin = text.data();
    char* out = begin;
    bool blank = false;
    for (const char c : std::as_const(text)) {
        // UTF-8 bytes of characters beyond ASCII are all 0x80 or higher, so only ASCII controls,
        // space and DEL count as blanks.
        if (quint8(c) <= 0x20 || c == 0x7f) {
            blank = true;
            continue;
        }
        // A blank is written only before a later character and never first, so "\t a\n b " becomes
        // "a b".
        if (blank && out != begin)
            *out++ = ' ';
        blank = false;
        *out++ = c;
    }
    text.truncate(out - begin);
}

QByteArrayView FirstUtf8(QByteArrayView text, qsizetype limit) {
    if (text.size() <= limit)
        return text;
    qsizetype at = limit;
    // This steps back over continuation bytes (10xxxxxx). With limit 2, "aé" (61 C3 A9) finds A9
    // at 2 and C3 at 1, giving "a".
    while (at > 0 && (quint8(text[at]) & 0xC0) == 0x80)
        --at;
    return text.first(at);
}

void CutUtf8(QByteArray& bytes, qsizetype limit) {
    bytes.truncate(FirstUtf8(bytes, limit).size());
}

void AppendBytes(QByteArray& text, QByteArrayView more) {
    if (more.isEmpty())
        return;
    const qsizetype at = text.size();
    text.resize(at + more.size());
    std::memcpy(text.data() + at, more.data(), size_t(more.size()));
}

void AssignUtf8(QByteArray& text, QByteArrayView value, qsizetype limit) {
    text.truncate(0);
    AppendBytes(text, FirstUtf8(value, limit));
}
