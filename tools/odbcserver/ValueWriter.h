// Text forms of row values on the wire: quoting, NULL, hexadecimal blobs and memos, dates and times.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumora {

// The single byte that stands for NULL in a row.
inline constexpr char NullValueByte = '\xFF';

// Appends `value` as one row value, quoted when the client would otherwise split or misread it.
void AppendTextValue(std::string &row, std::string_view value);
// Makes the bytes of `row` from `start` on one row value, quoting them in place where needed; lets a
// caller convert text straight into the row without a copy in between.
void FinishTextValue(std::string &row, std::size_t start);
void AppendNullValue(std::string &row);
// Two uppercase hexadecimal digits per byte.
void AppendHexValue(std::string &row, std::string_view bytes);
// A memo travels as hexadecimal of its text with every CR LF turned into the single byte 0x1A.
void AppendMemoValue(std::string &row, std::string_view text);
void AppendIntegerValue(std::string &row, std::int64_t value);
// Shortest text that reads back to the same double, "." as decimal separator.
void AppendDoubleValue(std::string &row, double value);

struct TTimestampParts
{
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

// Formats with the date and time tokens of the archive's settings (any letter case): yyyy, yy, mm, m,
// dd, d, hh, h, nn, n, ss, s, zzz, z; mm and m right after an hour token mean minutes; text in single
// or double quotes is copied; every other character stands for itself. Numeric tokens only, on purpose:
// the fields come straight from the driver, which may hand over what no calendar date can hold (the
// zero date 0000-00-00, the hour 24), and the wire text must not depend on the server's locale.
std::string FormatTimestamp(std::string_view format, const TTimestampParts &parts);

} // namespace lumora
