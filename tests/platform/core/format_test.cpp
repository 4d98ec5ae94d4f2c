/*
 * Tests the text formatting routines against three fixed settings: the defaults (Us), a Swedish
 * set (Sv), and a Swedish variant with a dot for thousands (SvDot). Most rows go through
 * ExpectAll, which compares each produced text with the expected one and reports the rule the row
 * guards. Format takes a printf-like format and a list of mixed-type arguments. FormatFloat takes
 * a mask of digit places, literals and up to three sections. FormatDateTime expands tokens and
 * settings-defined formats. StrToFloat and its variants parse text using the settings' decimal
 * separator. Bad formats, bad arguments and unparseable texts raise EConvertError with a fixed
 * message.
 */
#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Format.h"

#include "TextCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lumora;
using lumora::test::ExpectAll;
using lumora::test::TextCase;

namespace {

// A no-break space, U+00A0, which takes two bytes in UTF-8. As the thousands separator it shows
// that a multi-byte separator still counts as one character of width.
const char *const Nbsp = "\u00a0";

// A Swedish user's settings: decimal comma, non-breaking space between thousands, ISO dates.
TFormatSettings Swedish()
{
    // The long date format quotes 'den ' as literal text. Day names start with Sunday, so
    // Wednesday prints as "ons".
    TFormatSettings fs;
    fs.DecimalSeparator = ",";
    fs.ThousandSeparator = Nbsp;
    fs.DateSeparator = "-";
    fs.ShortDateFormat = "yyyy-mm-dd";
    fs.LongDateFormat = "'den 'd mmmm yyyy";
    fs.TimeSeparator = ":";
    fs.ShortTimeFormat = "hh:nn";
    fs.LongTimeFormat = "hh:nn:ss";
    fs.LongMonthNames = {"januari", "februari", "mars", "april", "maj", "juni", "juli", "augusti",
        "september", "oktober", "november", "december"};
    fs.ShortMonthNames = {"jan", "feb", "mar", "apr", "maj", "jun", "jul", "aug", "sep", "okt", "nov", "dec"};
    fs.LongDayNames = {"söndag", "måndag", "tisdag", "onsdag", "torsdag", "fredag", "lördag"};
    fs.ShortDayNames = {"sön", "mån", "tis", "ons", "tor", "fre", "lör"};
    return fs;
}

// The dot makes grouping after a carry easy to see: 999.5 rounded to no decimals becomes 1000 and
// prints as 1.000.
TFormatSettings SwedishWithDot()
{
    TFormatSettings fs = Swedish();
    fs.ThousandSeparator = ".";
    return fs;
}

// Built once at namespace scope and shared read-only by all tests; Us keeps the default settings.
const TFormatSettings Us;
const TFormatSettings Sv = Swedish();
const TFormatSettings SvDot = SwedishWithDot();

// Calls the callable and requires an EConvertError with exactly this message. Any other exception
// type escapes and fails the test.
template<typename F> void ExpectConvertError(F &&call, const std::string &message)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), message);
    }
}

} // namespace

// An Integer passed to %u is read as 32 bits, so -1 gives 2^32 - 1 = 4294967295, while %d of the
// 64-bit minimum prints all 19 digits. In "%1:s %0:s %s", index 1 takes b, index 0 takes a, and
// the bare %s takes the argument after index 0, which is b again. Worked example for '*': the
// arguments 4,7 give "   7", then 3,7 left-aligned give "7  ", then precision 3 with 7 gives
// "007".
TEST(Format, IntegersAndTexts)
{
    ExpectAll({
        {Format("%d", {42}), "42", "plain integer"},
        {Format("%.4d", {42}), "0042", "precision pads an integer with zeros"},
        {Format("%.4d", {-42}), "-0042", "the minus goes before the zero padding"},
        {Format("[%5d][%-5d]", {42, 42}), "[   42][42   ]", "width pads with blanks, '-' aligns left"},
        {Format("%d", {std::numeric_limits<std::int64_t>::min()}), "-9223372036854775808",
            "the most negative value has no positive counterpart"},
        {Format("%u", {-1}), "4294967295", "a negative Integer reads as 32-bit unsigned"},
        {Format("%x|%.4x|%X", {255, 255, -1}), "FF|00FF|FFFFFFFF", "hexadecimal is upper case"},
        {Format("%s-%s", {"a", std::string("b")}), "a-b", "texts in order"},
        {Format("[%6s][%-6s][%.2s]", {"abc", "abc", "abcdef"}), "[   abc][abc   ][ab]",
            "width pads, precision cuts a text"},
        {Format("[%4s][%.2s]", {"åä", "åäö"}), "[  åä][åä]", "widths count characters, not UTF-8 bytes"},
        {Format("%1:s %0:s %s", {"a", "b"}), "b a b", "an index sets where the next argument is taken"},
        {Format("%*d|%-*d|%.*d", {4, 7, 3, 7, 3, 7}), "   7|7  |007", "'*' takes width and precision"},
        {Format("100%% %S %D", {"x", 5}), "100% x 5", "'%%' is a percent sign; types in upper case"},
    });
}

