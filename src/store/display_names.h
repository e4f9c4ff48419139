#pragma once

#include <QString>
#include <array>
#include <string_view>

// One row of the display-name table: every occurrence of pattern is replaced, left to right,
// without overlaps, and the search goes on behind the replaced occurrence.
struct DisplayNameRule {
    // Where an occurrence of the pattern may be replaced.
    enum class Guard {
        None,
        NoDigitAfter,     // "QVOX-N": not when an ASCII digit follows ("QVOX-10" is its own row,
                          // and "QVOX-100" is no channel of the table)
        NotAfterQvoxDash, // "01".."18": not when directly behind "QVOX-" ("QVOX-10台" stays)
    };
    std::u16string_view pattern;
    std::u16string_view replacement;
    Guard guard;
};

extern const std::array<DisplayNameRule, 68> DisplayNameRules;

// The display name of a channel file: its whole name passed through every row in order.
QString DisplayName(const QString& fileName);

// A channel file's name ends in exactly "txt", "TXT" or "Txt" (characters, not bytes).
bool IsChannelFileName(const QString& name);
