#include "cli/terminal_text.h"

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
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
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
    QString json;
    json.reserve(text.size() + 2);
    json += u'"';
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'"':
            json += QLatin1String("\\\"");
            break;
        case u'\\':
            json += QLatin1String("\\\\");
            break;
        case u'\b':
            json += QLatin1String("\\b");
            break;
        case u'\f':
            json += QLatin1String("\\f");
            break;
        case u'\n':
            json += QLatin1String("\\n");
            break;
        case u'\r':
            json += QLatin1String("\\r");
            break;
        case u'\t':
            json += QLatin1String("\\t");
            break;
        default:
            if (IsControl(c) || IsBidiOverride(c))
                json += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            else
                json += qc;
        }
    }
    json += u'"';
    return json;
}
