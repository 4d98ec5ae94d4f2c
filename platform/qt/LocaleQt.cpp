// Reading the user's locale through QLocale into the program's formatting settings.
#include "platform/qt/LocaleQt.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace lumora {

namespace {

// One element of a Qt pattern: a field (letter and repeat count) or literal text.
struct TPatternItem
{
    QChar Letter; // null for literal text
    int Count = 0;
    QString Text;
    bool Quoted = false; // literal text that was quoted in the pattern
};

bool IsField(const TPatternItem &item, QStringView letters)
{
    return !item.Letter.isNull() && letters.contains(item.Letter);
}

// Reads a quoted section starting at `pos` (on the quote) the way QLocale does: '' is a literal quote
// inside and outside quotes, and an unterminated quote runs to the end.
QString ReadQuoted(const QString &pattern, qsizetype &pos)
{
    ++pos;
    QString text;
    if (pos < pattern.size() && pattern.at(pos) == u'\'') {
        ++pos;
        return QStringLiteral("'");
    }
    while (pos < pattern.size()) {
        if (pattern.at(pos) == u'\'') {
            if (pos + 1 < pattern.size() && pattern.at(pos + 1) == u'\'') {
                text += u'\'';
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
        text += pattern.at(pos++);
    }
    return text;
}

qsizetype RunLength(const QString &pattern, qsizetype pos)
{
    qsizetype end = pos + 1;
    while (end < pattern.size() && pattern.at(end) == pattern.at(pos)) {
        ++end;
    }
    return end - pos;
}

// Splits a pattern into fields and literals with QLocale's repeat limits: "ddddd" is "dddd" + "d",
// "yyy" is "yy" + a literal "y".
std::vector<TPatternItem> ParsePattern(const QString &pattern)
{
    std::vector<TPatternItem> items;
    qsizetype pos = 0;
    while (pos < pattern.size()) {
        const QChar c = pattern.at(pos);
        if (c == u'\'') {
            items.push_back({QChar(), 0, ReadQuoted(pattern, pos), true});
            continue;
        }
        const qsizetype run = RunLength(pattern, pos);
        int count = 0;
        switch (c.unicode()) {
        case 'd':
        case 'M':
            count = static_cast<int>(std::min<qsizetype>(run, 4));
            break;
        case 'y':
            count = run >= 4 ? 4 : run >= 2 ? 2 : 0;
            break;
        case 'h':
        case 'H':
        case 'm':
        case 's':
            count = static_cast<int>(std::min<qsizetype>(run, 2));
            break;
        case 'z':
            count = run >= 3 ? 3 : 1;
            break;
        case 'a':
        case 'A':
            count = pos + 1 < pattern.size() && pattern.at(pos + 1).toLower() == u'p' ? 2 : 1;
            break;
        case 't':
            count = 1;
            break;
        default:
            break;
        }
        if (count > 0) {
            items.push_back({c, count, QString(), false});
            pos += count;
        } else {
            // A character outside the BMP stays in one piece.
            const qsizetype width
                = c.isHighSurrogate() && pos + 1 < pattern.size() && pattern.at(pos + 1).isLowSurrogate() ? 2
                                                                                                          : 1;
            items.push_back({QChar(), 0, pattern.mid(pos, width), false});
            pos += width;
        }
    }
    return items;
}

std::string FieldTokens(const TPatternItem &item)
{
    const auto repeat = [&item](char letter) {
        return std::string(static_cast<std::size_t>(item.Count), letter);
    };
    switch (item.Letter.unicode()) {
    case 'd':
        return repeat('d');
    case 'M':
        return repeat('m');
    case 'y':
        return repeat('y');
    case 'h':
    case 'H':
        return repeat('h');
    case 'm':
        return repeat('n');
    case 's':
        return repeat('s');
    case 'z':
        return repeat('z');
    case 'a':
    case 'A':
        return "ampm";
    default:
        // "t" (the time zone) has no counterpart in our formats.
        return {};
    }
}

// Our formatter reads ASCII letters as tokens and "/" ":" as the separators, so literal ones are quoted.
bool NeedsQuotes(QChar c, const std::string &dateSeparator, const std::string &timeSeparator)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '"' || u == '\''
        || (u == '/' && dateSeparator != "/") || (u == ':' && timeSeparator != ":");
}

// Double quotes around the text; a double quote itself goes between single quotes.
std::string QuoteLiteral(const QString &text)
{
    std::string out;
    QString run;
    const auto flushRun = [&] {
        if (!run.isEmpty()) {
            out += '"' + run.toStdString() + '"';
            run.clear();
        }
    };
    for (const QChar c : text) {
        if (c == u'"') {
            flushRun();
            out += "'\"'";
        } else {
            run += c;
        }
    }
    flushRun();
    return out;
}

// The first character after the first of `fields` that is neither a letter nor a formatting mark
// (the bidi marks of right-to-left locales), before the next field.
std::optional<std::string> SeparatorAfterField(const std::vector<TPatternItem> &items, QStringView fields)
{
    const auto first = std::find_if(
        items.begin(), items.end(), [fields](const TPatternItem &item) { return IsField(item, fields); });
    if (first == items.end()) {
        return std::nullopt;
    }
    for (auto it = first + 1; it != items.end() && it->Letter.isNull(); ++it) {
        for (const char32_t c : it->Text.toUcs4()) {
            if (!QChar::isLetter(c) && QChar::category(c) != QChar::Other_Format) {
                return QString::fromUcs4(&c, 1).toStdString();
            }
        }
    }
    return std::nullopt;
}

void ReadTimeShape(const QString &pattern, TLocaleInfo &info)
{
    const std::vector<TPatternItem> items = ParsePattern(pattern);
    const auto hour = std::find_if(
        items.begin(), items.end(), [](const TPatternItem &item) { return IsField(item, u"hH"); });
    if (hour == items.end()) {
        return;
    }
    const auto mark = std::find_if(
        items.begin(), items.end(), [](const TPatternItem &item) { return IsField(item, u"aA"); });
    info.TimeSeparator = SeparatorAfterField(items, u"hH");
    info.HourLeadingZero = hour->Count >= 2;
    // Without a mark Qt counts "h" from 0 to 23 as it does "H".
    info.Clock24 = mark == items.end();
    if (mark != items.end()) {
        info.MarkBeforeTime = mark < hour;
    }
}

// The shape of a currency text: S symbol, N number, "-" minus, " " blank, parentheses; empty when the
// text holds anything else.
QString CurrencyShape(const QLocale &locale, const QString &text, const QString &symbol)
{
    QString shape;
    qsizetype pos = 0;
    while (pos < text.size()) {
        if (!symbol.isEmpty() && QStringView(text).sliced(pos).startsWith(symbol)) {
            shape += u'S';
            pos += symbol.size();
            continue;
        }
        const QChar c = text.at(pos++);
        QChar kind;
        if (c.category() == QChar::Other_Format) {
            continue;
        } else if (c.isDigit() || locale.decimalPoint().contains(c)) {
            kind = u'N';
        } else if (c == u'-' || c == u'\u2212' || locale.negativeSign().contains(c)) {
            kind = u'-';
        } else if (c.isSpace()) {
            kind = u' ';
        } else if (c == u'(' || c == u')') {
            kind = c;
        } else {
            return {};
        }
        if (shape.isEmpty() || shape.back() != kind || kind == u'(' || kind == u')') {
            shape += kind;
        }
    }
    return shape;
}

std::optional<int> ShapeIndex(const QString &shape, const QStringView *shapes, int count)
{
    for (int i = 0; i < count; ++i) {
        if (shape == shapes[i]) {
            return i;
        }
    }
    return std::nullopt;
}

void ReadCurrency(const QLocale &locale, TLocaleInfo &info)
{
    const QString symbol = locale.currencySymbol();
    const QString positive = locale.toCurrencyString(1.0);
    if (!symbol.isEmpty()) {
        info.CurrencyString = symbol.toStdString();
        // The positions of the currency format values 0..3 and the negative currency format values 0..15.
        static constexpr std::array<QStringView, 4> positiveShapes {u"SN", u"NS", u"S N", u"N S"};
        static constexpr std::array<QStringView, 16> negativeShapes {u"(SN)", u"-SN", u"S-N", u"SN-", u"(NS)",
            u"-NS", u"N-S", u"NS-", u"-N S", u"-S N", u"N S-", u"S N-", u"S -N", u"N- S", u"(S N)", u"(N S)"};
        info.CurrencyFormat = ShapeIndex(CurrencyShape(locale, positive, symbol), positiveShapes.data(),
            static_cast<int>(positiveShapes.size()));
        info.NegCurrFormat = ShapeIndex(CurrencyShape(locale, locale.toCurrencyString(-1.0), symbol),
            negativeShapes.data(), static_cast<int>(negativeShapes.size()));
    }
    // The digits after the decimal point of the amount 1; the symbol goes first as it may hold a point.
    QString amount = positive;
    if (!symbol.isEmpty()) {
        amount.remove(symbol);
    }
    int decimals = 0;
    const qsizetype point = amount.indexOf(locale.decimalPoint());
    if (point >= 0) {
        for (qsizetype i = point + locale.decimalPoint().size(); i < amount.size() && amount.at(i).isDigit();
             ++i) {
            ++decimals;
        }
    }
    info.CurrencyDecimals = decimals;
}

template<std::size_t N, typename NameOf> std::optional<std::array<std::string, N>> Names(NameOf nameOf)
{
    std::array<std::string, N> names;
    for (std::size_t i = 0; i < N; ++i) {
        names[i] = nameOf(static_cast<int>(i)).toStdString();
        if (names[i].empty()) {
            return std::nullopt;
        }
    }
    return names;
}

std::optional<std::string> NonEmpty(const QString &text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text.toStdString();
}

} // namespace

std::string DateTimePatternFromQt(
    const QString &pattern, const std::string &dateSeparator, const std::string &timeSeparator)
{
    std::string out;
    QString quoted;
    char lastFieldToken = 0; // the letter of a field that ends `out`, 0 after a literal
    for (const TPatternItem &item : ParsePattern(pattern)) {
        if (item.Letter.isNull()) {
            const QChar c = item.Text.size() == 1 ? item.Text.front() : QChar();
            if (item.Quoted || NeedsQuotes(c, dateSeparator, timeSeparator)) {
                quoted += item.Text;
            } else {
                out += QuoteLiteral(quoted);
                quoted.clear();
                out += item.Text.toStdString();
                lastFieldToken = 0;
            }
            continue;
        }
        const std::string tokens = FieldTokens(item);
        if (tokens.empty()) {
            continue;
        }
        if (!quoted.isEmpty()) {
            out += QuoteLiteral(quoted);
            quoted.clear();
            lastFieldToken = 0;
        }
        // Two fields of the same letter in a row ("dddd" + "d") would read as one longer token.
        if (lastFieldToken == tokens.front()) {
            out += "\"\"";
        }
        out += tokens;
        lastFieldToken = tokens.back();
    }
    out += QuoteLiteral(quoted);
    return out;
}

TLocaleInfo LocaleInfoFromQLocale(const QLocale &locale)
{
    TLocaleInfo info;
    ReadCurrency(locale, info);
    info.ThousandSeparator = NonEmpty(locale.groupSeparator());
    info.DecimalSeparator = NonEmpty(locale.decimalPoint());
    // Qt has no list separator. A "," would be ambiguous next to a decimal comma, so such locales
    // separate list items with ";", as their spreadsheet programs do.
    info.ListSeparator.emplace(locale.decimalPoint() == u',' ? ";" : ",");

    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    info.DateSeparator = SeparatorAfterField(ParsePattern(shortDate), u"dMy");
    ReadTimeShape(locale.timeFormat(QLocale::ShortFormat), info);
    const std::string dateSeparator = info.DateSeparator.value_or("/");
    const std::string timeSeparator = info.TimeSeparator.value_or(":");
    if (!shortDate.isEmpty()) {
        info.ShortDateFormat = DateTimePatternFromQt(shortDate, dateSeparator, timeSeparator);
    }
    const QString longDate = locale.dateFormat(QLocale::LongFormat);
    if (!longDate.isEmpty()) {
        info.LongDateFormat = DateTimePatternFromQt(longDate, dateSeparator, timeSeparator);
    }

    info.TimeAMString = NonEmpty(locale.amText());
    info.TimePMString = NonEmpty(locale.pmText());
    info.ShortMonthNames = Names<12>([&](int i) { return locale.monthName(i + 1, QLocale::ShortFormat); });
    info.LongMonthNames = Names<12>([&](int i) { return locale.monthName(i + 1, QLocale::LongFormat); });
    // Our index 0 is Sunday, Qt's day 7.
    info.ShortDayNames
        = Names<7>([&](int i) { return locale.dayName(i == 0 ? 7 : i, QLocale::ShortFormat); });
    info.LongDayNames = Names<7>([&](int i) { return locale.dayName(i == 0 ? 7 : i, QLocale::LongFormat); });
    return info;
}

void LoadLocaleSettingsFromSystem()
{
    // The system locale is the user's own; QLocale() would follow whatever the program set as default.
    LoadLocaleSettings(LocaleInfoFromQLocale(QLocale::system()));
}

} // namespace lumora