// Rounding works on decimal digits, not on the stored binary value. 2.675 is stored slightly below
// 2.675 yet shows 2.68. Halves go away from zero, so 0.5 gives 1 and -0.5 gives -1. The width in
// "%*.*n" counts characters: "1 234,50" with the two-byte no-break space is 8 characters, padded
// with two blanks to 10. With "%.3g", three significant digits cannot hold the four integer digits
// of 1234.5, so the output switches to scientific form.
TEST(Format, FloatsUseTheSettingsSeparators)
{
    ExpectAll({
        {Format("%2.1f", {1.5}, Sv), "1,5", "decimal comma"},
        {Format("%2.1f", {1.5}, Us), "1.5", "decimal point"},
        {Format("%f", {1234.5}, Us), "1234.50", "%f defaults to two decimals, no grouping"},
        {Format("%.0f|%.0f|%.0f", {0.5, 2.5, -0.5}, Us), "1|3|-1", "half away from zero, not to even"},
        {Format("%.2f", {2.675}, Us), "2.68", "rounds the decimal digits, not the binary value"},
        {Format("%.2f", {1.005}, Us), "1.01", "rounds the decimal digits, not the binary value"},
        {Format("%.2f", {-0.001}, Us), "0.00", "a value rounding to zero shows no minus"},
        {Format("%.3f", {0.0001}, Us), "0.000", "rounding far below the last decimal"},
        {Format("%.2f", {9.999}, Us), "10.00", "the carry adds a digit"},
        {Format("%n", {1234567.891}, Us), "1,234,567.89", "%n groups thousands"},
        {Format("%n", {-1234567.891}, Sv), "-1\u00a0234\u00a0567,89", "multi-byte thousands separator"},
        {Format("%.0n", {999.5}, SvDot), "1.000", "grouping after the carry"},
        {Format("%*.*n", {10, 2, 1234.5}, Sv), "  1\u00a0234,50", "the width counts the separator as one"},
        {Format("%*.*n", {2, 2, 1234.5}, Us), "1,234.50", "a width smaller than the text pads nothing"},
        {Format("%g", {0.1}, Us), "0.1", "general format drops trailing zeros"},
        {Format("%g", {1234.5}, Sv), "1234,5", "general format with the decimal comma"},
        {Format("%g", {1.0 / 3}, Us), "0.333333333333333", "15 significant digits"},
        {Format("%g", {100.0}, Us), "100", "no decimal point for whole numbers"},
        {Format("%.3g", {1234.5}, Us), "1.23E003", "precision below the integer digits: scientific"},
        {Format("%e", {1000.0}, Us), "1.00000000000000E+003", "scientific with 15 digits"},
        {Format("%.3e", {-0.00123456}, Sv), "-1,23E-003", "negative exponent, decimal comma"},
        {Format("%e", {0.0}, Us), "0.00000000000000E+000", "zero in scientific format"},
        {Format("%.2f|%g", {std::nan(""), -std::numeric_limits<double>::infinity()}, Us), "NAN|-INF",
            "values without digits"},
    });
}

