// The model's text functions: archive dates and times, decimals, and number normalisation.
#include "client/model/LumoraObjects.h"
#include "platform/core/FormatSettings.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using test::FailsWith;

// Each test sets the decimal separator it needs; the program's settings are restored afterwards.
class ArchiveTextTest : public ::testing::Test
{
protected:
    // Copies the snapshot taken when the fixture was built back over the global settings, so no
    // test's separators or formats reach the next test.
    void TearDown() override { FormatSettings = FSaved; }
    // The thousands separator becomes whichever of comma and point is not the decimal one: ","
    // gives ".", and "." or anything else gives ",".
    static void UseDecimalSeparator(const char *separator)
    {
        FormatSettings.DecimalSeparator = separator;
        FormatSettings.ThousandSeparator = std::string_view(separator) == "," ? "." : ",";
    }

private:
    // Initialised as the fixture is constructed, before SetUp and the test body run, so it holds
    // the settings as they stood before each test.
    TFormatSettings FSaved = FormatSettings;
};

TEST_F(ArchiveTextTest, ParseArchiveDateGivesZeroForAnythingButAValidDate)
{
    struct Case
    {
        const char *Name;
        const char *Text;
        int Year, Month, Day; // 0 = the zero date
    } const cases[] = {
        {"plain date", "20240115", 2024, 1, 15},
        {"leap day of a leap year", "20240229", 2024, 2, 29},
        {"30 February does not exist", "20240230", 0, 0, 0},
        {"leap day of a common year", "20230229", 0, 0, 0},
        {"month 13", "20241301", 0, 0, 0},
        {"year 0", "00000101", 0, 0, 0},
        {"empty FDATE", "", 0, 0, 0},
        {"letters", "2024AB15", 0, 0, 0},
        {"sign inside the month", "2024-115", 0, 0, 0},
        {"blank inside the day", "202401 5", 0, 0, 0},
    };
    for (const Case &c : cases) {
        // A year of 0 marks a case whose result must be the zero date, so EncodeDate is never
        // called with the impossible dates those cases carry.
        const TDateTime expected = c.Year == 0 ? 0 : EncodeDate(c.Year, c.Month, c.Day);
        EXPECT_EQ(ParseArchiveDate(c.Text), expected) << c.Name;
    }
}

TEST_F(ArchiveTextTest, ParseArchiveTimeReadsTheLastSixDigitsOfTheZeroPaddedText)
{
    struct Case
    {
        const char *Name;
        const char *Text;
        int Hour, Min, Sec; // -1 = zero
    } const cases[] = {
        {"leading zero dropped by the archive", "93015", 9, 30, 15},
        {"full six digits", "235959", 23, 59, 59},
        {"empty FTIME is midnight", "", 0, 0, 0},
        {"seconds only", "5", 0, 0, 5},
        {"longer text keeps its last six", "1093015", 9, 30, 15},
        {"24:00:00 is the end of the day, as the platform encodes it", "240000", 24, 0, 0},
        {"past 24:00:00", "240001", -1, 0, 0},
        {"minute 60", "126000", -1, 0, 0},
        {"letters", "12ab00", -1, 0, 0},
    };
    for (const Case &c : cases) {
        // A negative hour marks a case that must give zero. The 24:00:00 case calls EncodeTime
        // with hour 24 itself. "93015" counts as "093015", giving 9:30:15, and "1093015" keeps
        // only its last six digits, "093015", giving the same.
        const TDateTime expected = c.Hour < 0 ? 0 : EncodeTime(c.Hour, c.Min, c.Sec, 0);
        EXPECT_EQ(ParseArchiveTime(c.Text), expected) << c.Name;
    }
}

TEST_F(ArchiveTextTest, ParseDecimalReadsCommaAndPointWhateverTheSeparator)
{
    struct Case
    {
        const char *Name;
        const char *Text;
        double Expected;
    } const cases[] = {
        {"comma", "12,5", 12.5},
        {"point", "12.5", 12.5},
        {"blanks around", "  15  ", 15},
        {"empty gives the default", "", 7},
        {"blanks only give the default", "   ", 7},
    };
    // Every case runs under both separators, so reading a comma or a point must not depend on the
    // program's decimal separator.
    for (const char *separator : {",", "."}) {
        UseDecimalSeparator(separator);
        // The second argument, 7, is the default that empty and blank-only text must give.
        for (const Case &c : cases)
            EXPECT_EQ(ParseDecimal(c.Text, 7), c.Expected) << c.Name << " with separator " << separator;
    }
}

