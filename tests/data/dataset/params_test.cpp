// Parameter parsing of SQL text, literal substitution by type, and date/time reading by the settings.
#include "data/dataset/csDB.h"

#include "platform/core/FormatSettings.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using test::FailsWith;

// Puts back the program's settings after a test changed them.
class TSettingsGuard
{
public:
    // The global FormatSettings is copied at construction. The destructor puts it back at scope
    // end, even when an ASSERT leaves the test early.
    TSettingsGuard()
        : FSaved(FormatSettings)
    { }
    ~TSettingsGuard() { FormatSettings = FSaved; }

private:
    TFormatSettings FSaved;
};

// Names are collected in index order with duplicates kept, so a case can compare the exact
// sequence the parser produced.
std::vector<std::string> Names(const TParams &params)
{
    std::vector<std::string> names;
    for (int i = 0; i < params.Count(); ++i)
        names.push_back(params[i].Name);
    return names;
}

TEST(ParseSQLParams, ReplacesNamesByMarkersOutsideLiterals)
{
    struct TCase
    {
        const char *Fault;
        const char *Sql;
        const char *Parsed;
        std::vector<std::string> Names;
    };
    // Each case lists the input, the expected rewritten text and the names in order. Example:
    // "select 1::int, :P" gives "select 1:int, ?" with the single name P, because the doubled
    // colon collapses to one colon and starts no parameter.
    const TCase cases[] = {
        {"a plain name is not replaced", "select * from T where A = :A", "select * from T where A = ?",
            {"A"}},
        {"each occurrence must count, duplicates too", "A = :X or B = :X", "A = ? or B = ?", {"X", "X"}},
        {"a colon inside quotes must stay", "A = ':NOPE' and B = :B", "A = ':NOPE' and B = ?", {"B"}},
        {"double-quoted literal must stay", "\"a:b\" = :P", "\"a:b\" = ?", {"P"}},
        {"back-quoted literal must stay", "`x:y`, :P", "`x:y`, ?", {"P"}},
        {"a doubled colon is one colon", "select 1::int, :P", "select 1:int, ?", {"P"}},
        {"names end at a comma", "values (:A,:B)", "values (?,?)", {"A", "B"}},
        {"names end at a semicolon", ":A;", "?;", {"A"}},
        {"names end at a line break", ":A\r\n:B\nx", "?\r\n?\nx", {"A", "B"}},
        {"a plus sign is part of the name", "A = :X+1", "A = ?", {"X+1"}},
        {"an equals sign is part of the name", "(:X=1)", "(?)", {"X=1"}},
        {"a quoted name keeps its blank", "A = :\"my name\" and", "A = ? and", {"my name"}},
        {"a colon at the very end starts nothing", "A:", "A:", {}},
    };
    for (const TCase &c : cases) {
        // A fresh TParams is used for each case so that names from earlier cases do not
        // accumulate.
        TParams params;
        EXPECT_EQ(ParseSQLParams(c.Sql, params), c.Parsed) << c.Fault;
        EXPECT_EQ(Names(params), c.Names) << c.Fault;
    }
}

// A second SetSQL rebuilds the list by name. A value carries over to a name that matches
// regardless of case (B to b), a new name (C) starts NULL, and a name that vanished (A) can no
// longer be found.
TEST(ParseSQLParams, ChangingTheTextKeepsValuesOfNamesThatStay)
{
    TcsDataset query;
    query.SetSQL("select * from T where A = :A and B = :B");
    query.ParamByName("A").SetAsInteger(7);
    query.ParamByName("B").SetAsString("x");
    query.SetSQL("select * from T where b = :b or C = :C");
    // The statement ends with one blank after the rewritten text.
    EXPECT_EQ(query.Statement(), "select * from T where b = ? or C = ? ");
    ASSERT_EQ(query.Params().Count(), 2);
    EXPECT_EQ(query.Params()[0].AsString(), "x") << "the value of B must carry over to b";
    EXPECT_TRUE(query.Params()[1].IsNull());
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { query.ParamByName("A"); }, "Parameter 'A' not found"));
}

TEST(ParseSQLParams, WithoutParamCheckTheTextIsTheStatement)
{
    TcsDataset query;
    // With ParamCheck off the text is taken as written: neither the marker nor the literal is
    // touched, and no parameters are created.
    query.ParamCheck = false;
    query.SetSQL("select ':A', :B");
    EXPECT_EQ(query.Statement(), "select ':A', :B");
    EXPECT_EQ(query.Params().Count(), 0);
}

