/*
 * Turns a channel file's name into its display name by running it through a fixed table of literal
 * replacements, in table order, each row perhaps limited by a guard on its surroundings. A
 * compile-time table of each row's ASCII characters lets DisplayName skip any row whose pattern
 * cannot occur in the current name. The set of present characters grows as replacements add
 * theirs. The file also decides which names count as channel files.
 */
#include "store/display_names.h"

namespace {

using G = DisplayNameRule::Guard;

// Only 0-9 count: a full-width or other script's digit is part of a name, not of a number.
bool IsAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// NoDigitAfter allows a match that ends the text; NotAfterQvoxDash allows any match starting
// before index 5, since fewer than five characters can precede it there.
bool guardAllows(const QString& text, qsizetype at, qsizetype length, G guard) {
    switch (guard) {
    case G::None:
        return true;
    case G::NoDigitAfter:
        return at + length >= text.size() || !IsAsciiDigit(text.at(at + length));
    case G::NotAfterQvoxDash:
        return at < 5 || QStringView(text).mid(at - 5, 5) != u"QVOX-";
    }
    return true;
}

// Replaces every occurrence of the row's pattern; true when it replaced at least one.
bool applyRule(QString& text, const DisplayNameRule& rule) {
    const QStringView pattern(rule.pattern.data(), qsizetype(rule.pattern.size()));
    const QStringView replacement(rule.replacement.data(), qsizetype(rule.replacement.size()));
    bool replaced = false;
    qsizetype from = 0;
    while ((from = text.indexOf(pattern, from)) >= 0) {
        // A refused occurrence moves the search on by one character, so a later or overlapping
        // occurrence can still be replaced.
        if (!guardAllows(text, from, pattern.size(), rule.guard)) {
            ++from;
            continue;
        }
        text.replace(from, pattern.size(), replacement.data(), replacement.size());
        // Searching on past the inserted text keeps a replacement that holds its own pattern, such
        // as "QVOX-1" into "QVOX-1台", from being matched again without end.
        from += replacement.size();
        replaced = true;
    }
    return replaced;
}

// A set of ASCII characters, one bit each. Every pattern is ASCII, so a row whose pattern holds a
// character that the text lacks can't match and is passed over without a search.
struct AsciiSet {
    // Bit c of low stands for code unit c below 64, and bit c-64 of high for 64 to 127; add
    // ignores anything from 128 up, so a row's non-ASCII characters never hold it back.
    quint64 low = 0, high = 0;

    constexpr void add(char16_t c) {
        if (c < 64)
            low |= quint64(1) << c;
        else if (c < 128)
            high |= quint64(1) << (c - 64);
    }
    constexpr void add(const AsciiSet& other) {
        low |= other.low;
        high |= other.high;
    }
    // True when every character of OTHER is in this set; an empty OTHER is always contained.
    constexpr bool contains(const AsciiSet& other) const {
        return (low & other.low) == other.low && (high & other.high) == other.high;
    }
};

constexpr AsciiSet charactersOf(std::u16string_view text) {
    AsciiSet set;
    for (char16_t c : text)
        set.add(c);
    return set;
}

} // namespace