// %m uses CurrencyDecimals unless the format gives a precision, so %.0m shows 7 with no decimals.
// The layout numbers place the grouped amount and CurrencyString, each with the settings'
// separators.
TEST(Format, CurrencyFollowsTheSettingsLayout)
{
    TFormatSettings fs = Sv;
    fs.CurrencyString = "kr";
    fs.CurrencyDecimals = 2;
    fs.CurrencyFormat = 3; // "1 kr"
    fs.NegCurrFormat = 8; // "-1 kr"
    EXPECT_EQ(Format("%m", {1234.5}, fs), "1\u00a0234,50 kr");
    EXPECT_EQ(Format("%m", {-1234.5}, fs), "-1\u00a0234,50 kr");
    EXPECT_EQ(Format("%.0m", {7.0}, fs), "7 kr");
    TFormatSettings us = Us;
    us.CurrencyString = "$";
    EXPECT_EQ(Format("%m", {-5.0}, us), "($5)") << "NegCurrFormat 0 puts the amount in parentheses";
}

// Every broken case gives the same message, built only from the format text, so the message does
// not say which argument failed. An integer where %f expects a float is refused too, so Format
// does not convert between argument kinds.
TEST(Format, BrokenFormatOrArgumentRaises)
{
    const struct
    {
        const char *format;
        std::initializer_list<TFormatArg> args;
        const char *catches;
    } cases[] = {
        {"%d", {}, "missing argument"},
        {"%d %d", {1}, "second argument missing"},
        {"%d", {1.5}, "float for an integer"},
        {"%f", {1}, "integer for a float, as on the platform"},
        {"%s", {1}, "integer for a text"},
        {"%d", {"1"}, "text for an integer"},
        {"%*d", {"x", 1}, "'*' needs an integer"},
        {"abc %", {1}, "a lone percent sign at the end"},
        {"%k", {1}, "unknown type"},
        {"%5:d", {1}, "index past the arguments"},
    };
    for (const auto &c : cases)
        ExpectConvertError([&] { (void)Format(c.format, c.args); },
            std::string("Format '") + c.format + "' invalid or incompatible with argument");
}

// '0' is a digit place that is always shown, and '#' one shown only when it carries a digit. A ','
// anywhere before the decimal point turns on grouping, and quoted text is copied as is. Rounding
// is half away from zero on decimal digits, so 12.5 in "0000" gives 0013. In "00.0E+0", two
// integer places turn 1234 into 12.34, shown as 12.3, with exponent 2. From 10^18 upward the mask
// gives way to the general format.
TEST(FormatFloat, Masks)
{
    ExpectAll({
        {FormatFloat("##0%", 45.0, Us), "45%", "'%' is a literal, the value is not multiplied"},
        {FormatFloat("##0%", 0.4, Us), "0%", "'0' keeps one integer digit"},
        {FormatFloat("0000", 12.0, Us), "0012", "zeros pad to the placeholder count"},
        {FormatFloat("0000", 123456.0, Us), "123456", "surplus integer digits all show"},
        {FormatFloat("0000", 12.5, Us), "0013", "no decimals: round half away from zero"},
        {FormatFloat(",#####0.00", 1234567.891, Us), "1,234,567.89", "a leading ',' turns grouping on"},
        {FormatFloat(",#####0.00", 1234567.891, Sv), "1\u00a0234\u00a0567,89", "the settings' separators"},
        {FormatFloat(",#####0.00", 0.5, SvDot), "0,50", "no separator below a thousand"},
        {FormatFloat("#,##0", 1234567.0, Us), "1,234,567", "grouping across the surplus digits"},
        {FormatFloat("0.00,", 1234.5, Us), "1234.50", "a ',' after the decimal point groups nothing"},
        {FormatFloat("#.##", 0.5, Us), ".5", "'#' shows no zero integer digit"},
        {FormatFloat("0.##", 5.0, Us), "5", "no decimal separator without decimals"},
        {FormatFloat("0.0#", 5.125, Us), "5.13", "optional decimals are rounded too"},
        {FormatFloat("0.0#", 5.1, Us), "5.1", "optional decimals drop trailing zeros"},
        {FormatFloat("#", 0.0, Us), "", "'#' alone shows nothing for zero"},
        {FormatFloat("0.00", 2.675, Us), "2.68", "decimal rounding"},
        {FormatFloat("0.00", -0.001, Us), "0.00", "rounded to zero: no minus"},
        {FormatFloat("0.00", -1.5, Us), "-1.50", "minus in front"},
        {FormatFloat("\"$\"0.00", -1.5, Us), "-$1.50", "minus before a leading literal"},
        {FormatFloat("'#'0'.'", 12.0, Us), "#12.", "quoted texts are literal, '#' and '.' inside too"},
        {FormatFloat("00-00", 1234.0, Us), "12-34", "literals between digit places"},
        {FormatFloat("0.00E+00", 1234.5, Us), "1.23E+03", "scientific with a plus sign"},
        {FormatFloat("0.00E-00", 1234.5, Us), "1.23E03", "'E-' shows only a minus"},
        {FormatFloat("0.00e-00", 0.00012, Sv), "1,20e-04", "lower-case e, negative exponent"},
        {FormatFloat("00.0E+0", 1234.0, Us), "12.3E+2", "two integer places shift the exponent"},
        {FormatFloat("0.00E+00", 0.0, Us), "0.00E+00", "zero in scientific form"},
        {FormatFloat("0.00", 1e18, Us), "1E18", "from 10^18 on: general format"},
        {FormatFloat("", 1.5, Sv), "1,5", "an empty mask is the general format"},
    });
}

