/*
 * Checks the date, number and digit formatting routines and space collapsing under fixed
 * Swedish-style settings. These settings are comma decimals, a no-break space between thousands
 * and yyyy-mm-dd dates. The fixture writes them into the global FormatSettings before each test
 * and copies the saved value back afterwards. The tests therefore share that global state and rely
 * on running one after another.
 */
#include "platform/core/DateTime.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/Utilities.h"

#include "TextCases.h"

#include <gtest/gtest.h>

using namespace lumora;
using lumora::test::ExpectAll;
using lumora::test::TextCase;

namespace {

// The routines read the program's global settings; each test runs with Swedish ones and puts the
// previous settings back.
class Utilities : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The copy is taken before any change, so TearDown restores exactly what was in force
        // before the test.
        FSaved = FormatSettings;
        FormatSettings.DecimalSeparator = ",";
        // This is a no-break space, and the expected numbers below use it between groups of three
        // digits.
        FormatSettings.ThousandSeparator = "\u00a0";
        FormatSettings.DateSeparator = "-";
        FormatSettings.ShortDateFormat = "yyyy-mm-dd";
        FormatSettings.LongTimeFormat = "hh:nn:ss";
    }
    void TearDown() override { FormatSettings = FSaved; }

private:
    TFormatSettings FSaved;
};

} // namespace

TEST_F(Utilities, DateToCompact)
{
    // Under yyyy-mm-dd this date formats as 2024-01-31; dropping the dashes gives 20240131, and
    // dropping the century as well gives 240131.
    const TDateTime date = EncodeDate(2024, 1, 31);
    ExpectAll({
        {DateToCompact(8, date), "20240131", "eight digits without the separators"},
        {DateToCompact(6, date), "240131", "six digits drop the century"},
        {DateToCompact(8, date + EncodeTime(23, 59, 0, 0)), "20240131", "the time of day is left out"},
        {DateToCompact(8, ZeroDate), "0", "the zero date is 0"},
        {DateToCompact(8, EncodeDate(1, 1, 1)), "00010101", "a four-digit year keeps its zeros"},
    });
}

TEST_F(Utilities, DateToCompactKeepsOtherSeparators)
{
    // Under d/m/yyyy with a dot the date reads 31.1.2024, which has no dash to remove, so the
    // result is nine characters long even though 8 is asked for.
    FormatSettings.ShortDateFormat = "d/m/yyyy";
    FormatSettings.DateSeparator = ".";
    EXPECT_EQ(DateToCompact(8, EncodeDate(2024, 1, 31)), "31.1.2024") << "only '-' is removed";
}

TEST_F(Utilities, FormatNumber)
{
    // The arguments are length, decimals, mask, the zero-as-empty flag and the value. Without a
    // mask the text is right-aligned to length minus decimals: 12 and 2 give a width of 10, so "1
    // 234,50", which has 8 characters, gains two spaces. A text that is already wider, or a
    // negative width as with 2 and 4, is left unpadded.
    ExpectAll({
        {FormatNumber(4, 0, "0000", true, 7), "0007", "a mask pads with zeros"},
        {FormatNumber(4, 0, "0000", true, 0), "", "zero as empty"},
        {FormatNumber(4, 0, "0000", false, 0), "0", "zero without a mask of decimals is 0, not 0000"},
        {FormatNumber(4, 2, "0.00", true, 0), "0,00", "a mask with decimals shows zero"},
        {FormatNumber(4, 0, "", false, 0), "0", "zero without a mask"},
        {FormatNumber(7, 2, "", false, 1234.5), "1\u00a0234,50", "no mask: grouped, decimals of the length"},
        {FormatNumber(12, 2, "", false, 1234.5), "  1\u00a0234,50", "no mask: padded to length - decimals"},
        {FormatNumber(4, 0, "", false, -5.4), "  -5", "no mask, negative, no decimals"},
        {FormatNumber(2, 4, "", false, 1.5), "1,5000", "decimals beyond the length pad nothing"},
    });
}

TEST_F(Utilities, FormatDigits)
{
    // Only the digit characters of the text count, plus a minus that comes first once the text is
    // trimmed. They are read as a whole number, so "12,5" becomes 125 and the comma never acts as
    // a decimal separator.
    ExpectAll({
        {FormatDigits("a1b2", 4, 0, true, "0000"), "0012", "only the digits count"},
        {FormatDigits("0", 4, 0, true, "0000"), "", "zero as empty"},
        {FormatDigits("", 4, 0, false, "0000"), "0", "no digits read as zero"},
        {FormatDigits("  -12 ms", 4, 0, true, "0000"), "-0012", "a leading minus after trimming"},
        {FormatDigits("1-2", 4, 0, true, "0000"), "0012", "a minus inside is not a sign"},
        {FormatDigits("12,5", 4, 0, true, "0000"), "0125", "a decimal comma is dropped like any other"},
        {FormatDigits("1234", 6, 2, false, ""), "1\u00a0234,00", "no mask"},
    });
}

TEST(CollapseSpaces, TrimsAndJoinsRunsOfSpaces)
{
    // A tab breaks a run, so spaces on either side of a tab collapse separately, and a tab alone,
    // as in FROM\tT, is never touched.
    ExpectAll({
        {CollapseSpaces("  SELECT   *  FROM\tT  "), "SELECT * FROM\tT",
            "runs become one space, ends trimmed"},
        {CollapseSpaces("a\t\tb"), "a\t\tb", "only spaces collapse"},
        {CollapseSpaces("   "), "", "blank text"},
        {CollapseSpaces("a b"), "a b", "single spaces stay"},
    });
}
