#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The texts a guide gives, as they are kept: cut to a bounded length, one line each.

// Bytes kept of a channel id, a display name, a title or a sub-title: a line of the schedule,
// not a book, and what a channel holds in memory does not grow with the guide.
inline constexpr qsizetype kLongestText = 1000;
// Bytes kept of a description: a few paragraphs.
inline constexpr qsizetype kLongestDescription = 16 * 1024;

// UTF8 in double quotes, for messages.
QString Quoted(QByteArrayView utf8);

// Turns control characters of TEXT into blanks and folds runs of blanks into one, none at either
// end: one programme is one line. In place, as the text only shrinks.
void FoldBlanks(QByteArray& text);

// At most the first LIMIT bytes of TEXT, without splitting a UTF-8 character.
QByteArrayView FirstUtf8(QByteArrayView text, qsizetype limit);

// Cuts BYTES to FirstUtf8(BYTES, LIMIT).
void CutUtf8(QByteArray& bytes, qsizetype limit);

// Puts MORE after TEXT in the room TEXT has: a guide's texts come in many small pieces, each
// cheaper so than through QByteArray::append.
void AppendBytes(QByteArray& text, QByteArrayView more);

// TEXT becomes FirstUtf8(VALUE, LIMIT), in the room TEXT has.
void AssignUtf8(QByteArray& text, QByteArrayView value, qsizetype limit);