// A mask splits on unquoted ';' into a positive, a negative and a zero section. The section is
// chosen after rounding, so -0.001 at two decimals takes the zero section, or the positive one
// without a minus when there is no zero section. An empty negative section falls back to the
// positive one with a minus in front.
TEST(FormatFloat, Sections)
{
    const char *mask = "0.00;(0.00);'zero'";
    ExpectAll({
        {FormatFloat(mask, 1.5, Us), "1.50", "positive section"},
        {FormatFloat(mask, -1.5, Us), "(1.50)", "negative section shows no minus of its own"},
        {FormatFloat(mask, 0.0, Us), "zero", "zero section"},
        {FormatFloat(mask, -0.001, Us), "zero", "rounded to zero: zero section"},
        {FormatFloat("0.00;;'zero'", -1.5, Us), "-1.50", "empty negative section: positive one with minus"},
        {FormatFloat("0.00;(0.00)", 0.0, Us), "0.00", "no zero section: the positive one"},
        {FormatFloat("0.00;(0.00)", -0.001, Us), "0.00", "rounded to zero without a zero section"},
        {FormatFloat("'a;b'0", 3.0, Us), "a;b3", "';' inside quotes does not split"},
    });
}

// FloatToStr keeps 15 significant digits. 0.1 + 0.2 is stored as 0.30000000000000004, which rounds
// to 0.3 at 15 digits. Values stay in fixed form up to 15 integer digits and down to 0.0001.
// Outside that range they go scientific with a bare exponent.
TEST(FloatToStr, GeneralFormatWith15Digits)
{
    ExpectAll({
        {FloatToStr(0.1 + 0.2, Us), "0.3", "15 digits hide the binary error"},
        {FloatToStr(1.0 / 3, Sv), "0,333333333333333", "decimal comma"},
        {FloatToStr(-2.5, Us), "-2.5", "sign"},
        {FloatToStr(0.0, Us), "0", "zero"},
        {FloatToStr(123456789012345.0, Us), "123456789012345", "15 integer digits stay fixed"},
        {FloatToStr(1234567890123456.0, Us), "1.23456789012346E15", "16 integer digits go scientific"},
        {FloatToStr(0.0001, Us), "0.0001", "small values stay fixed down to 0.0001"},
        {FloatToStr(0.00001234, Us), "1.234E-5", "below that: scientific"},
        {FloatToStr(1e20, Us), "1E20", "no plus sign and no padding in the exponent"},
    });
}