// Builds a list holding one parameter named P, lets the callback give it a type or a value, and
// returns the list by value.
TParams One(const std::function<void(TParam &)> &set)
{
    TParams params;
    set(params.Add("P"));
    return params;
}

TEST(SubstituteParams, WritesEveryLiteralForm)
{
    struct TCase
    {
        const char *Fault;
        std::function<void(TParam &)> Set;
        const char *Literal;
    };
    // A parameter with only a DataType and no value counts as NULL. Example for a memo: "a\r\nb'c"
    // becomes 'a', then 0x1A in place of the CR LF pair, then b''c' with the quote doubled.
    const TCase cases[] = {
        {"a NULL string must be the word null", [](TParam &p) { p.DataType = TFieldType::ftString; }, "null"},
        {"a NULL integer too", [](TParam &p) { p.DataType = TFieldType::ftInteger; }, "null"},
        {"a quote must be doubled", [](TParam &p) { p.SetAsString("O'Neil"); }, "'O''Neil'"},
        {"an empty string is two quotes", [](TParam &p) { p.SetAsString(""); }, "''"},
        {"true is 1", [](TParam &p) { p.SetAsBoolean(true); }, "1"},
        {"false is 0", [](TParam &p) { p.SetAsBoolean(false); }, "0"},
        {"integers are bare", [](TParam &p) { p.SetAsInteger(-42); }, "-42"},
        {"floats in general format", [](TParam &p) { p.SetAsFloat(2.5); }, "2.5"},
        {"currency like float", [](TParam &p) { p.SetAsCurrency(1234.75); }, "1234.75"},
        {"a date is year-month-day quoted", [](TParam &p) { p.SetAsDate(EncodeDate(2024, 3, 7)); },
            "'2024-03-07'"},
        {"a year below 1000 keeps four digits", [](TParam &p) { p.SetAsDate(EncodeDate(987, 1, 2)); },
            "'0987-01-02'"},
        {"a date-time adds the time without milliseconds",
            [](TParam &p) { p.SetAsDateTime(EncodeDate(2001, 12, 31) + EncodeTime(8, 5, 9, 500)); },
            "'2001-12-31 08:05:09'"},
        {"blob bytes as capital hex", [](TParam &p) { p.SetAsBlob(std::string("\x01\xAB", 2)); }, "0x01AB"},
        {"an empty blob is 0x", [](TParam &p) { p.SetAsBlob(""); }, "0x"},
        {"a memo line break becomes 0x1A", [](TParam &p) { p.SetAsMemo("a\r\nb'c"); },
            "'a\x1A"
            "b''c'"},
        {"a memo ends at its first 0x00", [](TParam &p) { p.SetAsMemo(std::string("ab\0cd", 5)); }, "'ab'"},
    };
    for (const TCase &c : cases) {
        const TParams params = One(c.Set);
        // Substitution appends one blank after the output, so each expected literal is followed by
        // " ".
        EXPECT_EQ(
            TcsCustomSQLDriver::SubstituteParams("A = ?", &params), std::string("A = ") + c.Literal + " ")
            << c.Fault;
    }
}

TEST(SubstituteParams, FloatsKeepAFullStopUnderACommaLocale)
{
    TSettingsGuard guard;
    // With a comma as decimal separator and a blank as thousand separator, the literal must still
    // read 1234567.125, with a full stop and no grouping.
    FormatSettings.DecimalSeparator = ",";
    FormatSettings.ThousandSeparator = " ";
    const TParams params = One([](TParam &p) { p.SetAsFloat(1234567.125); });
    EXPECT_EQ(TcsCustomSQLDriver::SubstituteParams("?", &params), "1234567.125 ");
    // The settings must not change during substitution, not even for a moment that a test could
    // observe afterwards.
    EXPECT_EQ(FormatSettings.DecimalSeparator, ",") << "the program's settings must be left alone";
}

TEST(SubstituteParams, TimeUsesTheLongTimeFormat)
{
    TSettingsGuard guard;
    // Unlike dates, times follow the settings: with "hh.nn.ss", 13:04:05 is written as '13.04.05'.
    FormatSettings.LongTimeFormat = "hh.nn.ss";
    const TParams params = One([](TParam &p) { p.SetAsTime(EncodeTime(13, 4, 5, 0)); });
    EXPECT_EQ(TcsCustomSQLDriver::SubstituteParams("?", &params), "'13.04.05' ");
}