TEST_F(ArchiveTextTest, ParseDecimalRejectsWhatIsNoNumber)
{
    // The message expected for "1,2.3" names "1.2.3", so the comma has already been turned into
    // the point before the conversion fails.
    UseDecimalSeparator(".");
    EXPECT_TRUE(FailsWith<EConvertError>(
        [] { (void)ParseDecimal("abc", 10); }, "'abc' is not a valid floating point value"));
    EXPECT_TRUE(FailsWith<EConvertError>(
        [] { (void)ParseDecimal("1,2.3", 10); }, "'1.2.3' is not a valid floating point value"));
}

TEST_F(ArchiveTextTest, NormalizeNumbersDropsThousandsSeparatorsAndKeepsColumns)
{
    struct Case
    {
        const char *Name;
        const char *Separator;
        const char *Text;
        const char *Expected;
    } const cases[] = {
        {"thousands removed, blank put back in front", ",", " 1.234,56", "  1234,56"},
        {"lone decimal point becomes the comma", ",", "7.50", "7,50"},
        {"number at the start gets no blank back", ",", "1.234,56 kr", "1234,56 kr"},
        {"two thousands separators, two blanks", ",", "Summa 1.234.567,89 SEK", "Summa   1234567,89 SEK"},
        {"blanks go in front of the character ending the number", ",", "A1.234,56", " A1234,56"},
        {"several numbers each keep their columns", ",", "x 1.000,00 y 2.000,50", "x  1000,00 y  2000,50"},
        {"point as the program's separator", ".", " 1.234,56", "  1234.56"},
        {"separator not followed by a digit is text", ",", "Tel. 08-123", "Tel. 08-123"},
        {"separator before the first digit", ",", ".5", ",5"},
        {"no numbers", ",", "Faktura", "Faktura"},
        {"empty", ",", "", ""},
    };
    for (const Case &c : cases) {
        // Each case sets its own decimal separator, and UseDecimalSeparator sets the thousands
        // separator to the other sign. For " 1.234,56" with ",", the point is a thousands
        // separator and is dropped, and one blank goes in front so the text after the number keeps
        // its column: "  1234,56".
        UseDecimalSeparator(c.Separator);
        EXPECT_EQ(NormalizeNumbers(c.Text), c.Expected) << c.Name;
    }
}

TEST_F(ArchiveTextTest, CompactDateTimeDropsTheSeparatorsAndJoinsDateAndTimeWithAHyphen)
{
    struct Case
    {
        const char *Name;
        const char *ShortDate, *DateSeparator, *LongTime;
        TDateTime Value;
        const char *Expected;
    } const cases[] = {
        {"Swedish settings: eight digits, hyphen, six digits", "yyyy/mm/dd", "-", "hh:nn:ss",
            EncodeDate(2008, 5, 14) + EncodeTime(13, 45, 10, 0), "20080514-134510"},
        {"midnight is written without a time, so no hyphen joins one", "yyyy/mm/dd", "-", "hh:nn:ss",
            EncodeDate(2008, 5, 14), "20080514"},
        {"only the first blank becomes a hyphen", "m/d/yy", "/", "h:mm:ss AMPM",
            EncodeDate(2024, 4, 17) + EncodeTime(13, 5, 0, 0), "4/17/24-10500 pm"},
    };
    for (const Case &c : cases) {
        // These settings are overwritten case by case with no restore between cases; TearDown puts
        // the saved ones back once the test ends. In the last case only the first blank becomes
        // the hyphen, and the blank before "pm" stays.
        FormatSettings.ShortDateFormat = c.ShortDate;
        FormatSettings.DateSeparator = c.DateSeparator;
        FormatSettings.LongTimeFormat = c.LongTime;
        FormatSettings.TimeSeparator = ":";
        EXPECT_EQ(CompactDateTime(c.Value), c.Expected) << c.Name;
    }
}

} // namespace
} // namespace lumora
