// Text forms of row values: quoting, NULL, hexadecimal, memos, numbers, dates and times.
#include "tools/odbcserver/ValueWriter.h"

#include <gtest/gtest.h>

#include <charconv>

namespace lumora {
namespace {

// Each case appends one value to an empty row through AppendTextValue and compares the exact
// bytes: quoting wraps the value in double quotes and doubles each quote inside.
TEST(ValueWriterTest, QuotesEveryValueTheClientWouldSplitOrMisread)
{
    // A lone 0xFF is quoted because bare it would read as NULL, while two such bytes stay bare;
    // each 0x00 becomes a blank inside quotes.
    const struct
    {
        std::string value, wire;
        const char *catches;
    } cases[] = {
        {"abc", "abc", "a plain value stays bare"},
        {"", "\"\"", "empty must be quoted or it vanishes"},
        {"a b", "\"a b\"", "a blank separates values"},
        {"a,b", "\"a,b\"", "a comma separates values"},
        {"x\"y", "\"x\"\"y\"", "inner quotes are doubled"},
        {"\"", "\"\"\"\"", "a lone quote"},
        {"a\tb", "\"a\tb\"", "control bytes separate values"},
        {"\x01", "\"\x01\"", "the lowest control byte"},
        {"a\x7F", "\"a\x7F\"", "DEL is quoted"},
        {"\xFF", "\"\xFF\"", "a value of the NULL byte itself must not read as NULL"},
        {"\xFF\xFF", "\xFF\xFF", "two 0xFF bytes are just text"},
        {std::string("a\0b", 3), "\"a b\"", "0x00 would end the row: it becomes a quoted blank"},
        {std::string("\"\0\0\"", 4), "\"\"\"  \"\"\"", "0x00 beside doubled quotes"},
        {"\xE5\xE4\xF6", "\xE5\xE4\xF6", "high bytes of the code page stay bare"},
    };
    for (const auto &c : cases) {
        std::string row;
        AppendTextValue(row, c.value);
        EXPECT_EQ(row, c.wire) << c.catches;
    }
}

// The NULL byte is appended after what the row already holds, with no quoting.
TEST(ValueWriterTest, NullIsTheSingleByteFF)
{
    std::string row = "1,";
    AppendNullValue(row);
    EXPECT_EQ(row, "1,\xFF");
}

TEST(ValueWriterTest, BlobsAndMemosTravelAsUppercaseHex)
{
    std::string blob;
    // Bytes of any value, 0x00 included, pass through; each becomes two uppercase hex digits, so
    // these 4 bytes give 8.
    AppendHexValue(blob, std::string("\x00\x1A\xFF\xab", 4));
    EXPECT_EQ(blob, "001AFFAB");

    // Only the pair CR LF turns into 0x1A; a lone CR or LF is kept, so "\r\r\n" gives 0D followed
    // by 1A.
    const struct
    {
        std::string text, wire;
        const char *catches;
    } memos[] = {
        {"a\r\nb", "611A62", "CR LF becomes 0x1A"},
        {"a\nb", "610A62", "a lone LF stays"},
        {"a\rb", "610D62", "a lone CR stays"},
        {"\r\n\r\n", "1A1A", "consecutive line breaks"},
        {"\r\r\n", "0D1A", "CR before CR LF"},
        {"", "", "an empty memo is an empty value"},
    };
    for (const auto &c : memos) {
        std::string row;
        AppendMemoValue(row, c.text);
        EXPECT_EQ(row, c.wire) << c.catches;
    }
}

TEST(ValueWriterTest, NumbersUseTheShortestRoundTripWithAFullStop)
{
    // Chosen for being hard to print: 1e21 is large, 5e-324 is the smallest subnormal, and one
    // third has no short decimal form.
    const double doubles[] = {0.1, 12.5, -3.25, 1e21, 123456789.123, 5e-324, 1.0 / 3.0};
    for (const double value : doubles) {
        std::string row;
        AppendDoubleValue(row, value);
        // A comma would split the value on the wire, so no decimal comma may appear, whatever the
        // locale.
        EXPECT_EQ(row.find(','), std::string::npos) << row;
        double back = 0;
        // from_chars reads a full stop as the decimal point, so equality here proves the text
        // round-trips exactly.
        std::from_chars(row.data(), row.data() + row.size(), back);
        EXPECT_EQ(back, value) << row << " does not read back";
    }
    std::string row;
    AppendDoubleValue(row, 12.5);
    EXPECT_EQ(row, "12.5");
    row.clear();
    // The lowest 64-bit integer, written as an expression because 9223372036854775808 does not fit
    // a long long literal.
    AppendIntegerValue(row, -9223372036854775807LL - 1);
    EXPECT_EQ(row, "-9223372036854775808");
}

TEST(ValueWriterTest, FormatsDatesAndTimesWithTheSettingsTokens)
{
    // Fields as the cases trace them: year, month, day, hour, minute, second and milliseconds, so
    // 45 prints as 045 under zzz.
    const TTimestampParts when {2024, 3, 7, 9, 5, 4, 45};
    const struct
    {
        const char *format, *text, *catches;
    } cases[] = {
        {"yyyy-mm-dd", "2024-03-07", "the ISO default"},
        {"hh:nn:ss", "09:05:04", "the time default"},
        {"dd.mm.yy", "07.03.24", "two-digit year"},
        {"d/m/yyyy", "7/3/2024", "single letters drop the leading zero"},
        {"YYYY-MM-DD", "2024-03-07", "tokens in any case"},
        {"hh:mm", "09:05", "mm after an hour token means minutes"},
        {"h.n.s", "9.5.4", "single-letter time tokens"},
        {"hh:nn:ss.zzz", "09:05:04.045", "milliseconds"},
        {"'dag' d", "dag 7", "quoted text is copied, not read as tokens"},
        {"yyyymmdd", "20240307", "tokens without separators"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatTimestamp(c.format, when), c.text) << c.catches;
}

} // namespace
} // namespace lumora