// clang-format off
constexpr std::array<DisplayNameRule, 68> DisplayNameRules = {{
    {u".txt", u"", G::None},
    {u".TXT", u"", G::None},
    {u".Txt", u"", G::None},
    {u"QVOX-1", u"QVOX-1台", G::NoDigitAfter},
    {u"QVOX-2", u"QVOX-2台", G::NoDigitAfter},
    {u"QVOX-3", u"QVOX-3台", G::NoDigitAfter},
    {u"QVOX-4", u"QVOX-4台", G::NoDigitAfter},
    {u"QVOX-5", u"QVOX-5台", G::NoDigitAfter},
    {u"QVOX-6", u"QVOX-6台", G::NoDigitAfter},
    {u"QVOX-7", u"QVOX-7台", G::NoDigitAfter},
    {u"QVOX-8", u"QVOX-8台", G::NoDigitAfter},
    {u"QVOX-9", u"QVOX-9台", G::NoDigitAfter},
    {u"QVOX-10", u"QVOX-10台", G::NoDigitAfter},
    {u"QVOX-11", u"QVOX-11台", G::NoDigitAfter},
    {u"QVOX-12", u"QVOX-12台", G::NoDigitAfter},
    {u"01", u"QVOX-1台", G::NotAfterQvoxDash},
    {u"02", u"QVOX-2台", G::NotAfterQvoxDash},
    {u"03", u"QVOX-3台", G::NotAfterQvoxDash},
    {u"04", u"QVOX-4台", G::NotAfterQvoxDash},
    {u"05", u"QVOX-5台", G::NotAfterQvoxDash},
    {u"06", u"QVOX-6台", G::NotAfterQvoxDash},
    {u"07", u"QVOX-7台", G::NotAfterQvoxDash},
    {u"08", u"QVOX-8台", G::NotAfterQvoxDash},
    {u"09", u"QVOX-9台", G::NotAfterQvoxDash},
    {u"10", u"QVOX-10台", G::NotAfterQvoxDash},
    {u"11", u"QVOX-11台", G::NotAfterQvoxDash},
    {u"12", u"QVOX-12台", G::NotAfterQvoxDash},
    {u"13", u"QVOX-13台", G::NotAfterQvoxDash},
    {u"14", u"QVOX-14台", G::NotAfterQvoxDash},
    {u"15", u"QVOX-15台", G::NotAfterQvoxDash},
    {u"16", u"QVOX-16台", G::NotAfterQvoxDash},
    {u"17", u"QVOX-17台", G::NotAfterQvoxDash},
    {u"18", u"QVOX-18台", G::NotAfterQvoxDash},
    {u"dongfang", u"", G::None},
    {u"yunnan", u"", G::None},
    {u"meimenggu", u"", G::None},
    {u"neimenggu", u"", G::None},
    {u"jilin", u"", G::None},
    {u"sichuan", u"", G::None},
    {u"tianjin1", u"", G::None},
    {u"tianjin2", u"", G::None},
    {u"fujian", u"", G::None},
    {u"ningxia", u"", G::None},
    {u"tianjinweishi", u"", G::None},
    {u"shandong", u"", G::None},
    {u"shanxitai", u"", G::None},
    {u"shanxi", u"", G::None},
    {u"guangdong", u"", G::None},
    {u"guangxi", u"", G::None},
    {u"jiaoyu", u"", G::None},
    {u"luyou", u"", G::None},
    {u"xinjiang", u"", G::None},
    {u"anhui", u"", G::None},
    {u"henan", u"", G::None},
    {u"hebei", u"", G::None},
    {u"jiangsu", u"", G::None},
    {u"jiangxi", u"", G::None},
    {u"zhejiang", u"", G::None},
    {u"hubei", u"", G::None},
    {u"hunan", u"", G::None},
    {u"gansu", u"", G::None},
    {u"xizang", u"", G::None},
    {u"xiamen", u"", G::None},
    {u"guizhou", u"", G::None},
    {u"liaoning", u"", G::None},
    {u"heilongjiang", u"", G::None},
    {u"chongqing", u"", G::None},
    {u"qinghai", u"", G::None},
}};
// clang-format on

namespace {

struct RowCharacters {
    AsciiSet pattern, replacement;
};

// Entry i belongs to row i of DisplayNameRules.
constexpr std::array<RowCharacters, DisplayNameRules.size()> kRowCharacters = [] {
    std::array<RowCharacters, DisplayNameRules.size()> rows{};
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = {charactersOf(DisplayNameRules[i].pattern),
                   charactersOf(DisplayNameRules[i].replacement)};
    return rows;
}();

} // namespace

QString DisplayName(const QString& fileName) {
    QString name = fileName;
    // The characters the name may hold: a replacement adds its own, and nothing is taken out
    // (a removal only shrinks the name), so no row that could match is ever passed over.
    AsciiSet present =
        charactersOf(std::u16string_view(QStringView(name).utf16(), size_t(name.size())));
    // Example: "05.txt" loses ".txt" to the first row, giving "05"; the QVOX-N rows are skipped
    // since no 'Q' is present; row "05" matches at index 0, where no "QVOX-" can precede it,
    // giving "QVOX-5台". For "QVOX-10.txt", row "QVOX-1" is refused because a '0' follows, row
    // "QVOX-10" gives "QVOX-10台", and row "10" is refused because it sits behind "QVOX-".
    for (size_t i = 0; i < DisplayNameRules.size(); ++i) {
        if (present.contains(kRowCharacters[i].pattern) && applyRule(name, DisplayNameRules[i]))
            present.add(kRowCharacters[i].replacement);
    }
    return name;
}

bool IsChannelFileName(const QString& name) {
    // Compares the last three characters with case kept, so "a.tXt" is no channel file; a name
    // shorter than three characters never is one.
    const QStringView tail = QStringView(name).right(3);
    return name.size() >= 3 && (tail == u"txt" || tail == u"TXT" || tail == u"Txt");
}