TEST(SubstituteParams, MarkersAndTheirEdges)
{
    TParams two;
    two.Add("A").SetAsInteger(1);
    two.Add("B").SetAsString("?");
    EXPECT_EQ(TcsCustomSQLDriver::SubstituteParams("A = ? and B ?? ?", &two), "A = 1 and B ? '?' ")
        << "a doubled marker is one literal ? and takes no parameter";
    // Unlike ParseSQLParams, substitution does not skip quoted literals, so the ? inside the
    // quotes takes A's value.
    EXPECT_EQ(TcsCustomSQLDriver::SubstituteParams("x = '?'", &two), "x = '1' ")
        << "markers inside literals are replaced too";
    TParams none;
    // An empty list and a null pointer both return the text as given, without the trailing blank.
    EXPECT_EQ(TcsCustomSQLDriver::SubstituteParams("A = ?", &none), "A = ?") << "no parameters: unchanged";
    EXPECT_EQ(TcsCustomSQLDriver::SubstituteParams("A = ?", nullptr), "A = ?");
    // A third marker with only two parameters reaches index 2 and raises EListError.
    EXPECT_TRUE(FailsWith<EListError>(
        [&] { TcsCustomSQLDriver::SubstituteParams("? ? ?", &two); }, "List index out of bounds (2)"));
}

TEST(DateText, ReadsByTheSettingsOrderAndSeparators)
{
    TFormatSettings iso;
    iso.ShortDateFormat = "yyyy-mm-dd";
    iso.DateSeparator = "-";
    iso.TimeSeparator = ":";
    // The default-constructed settings are taken here as month/day/two-digit-year, as the comment
    // says.
    TFormatSettings us; // m/d/yy
    struct TCase
    {
        const char *Fault;
        const TFormatSettings &Settings;
        const char *Text;
        bool Ok;
        int Year, Month, Day, Hour, Min, Sec, Msec;
    };
    // The two-digit year pivot sits between 49 and 50: 50 gives 1950 and 49 gives 2049. "PM" adds
    // twelve hours, and a lowercase "am" is accepted as well.
    const TCase cases[] = {
        {"ISO date", iso, "2024-02-29", true, 2024, 2, 29, 0, 0, 0, 0},
        {"ISO date-time", iso, "2024-02-29 23:59:58", true, 2024, 2, 29, 23, 59, 58, 0},
        {"milliseconds", iso, "2000-01-01 01:02:03.45", true, 2000, 1, 1, 1, 2, 3, 450},
        {"month first", us, "12/31/1999", true, 1999, 12, 31, 0, 0, 0, 0},
        {"two-digit year after 49 is 19xx", us, "1/2/50", true, 1950, 1, 2, 0, 0, 0, 0},
        {"two-digit year below 50 is 20xx", us, "1/2/49", true, 2049, 1, 2, 0, 0, 0, 0},
        {"PM adds twelve hours", us, "1/2/2003 1:30 PM", true, 2003, 1, 2, 13, 30, 0, 0},
        {"12 AM is midnight", us, "1/2/2003 12:00:00 am", true, 2003, 1, 2, 0, 0, 0, 0},
        {"a wrong separator is no date", us, "2024-02-29", false, 0, 0, 0, 0, 0, 0, 0},
        {"no 30 February", iso, "2024-02-30", false, 0, 0, 0, 0, 0, 0, 0},
        {"trailing text", iso, "2024-02-01x", false, 0, 0, 0, 0, 0, 0, 0},
        {"hour 25", iso, "2024-02-01 25:00:00", false, 0, 0, 0, 0, 0, 0, 0},
        {"empty", iso, "", false, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const TCase &c : cases) {
        // On failure value keeps no decoded meaning, so cases that expect failure skip decoding.
        TDateTime value = 0;
        ASSERT_EQ(TryTextToDateTime(c.Text, value, c.Settings), c.Ok) << c.Fault;
        if (!c.Ok)
            continue;
        int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, z = 0;
        DecodeDate(value, y, m, d);
        DecodeTime(value, h, n, s, z);
        EXPECT_EQ((std::vector<int> {y, m, d, h, n, s, z}),
            (std::vector<int> {c.Year, c.Month, c.Day, c.Hour, c.Min, c.Sec, c.Msec}))
            << c.Fault;
    }
    TDateTime time = 0;
    ASSERT_TRUE(TryTextToTime("07:08:09", time, iso));
    // The Time part of the timestamp counts milliseconds since midnight: 7:08:09 is (7*60+8)*60+9
    // = 25689 seconds, that is 25689000.
    EXPECT_EQ(DateTimeToTimeStamp(time).Time, ((7 * 60 + 8) * 60 + 9) * 1000);
}

} // namespace
} // namespace lumora
