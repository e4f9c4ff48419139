/*
 * Rewrites text so that it can reach a terminal, or a JSON reader, without driving the terminal.
 * Each UTF-16 unit is checked on its own and is either kept or replaced by a visible escape.
 * TerminalSafe and JsonString share the two helper tests below. TerminalSafe writes controls with
 * two hex digits and the bidirectional marks with four. JsonString first tries JSON's short
 * escapes and otherwise uses the four-digit form.
 */
#include "cli/terminal_text.h"

#include <algorithm>
#include <iterator>

namespace {

bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

bool IsBidiOverride(char16_t c) {
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString TerminalSafe(const QString& text, bool keepTabs) {
    QString safe;
    safe.reserve(text.size());
    // Surrogate halves (0xD800 to 0xDFFF) match neither test, so characters beyond the first
    // 65,536 pass through whole.
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // A tab is kept only when KEEPTABS; otherwise it becomes "\x09", like every other control.
        if (IsControl(c) && !(keepTabs && c == u'\t'))
            safe += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (IsBidiOverride(c))
            safe += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            safe += qc;
    }
    return safe;
}

QString JsonString(const QString& text) {
    // The characters JSON gives a short escape, and the letter behind the backslash.
    static constexpr char16_t shortForms[][2] = {{u'"', u'"'},  {u'\\', u'\\'}, {u'\b', u'b'},
                                                 {u'\f', u'f'}, {u'\n', u'n'},  {u'\r', u'r'},
                                                 {u'\t', u't'}};
    QString json;
    // The two extra units are for the quotes; escapes can grow the string past this.
    json.reserve(text.size() + 2);
    json += u'"';
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        const auto shortForm = std::find_if(std::begin(shortForms), std::end(shortForms),
                                            [c](const char16_t* form) { return form[0] == c; });
        if (shortForm != std::end(shortForms))
            json += u'\\' + QChar((*shortForm)[1]);
        else if (IsControl(c) || IsBidiOverride(c))
            json += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            json += qc;
    }
    json += u'"';
    return json;
}
