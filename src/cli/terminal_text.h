#pragma once

#include <QString>

// TEXT as it may reach a terminal: every character that could drive one instead of showing
// (C0 controls, DEL, C1 controls) written as "\x1b", and the bidirectional overrides and
// isolates (U+202A to U+202E, U+2066 to U+2069), which reorder what follows them on the line,
// as "\u202e". A tab stays when KEEPTABS, where tabs belong to the text's own format.
QString TerminalSafe(const QString& text, bool keepTabs = false);

// TEXT as a JSON string, quotes included: the quote, the backslash and the C0 controls escaped
// as JSON asks ("\n", "\u001b"), and DEL, the C1 controls and the bidirectional overrides and
// isolates as "\u202e" too, so that JSON shown on a terminal can't drive it either.
QString JsonString(const QString& text);
