// Field type classes, the parameter list and the parameter parser of SQL text.
#include "data/dataset/csClasses.h"

#include "platform/core/Format.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/StrUtils.h"

namespace lumora {

bool IsBlobType(TFieldType type) noexcept
{
    switch (type) {
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
        return true;
    default:
        return false;
    }
}

bool IsStringType(TFieldType type) noexcept
{
    return type == TFieldType::ftString || type == TFieldType::ftFixedChar
        || type == TFieldType::ftWideString;
}

void TParam::SetAsString(std::string value)
{
    DataType = TFieldType::ftString;
    FValue = std::move(value);
}

void TParam::SetAsMemo(std::string value)
{
    DataType = TFieldType::ftMemo;
    FValue = std::move(value);
}

void TParam::SetAsBlob(std::string bytes)
{
    DataType = TFieldType::ftBlob;
    FValue = std::move(bytes);
}

void TParam::SetAsInteger(std::int64_t value)
{
    DataType = TFieldType::ftInteger;
    FValue = value;
}

void TParam::SetAsFloat(double value)
{
    DataType = TFieldType::ftFloat;
    FValue = value;
}

void TParam::SetAsCurrency(double value)
{
    DataType = TFieldType::ftCurrency;
    FValue = value;
}

void TParam::SetAsBoolean(bool value)
{
    DataType = TFieldType::ftBoolean;
    FValue = value;
}

void TParam::SetAsDate(TDateTime value)
{
    DataType = TFieldType::ftDate;
    FValue = value;
}

void TParam::SetAsTime(TDateTime value)
{
    DataType = TFieldType::ftTime;
    FValue = value;
}

void TParam::SetAsDateTime(TDateTime value)
{
    DataType = TFieldType::ftDateTime;
    FValue = value;
}

// Only a stored double consults DataType, to choose date, time, date-time or plain float
// formatting, so a currency prints like a float.
std::string TParam::AsString() const
{
    if (const auto *text = std::get_if<std::string>(&FValue))
        return *text;
    if (const auto *integer = std::get_if<std::int64_t>(&FValue))
        return IntToStr(*integer);
    if (const auto *flag = std::get_if<bool>(&FValue))
        return *flag ? "True" : "False";
    if (const auto *number = std::get_if<double>(&FValue)) {
        switch (DataType) {
        case TFieldType::ftDate:
            return DateToStr(*number);
        case TFieldType::ftTime:
            return TimeToStr(*number);
        case TFieldType::ftDateTime:
            return DateTimeToStr(*number);
        default:
            return FloatToStr(*number);
        }
    }
    return {};
}

// A double is truncated toward zero (2.9 gives 2, -2.9 gives -2). A boolean gives 1 or 0, text
// goes through StrToInt64, and NULL gives 0.
std::int64_t TParam::AsInteger() const
{
    if (const auto *integer = std::get_if<std::int64_t>(&FValue))
        return *integer;
    if (const auto *flag = std::get_if<bool>(&FValue))
        return *flag ? 1 : 0;
    if (const auto *number = std::get_if<double>(&FValue))
        return static_cast<std::int64_t>(*number);
    if (const auto *text = std::get_if<std::string>(&FValue))
        return StrToInt64(*text);
    return 0;
}

double TParam::AsFloat() const
{
    if (const auto *number = std::get_if<double>(&FValue))
        return *number;
    if (const auto *integer = std::get_if<std::int64_t>(&FValue))
        return static_cast<double>(*integer);
    if (const auto *text = std::get_if<std::string>(&FValue))
        return StrToFloat(*text);
    return 0;
}

// Anything but a stored boolean is judged through AsInteger. So the text "0" is false, and a
// double of 0.5 truncates to 0 and is false.
bool TParam::AsBoolean() const
{
    if (const auto *flag = std::get_if<bool>(&FValue))
        return *flag;
    return AsInteger() != 0;
}

TParam &TParams::Items(int index)
{
    if (index < 0 || index >= Count())
        throw EListError(Format("List index out of bounds (%d)", {index}));
    return FItems[static_cast<std::size_t>(index)];
}

const TParam &TParams::Items(int index) const
{
    // Reuses the non-const overload, which only reads, so the bounds check and its error live in
    // one place.
    return const_cast<TParams *>(this)->Items(index);
}

// Returns the first match. Since ParseSQLParams adds an entry for each occurrence, a name used
// twice always finds its first entry.
TParam *TParams::FindParam(std::string_view name)
{
    for (TParam &param : FItems) {
        if (SameText(param.Name, name))
            return &param;
    }
    return nullptr;
}

TParam &TParams::ParamByName(std::string_view name)
{
    if (TParam *param = FindParam(name))
        return *param;
    throw EDatabaseError(Format("Parameter '%s' not found", {name}));
}

TParam &TParams::Add(std::string name)
{
    // The returned reference points into a vector, so a later Add may invalidate it.
    return FItems.emplace_back(std::move(name));
}

void TParams::AssignValues(const TParams &source)
{
    // For each parameter here, the first source parameter with the same name (ignoring case) wins;
    // parameters with no match keep their type and value.
    for (TParam &param : FItems) {
        for (const TParam &old : source.FItems) {
            if (SameText(param.Name, old.Name)) {
                param.DataType = old.DataType;
                param.SetValue(old.Value());
                break;
            }
        }
    }
}

namespace {

bool IsLiteralChar(char c) noexcept
{
    return c == '\'' || c == '"' || c == '`';
}

bool IsNameDelimiter(char c) noexcept
{
    // Only these characters end a plain name, so an equals sign or a tab right after a name
    // becomes part of it: ":id=" names "id=".
    return c == ' ' || c == ',' || c == ';' || c == ')' || c == '\r' || c == '\n';
}

} // namespace

// For example, "where a = :id and b = ':x'" becomes "where a = ? and b = ':x'" with one parameter
// named id, and "x::int" becomes "x:int". A colon as the last character is copied unchanged, while
// a colon followed directly by a delimiter adds a parameter with an empty name.
std::string ParseSQLParams(std::string_view sql, TParams &params)
{
    std::string result;
    result.reserve(sql.size());
    char literal = 0; // the character that opened the literal we are in, 0 outside
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        // Inside a literal only its opening character closes it, so the other quote characters are
        // copied as plain text.
        if (literal != 0) {
            if (c == literal)
                literal = 0;
            result += c;
            ++i;
            continue;
        }
        if (IsLiteralChar(c)) {
            literal = c;
            result += c;
            ++i;
            continue;
        }
        if (c != ':' || i + 1 >= sql.size()) {
            result += c;
            ++i;
            continue;
        }
        if (sql[i + 1] == ':') {
            result += ':';
            i += 2;
            continue;
        }
        // A name; quotes inside it (":"my name"") let it hold delimiters and are not part of it.
        std::string name;
        // For example, :"my name" yields the name my name, with both quotes dropped and the inner
        // space not ending it.
        char nameLiteral = 0;
        std::size_t j = i + 1;
        for (; j < sql.size(); ++j) {
            const char n = sql[j];
            if (nameLiteral != 0) {
                if (n == nameLiteral)
                    nameLiteral = 0;
                else
                    name += n;
                continue;
            }
            if (IsNameDelimiter(n))
                break;
            if (IsLiteralChar(n)) {
                nameLiteral = n;
                continue;
            }
            name += n;
        }
        params.Add(std::move(name));
        result += '?';
        // j stops on the delimiter, which the outer loop then copies to the result.
        i = j;
    }
    return result;
}

} // namespace lumora

