/*
 * Matches Windows-style file patterns in one pass that backtracks only to the latest '*'.
 */
#include "platform/wildcard.h"

namespace {
bool sameLetter(QChar a, QChar b) {
    return a == b || a.toCaseFolded() == b.toCaseFolded();
}
} // namespace

bool WildcardMatch(QStringView pattern, QStringView name) {
    // Greedy scan that remembers the last '*' and retries from there: linear in practice,
    // never exponential.
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || sameLetter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            // The last '*' swallows one more character: for "a*b" on "axb", 'b' fails on 'x', so
            // 'b' is retried against the next 'b'.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match nothing, so "abc*" matches "abc".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool HasWildcard(QStringView text) {
    return text.contains(u'*') || text.contains(u'?');
}