// Only the settings' decimal separator is accepted. Thousands separators, a second separator, inf,
// nan and trailing text fail. Leading and trailing blanks pass, and so does a missing digit on one
// side of the separator, though not the separator alone. An overflowing exponent fails, while one
// that underflows gives 0.
TEST(StrToFloat, AcceptsTheSettingsDecimalSeparatorOnly)
{
    const struct
    {
        const char *text;
        const TFormatSettings &fs;
        double value;
    } cases[] = {
        {"1,5", Sv, 1.5},
        {"  -1,25e2  ", Sv, -125.0},
        {"+3", Us, 3.0},
        {"1.5", Us, 1.5},
        {",5", Sv, 0.5},
        {"5,", Sv, 5.0},
        {"1E-3", Us, 0.001},
        {"1e400000000", Us, HUGE_VAL},
        {"1e-400", Us, 0.0},
        {"0e999", Us, 0.0},
    };
    for (const auto &c : cases) {
        double v = -1;
        const bool ok = TryStrToFloat(c.text, v, c.fs);
        // HUGE_VAL marks the rows that must be refused rather than read.
        if (std::isinf(c.value)) {
            EXPECT_FALSE(ok) << c.text << ": overflow is not a number";
            continue;
        }
        EXPECT_TRUE(ok) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
    for (const char *text :
        {"", " ", "1.5", "1 000", "1,5,5", "e5", "1e", "1e+", "--1", "1,5x", ",", "inf", "nan"}) {
        double v = 0;
        EXPECT_FALSE(TryStrToFloat(text, v, Sv)) << '"' << text << '"';
    }
    ExpectConvertError([] { (void)StrToFloat("1.5", Sv); }, "'1.5' is not a valid floating point value");
    ExpectConvertError([] { (void)StrToFloat("abc", Us); }, "'abc' is not a valid floating point value");
    EXPECT_EQ(StrToFloatDef("x", 7.5, Us), 7.5);
    // In Sv the text of 0.1 + 0.2 is "0,3", which parses to the same double as the literal 0.3.
    EXPECT_EQ(StrToFloat(FloatToStr(0.1 + 0.2, Sv), Sv), 0.3) << "the text of a value reads back";
}

// '/' and ':' in a format are replaced by the settings' separators. 'mm' means minutes right after
// an hour token, even across quoted text, and months elsewhere; 'mmm' and longer are always month
// names. 'ddddd' and 'dddddd' expand to the short and long date formats. 'c' expands to the short
// date plus the long time, leaving the time out at exactly midnight.
TEST(FormatDateTime, Tokens)
{
    const TDateTime date = EncodeDate(2024, 1, 31) + EncodeTime(13, 5, 9, 7); // a Wednesday afternoon
    const TDateTime morning = EncodeDate(2024, 3, 2) + EncodeTime(0, 7, 0, 0);
    ExpectAll({
        {FormatDateTime("yyyymmdd", ZeroDate, Sv), "18991230", "the zero date"},
        {FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", date, Sv), "2024-01-31 13:05:09.007", "padded numbers"},
        {FormatDateTime("yy/m/d h:n:s z", morning, Us), "24/3/2 0:7:0 0", "unpadded numbers"},
        {FormatDateTime("yyyy/mm/dd", date, Sv), "2024-01-31", "'/' is the date separator"},
        {FormatDateTime("hh:nn", date,
             [] {
                 TFormatSettings fs;
                 fs.TimeSeparator = ".";
                 return fs;
             }()),
            "13.05", "':' is the time separator"},
        {FormatDateTime("mmm mmmm", date, Sv), "jan januari", "month names"},
        {FormatDateTime("ddd dddd", date, Sv), "ons onsdag", "day names"},
        {FormatDateTime("ddd", ZeroDate, Us), "Sat", "the zero date is a Saturday"},
        {FormatDateTime("hh:mm", date, Sv), "13:05", "'mm' after an hour is the minute"},
        {FormatDateTime("h' h 'mm", date, Sv), "13 h 05", "quoted text between does not break the pair"},
        {FormatDateTime("mm hh", date, Sv), "01 13", "'mm' before the hour is the month"},
        {FormatDateTime("hh:mmm", date, Sv), "13:jan", "'mmm' is always the month name"},
        {FormatDateTime("'yyyy' \"mm\"", date, Sv), "yyyy mm", "both kinds of quotes are literal"},
        {FormatDateTime("ddddd", date, Sv), "2024-01-31", "short date"},
        {FormatDateTime("dddddd", date, Sv), "den 31 januari 2024", "long date"},
        {FormatDateTime("t|tt", date, Sv), "13:05|13:05:09", "short and long time"},
        {FormatDateTime("c", date, Sv), "2024-01-31 13:05:09", "date and time"},
        {FormatDateTime("c", EncodeDate(2024, 1, 31), Sv), "2024-01-31", "midnight: the date alone"},
        {FormatDateTime("", date, Sv), "2024-01-31 13:05:09", "an empty format is 'c'"},
    });
}

TEST(FormatDateTime, TwelveHourClock)
{
    const TDateTime afternoon = EncodeTime(13, 5, 0, 0);
    // With a mark present, the hour after midnight shows as 12 and noon counts as afternoon, so
    // 12-hour hours run 12, 1, ..., 11. 'ampm' takes its texts from the settings, while 'am/pm'
    // and 'a/p' copy the case written in the format. The TimeToStr row shows that the default long
    // time format is a 12-hour one with lower-case marks.
    const TDateTime midnight = EncodeTime(0, 30, 0, 0);
    const TDateTime noon = EncodeTime(12, 0, 0, 0);
    TFormatSettings fs;
    fs.TimeAMString = "fm";
    fs.TimePMString = "em";
    ExpectAll({
        {FormatDateTime("h:nn ampm", afternoon, fs), "1:05 em", "ampm uses the settings' marks"},
        {FormatDateTime("hh:nn ampm", midnight, fs), "12:30 fm", "the hour after midnight is 12"},
        {FormatDateTime("h ampm", noon, fs), "12 em", "noon is afternoon"},
        {FormatDateTime("ampm h:nn", afternoon, fs), "em 1:05", "a mark in front counts too"},
        {FormatDateTime("hh:mm AM/PM", afternoon, fs), "01:05 PM", "am/pm keeps the case of the format"},
        {FormatDateTime("h:mm am/pm", midnight, fs), "12:30 am", "lower case"},
        {FormatDateTime("h A/P", afternoon, fs), "1 P", "a/p keeps the case of the format"},
        {FormatDateTime("h 'ampm'", afternoon, fs), "13 ampm", "a quoted mark is text: 24 hours"},
        {FormatDateTime("hh:nn", afternoon, fs), "13:05", "no mark: 24 hours"},
        {TimeToStr(afternoon, Us), "1:05:00 pm", "the default long time format"},
    });
}

// The Us defaults give month/day/two-digit-year order. DateTimeToStr leaves out the time when it
// is exactly midnight.
TEST(FormatDateTime, DateAndTimeToStr)
{
    const TDateTime date = EncodeDate(2024, 1, 31);
    EXPECT_EQ(DateToStr(date, Sv), "2024-01-31");
    EXPECT_EQ(DateToStr(date, Us), "1/31/24");
    EXPECT_EQ(TimeToStr(date + EncodeTime(8, 2, 3, 0), Sv), "08:02:03");
    EXPECT_EQ(DateTimeToStr(date + EncodeTime(8, 2, 3, 0), Sv), "2024-01-31 08:02:03");
    EXPECT_EQ(DateTimeToStr(date, Sv), "2024-01-31");
}

// The short date format refers back to 'c', and the long time format to 'tt'. Expanding 'c' would
// therefore go round through the settings, yet the call must return without throwing.
TEST(FormatDateTime, SelfReferringSettingsDoNotRecurseForever)
{
    TFormatSettings fs;
    fs.ShortDateFormat = "ddddd|c";
    fs.LongTimeFormat = "tt";
    EXPECT_NO_THROW((void)FormatDateTime("c", EncodeDate(2024, 1, 31) + 0.5, fs));
}