namespace lumora {

namespace {

// Up to `most` unsigned decimal numbers separated by `separator`; false on anything else.
bool SplitNumbers(std::string_view text, std::string_view separator, std::vector<int> &numbers,
    std::vector<int> &digits, std::size_t most)
{
    // digits records the length of each number, so a caller can tell a year written "07" from
    // "2007".
    numbers.clear();
    digits.clear();
    std::size_t i = 0;
    while (true) {
        const std::size_t start = i;
        int value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // At most nine digits are accepted, so value stays below 1000000000 and fits an int.
            if (i - start >= 9)
                return false;
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        // Fails on an empty number (a leading separator, two separators in a row, or a non-digit)
        // and on more than `most` numbers.
        if (i == start || numbers.size() == most)
            return false;
        numbers.push_back(value);
        digits.push_back(static_cast<int>(i - start));
        if (i == text.size())
            return true;
        // With an empty separator, only a single number can succeed.
        if (separator.empty() || text.substr(i, separator.size()) != separator)
            return false;
        i += separator.size();
    }
}

} // namespace

// With ShortDateFormat "dd.mm.yy" and separator ".", order becomes "dmy", so "5.3.07" reads as day
// 5, month 3, year 7.
bool TryTextToDate(std::string_view text, TDateTime &value, const TFormatSettings &fs)
{
    const std::string trimmed = Trim(text);
    std::vector<int> numbers;
    std::vector<int> digits;
    if (!SplitNumbers(trimmed, fs.DateSeparator, numbers, digits, 3) || numbers.size() != 3)
        return false;
    // The order of the first y, m and d in the short date format.
    std::string order;
    for (char c : LowerCase(fs.ShortDateFormat)) {
        if ((c == 'y' || c == 'm' || c == 'd') && order.find(c) == std::string::npos)
            order += c;
    }
    // A format that lacks one of the three letters falls back to month, day, year.
    if (order.size() != 3)
        order = "mdy";
    int year = 0;
    int month = 0;
    int day = 0;
    int yearDigits = 4;
    for (std::size_t i = 0; i < 3; ++i) {
        if (order[i] == 'y') {
            year = numbers[i];
            yearDigits = digits[i];
        } else if (order[i] == 'm') {
            month = numbers[i];
        } else {
            day = numbers[i];
        }
    }
    // A year of one or two digits gets 2000 added below 50 and 1900 otherwise: 7 gives 2007 and 62
    // gives 1962.
    if (yearDigits <= 2)
        year += year < 50 ? 2000 : 1900;
    return TryEncodeDate(year, month, day, value);
}

bool TryTextToTime(std::string_view text, TDateTime &value, const TFormatSettings &fs)
{
    std::string trimmed = Trim(text);
    bool pm = false;
    bool am = false;
    const std::string upper = UpperCase(trimmed);
    // The AM or PM suffix is matched in any letter case and removed together with the blanks
    // before it.
    if (upper.ends_with("PM") || upper.ends_with("AM")) {
        pm = upper.ends_with("PM");
        am = !pm;
        trimmed = Trim(std::string_view(trimmed).substr(0, trimmed.size() - 2));
    }
    int msec = 0;
    const std::size_t dot = trimmed.find('.');
    // The fraction is read as milliseconds by place value: ".5" gives 500, ".05" gives 50 and
    // ".123" gives 123.
    if (dot != std::string::npos) {
        const std::string_view fraction = std::string_view(trimmed).substr(dot + 1);
        if (fraction.empty() || fraction.size() > 3)
            return false;
        int scale = 100;
        for (char c : fraction) {
            if (c < '0' || c > '9')
                return false;
            msec += (c - '0') * scale;
            scale /= 10;
        }
        trimmed.resize(dot);
    }
    std::vector<int> numbers;
    std::vector<int> digits;
    if (!SplitNumbers(trimmed, fs.TimeSeparator, numbers, digits, 3) || numbers.size() < 2)
        return false;
    int hour = numbers[0];
    if (am || pm) {
        if (hour < 1 || hour > 12)
            return false;
        // 12 AM becomes hour 0, 12 PM stays 12, and 1 PM becomes 13.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    return TryEncodeTime(hour, numbers[1], numbers.size() > 2 ? numbers[2] : 0, msec, value);
}

bool TryTextToDateTime(std::string_view text, TDateTime &value, const TFormatSettings &fs)
{
    const std::string trimmed = Trim(text);
    // Splits at the first blank; text without a blank is read as a date alone.
    const std::size_t blank = trimmed.find(' ');
    if (blank == std::string::npos)
        return TryTextToDate(trimmed, value, fs);
    TDateTime date = 0;
    TDateTime time = 0;
    if (!TryTextToDate(std::string_view(trimmed).substr(0, blank), date, fs)
        || !TryTextToTime(std::string_view(trimmed).substr(blank + 1), time, fs))
        return false;
    // For a negative date the time is subtracted, so the fraction moves away from zero: date -1
    // with time 0.25 gives -1.25.
    value = date >= 0 ? date + time : date - time;
    return true;
}

} // namespace lumora
