#pragma once

#include <QStringView>

// Windows file-name matching: '*' stands for any run of characters (dots included), '?' for
// exactly one, and letters are compared without regard to case.
bool WildcardMatch(QStringView pattern, QStringView name);

// True when the text holds '*' or '?', i.e. names a set of files rather than one.
bool HasWildcard(QStringView text);
