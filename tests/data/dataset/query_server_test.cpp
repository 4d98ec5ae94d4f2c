// TcsDatabase, the socket driver and TcsQuery against the real gateway server over loopback, on each
// backend of the test table (a SQLite archive and a PostgreSQL database) built for the tests.
#include "data/dataset/csBlobStream.h"
#include "data/dataset/csDatabase.h"
#include "data/dataset/csTables.h"

#include "platform/core/AppServices.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/StrUtils.h"
#include "tests/support/BackendGateway.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

#include <asio.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>

namespace lumora {
namespace {

using test::FailsWith;
using test::TBackend;
using test::TServerProcess;

// KUND gets IDs 1 through this count. Tests depend on it holding more than the 300 rows they walk
// through.
constexpr int KundRows = 450;

// Every byte value, more bytes than SQLite reports as a BLOB column's size, and trailing blanks.
std::string BinaryValue()
{
    // Bytes 0 to 255 cycle over 600 positions and are followed by a 0x00 and two blanks, 603 bytes
    // in all.
    std::string bytes;
    for (int i = 0; i < 600; ++i)
        bytes += static_cast<char>(i % 256);
    return bytes + std::string("\0  ", 3);
}

// Counts the "clear" requests the driver sends, so that a test sees when a result set is given up.
class TCountingDriver : public TcsSocketDriver
{
public:
    // Counted before delegating, so a clear whose base call throws is still counted.
    int Clears = 0;
    void ClearClient(TODBCClient &client) override
    {
        ++Clears;
        TcsSocketDriver::ClearClient(client);
    }
};

class QueryServerTest : public ::testing::TestWithParam<TBackend>
{
protected:
    // The gateways are static and shared by every test of the suite, so each backend's server and
    // archive are built once and cleared only after the last test.
    static void TearDownTestSuite() { Gateways.Clear(); }

    // Builds the test tables on the backend. binary() keeps SQLite's own type name and otherwise
    // asks the backend for its binary type.
    static void BuildArchive(test::TBackendGateway &gateway)
    {
        test::TBackendDatabase &db = gateway.Database();
        const TBackend backend = gateway.Backend();
        const auto binary = [backend](const char *sqliteType) {
            return backend == TBackend::SQLite ? std::string(sqliteType) : test::BinaryType(backend);
        };
        db.Execute("create table KUND (ID integer primary key, NAMN varchar(40), SALDO double precision)");
        db.Execute(
            "insert into KUND with recursive N(I) as (select 1 union all select I + 1 from N where I < "
            + IntToStr(KundRows) + ") select I, 'Kund ' || I, I / 4.0 from N");
        db.Execute("create index KUND_NAMN on KUND (NAMN)");
        db.Execute(
            "create table ORDERS (ORDERID integer primary key, KUNDID integer, BELOPP double precision)");
        db.Execute(
            "insert into ORDERS values (1, 1, 10.5), (2, 1, 20), (3, 2, 7), (4, 3, 1), (5, 3, 2), (6, 3, 3)");
        db.Execute("create table TYPES (ID integer primary key, S varchar(8), SHORT varchar(5), N smallint, "
                   "B bigint, F double precision, D date, T time, DT timestamp, M text, BL "
            + binary("longvarbinary") + ", BY " + binary("varbinary(6)") + ", OK boolean)");
        // Only SQLite keeps a value longer than its column; a server database refuses it.
        const std::string shortValue = backend == TBackend::SQLite ? "abcdefgh" : "abcde";
        // Row 1 fills every column. M carries 0x1A between its lines, which
        // DecodesEachTypeIntoTheRecord expects back as CR LF. BY ends in blanks followed by a
        // 0x00.
        db.Execute("insert into TYPES values (1, 'ab  ', '" + shortValue
            + "', -7, 9000000000, 2.5, '2024-02-29', '13:14:15', '2024-02-29 23:59:58', 'line1\x1Aline2', "
            + test::BinaryLiteral(backend, std::string("\x01\xAB\x00\xFF", 4)) + ", "
            + test::BinaryLiteral(backend, std::string("ab  \0", 5)) + ", true)");
        // Row 2 sets only ID, so every other column is NULL.
        db.Execute("insert into TYPES (ID) values (2)");
        db.Execute("create table LOG (ID integer, TEXT varchar(20))");
        db.Execute("create table ORT (ID integer primary key, NAMN varchar(20))");
        db.Execute("insert into ORT values (1, 'Malmö'), (2, 'ÖREBRO'), (3, 'Åmål')");
        db.Execute("create table BINS (ID integer primary key, DATA " + test::BinaryType(backend) + ")");
        db.Execute("insert into BINS values (1, " + test::BinaryLiteral(backend, BinaryValue()) + ")");
    }

    void SetUp() override
    {
        // The server is started, or reused, for the backend with this configuration text. Its
        // custom data carries the Title that CatalogueAndCustomDataComeFromTheGateway reads.
        Gateway = &Gateways.For(GetParam(), ODBCSERVER_EXECUTABLE, BuildArchive, "MaxConnections=40\r\n",
            [](const std::string &) { return "[CustomData]\r\nTitle=Test archive\r\n"; });
        // The settings are saved and set to ISO dates so that date columns from the server can be
        // read. TearDown restores them.
        SavedSettings = FormatSettings;
        FormatSettings.ShortDateFormat = "yyyy-mm-dd";
        FormatSettings.DateSeparator = "-";
        FormatSettings.TimeSeparator = ":";
        // Database keeps the address of the fixture's Driver. Driver is declared before Database,
        // so it is destroyed after it.
        Database = MakeDatabase(Driver);
    }

    void TearDown() override
    {
        // The database goes before the settings are restored, so its teardown still runs under the
        // test's settings.
        Database.reset();
        FormatSettings = SavedSettings;
    }

    // A database on the test server with a counting driver; named "TESTDB" (or with a number appended).
    std::unique_ptr<TcsCustomDatabase> MakeDatabase(TCountingDriver &driver, int poolSize = 5)
    {
        // The caller's driver must outlive the returned database, because SetDriver stores its
        // address. Queries reach the database by the name it reports through DataBaseName().
        auto database = std::make_unique<TcsCustomDatabase>();
        database->LoginPrompt = false;
        database->Params().SetValue("Server", Server().Address());
        database->Params().SetValue("DBQ", "LUMORA");
        database->SetConnectionPoolSize(poolSize);
        driver.Port = Server().Port();
        driver.Timeout = 5;
        database->SetDriver(&driver);
        database->SetName("TESTDB");
        return database;
    }

    // The query is bound to the fixture database by name and owned by the caller. The text is set
    // but not opened.
    std::unique_ptr<TcsQuery> Query(const std::string &sql)
    {
        auto query = std::make_unique<TcsQuery>();
        query->SetDataBaseName(Database->DataBaseName());
        query->SetSQL(sql);
        return query;
    }

    // Both forward to the gateway that SetUp chose for the current backend.
    const TServerProcess &Server() const { return Gateway->Server(); }
    const std::string &Folder() const { return Gateway->Folder(); }

    static inline test::TBackendGateways Gateways;
    test::TBackendGateway *Gateway = nullptr;
    TFormatSettings SavedSettings;
    TCountingDriver Driver;
    std::unique_ptr<TcsCustomDatabase> Database;
};

// Rows are cached one at a time as the cursor moves, so RecordCount equals the rows visited so
// far, for example 250 at the 250th row. FieldByName ignores case ("namn").
TEST_P(QueryServerTest, ReadsEveryRowByNameAndCountsOnlyWhatIsCached)
{
    auto query = Query("select ID, NAMN, SALDO from KUND order by ID");
    query->Open();
    EXPECT_EQ(query->RecordCount(), 1) << "opening fetches only the first row";
    EXPECT_FALSE(query->Eof());
    int n = 0;
    while (!query->Eof()) {
        ++n;
        ASSERT_EQ(query->FieldByName("ID").AsInteger(), n);
        ASSERT_EQ(query->FieldByName("namn").AsString(), "Kund " + IntToStr(n));
        ASSERT_EQ(query->FieldByName("SALDO").AsFloat(), n / 4.0);
        if (n == 250) {
            EXPECT_EQ(query->RecordCount(), 250) << "the count grows with navigation, not by blocks";
        }
        query->Next();
    }
    EXPECT_EQ(n, KundRows);
    EXPECT_EQ(query->RecordCount(), KundRows);
    EXPECT_TRUE(query->IsSequenced());
    // An unknown field name raises EDatabaseError rather than returning a null field.
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { query->FieldByName("NOPE"); }, "Field 'NOPE' not found"));
}

// Last fetches every remaining row and leaves Eof set. RecNo is 1-based, so the last row is 450
// and SetRecNo(10) lands on ID 10.
TEST_P(QueryServerTest, LastFetchesTheRestAndPriorWalksBack)
{
    auto query = Query("select ID from KUND order by ID");
    query->Open();
    query->Last();
    EXPECT_TRUE(query->Eof());
    EXPECT_EQ(query->RecordCount(), KundRows);
    EXPECT_EQ(query->FieldByName("ID").AsInteger(), KundRows);
    EXPECT_EQ(query->RecNo(), KundRows);
    query->Prior();
    EXPECT_EQ(query->FieldByName("ID").AsInteger(), KundRows - 1);
    query->SetRecNo(10);
    EXPECT_EQ(query->FieldByName("ID").AsInteger(), 10);
    query->First();
    EXPECT_TRUE(query->Bof());
    EXPECT_EQ(query->FieldByName("ID").AsInteger(), 1);
}

// An empty result is at Bof and Eof at the same time. Its fields still exist, by count too, and
// read as NULL.
TEST_P(QueryServerTest, AnEmptyResultIsAtItsEndAtOnce)
{
    auto query = Query("select ID, NAMN from KUND where ID < 0");
    query->Open();
    EXPECT_EQ(query->RecordCount(), 0);
    EXPECT_TRUE(query->Eof());
    EXPECT_TRUE(query->Bof());
    EXPECT_TRUE(query->FieldByName("NAMN").IsNull());
    EXPECT_EQ(query->FieldCount(), 2);
}

// The third column repeats ID and is renamed ID2, so both columns stay reachable by name.
TEST_P(QueryServerTest, ASecondColumnOfTheSameNameGetsItsPosition)
{
    auto query = Query("select ID, NAMN, ID from KUND where ID = 3");
    query->Open();
    ASSERT_EQ(query->FieldCount(), 3);
    EXPECT_EQ(query->Fields(2).FieldName(), "ID2");
    EXPECT_EQ(query->FieldByName("ID2").AsInteger(), 3);
}

// Origin gives the alias K as the table name KUND. A computed column has an empty origin.
TEST_P(QueryServerTest, FieldNamesAndOriginsReadAsTheStatementWroteThem)
{
    auto query = Query("select K.ID, NAMN, count(*) as ANTAL from KUND K group by K.ID, NAMN");
    query->Open();
    const struct
    {
        const char *Name;
        const char *Origin;
    } fields[] = {{"ID", "KUND.ID"}, {"NAMN", "KUND.NAMN"}, {"ANTAL", ""}};
    ASSERT_EQ(query->FieldCount(), static_cast<int>(std::size(fields)));
    for (int i = 0; i < query->FieldCount(); ++i) {
        EXPECT_EQ(query->Fields(i).FieldName(), fields[i].Name) << "names as a DB2 archive reports them";
        EXPECT_EQ(query->Fields(i).Origin(), fields[i].Origin) << fields[i].Name;
    }
}

TEST_P(QueryServerTest, DecodesEachTypeIntoTheRecord)
{
    auto query = Query("select * from TYPES order by ID");
    query->Open();
    struct TCase
    {
        const char *Field;
        TFieldType Type;
        std::string Text;
    };
    // SHORT is varchar(5): SQLite keeps the eight characters stored, and the field cuts them to
    // its size of 5.
    const TCase cases[] = {
        {"S", TFieldType::ftString, "ab  "}, // trailing blanks stay without TrimAllStrings
        {"SHORT", TFieldType::ftString, "abcde"}, // a value longer than the size is cut to the size
        {"N", TFieldType::ftSmallint, "-7"},
        {"B", TFieldType::ftLargeint, "9000000000"},
        {"F", TFieldType::ftFloat, "2.5"},
        {"D", TFieldType::ftDate, "2024-02-29"},
        {"M", TFieldType::ftMemo, "line1\r\nline2"}, // 0x1A arrives as a line break
        {"BL", TFieldType::ftBlob, std::string("\x01\xAB\x00\xFF", 4)},
        // Binary columns travel as hexadecimal: the 0x00 and the blanks before it stay.
        {"BY", TFieldType::ftBlob, std::string("ab  \0", 5)},
    };
    for (const TCase &c : cases) {
        const TField &field = query->FieldByName(c.Field);
        EXPECT_EQ(field.DataType(), c.Type) << c.Field;
        EXPECT_EQ(field.AsString(), c.Text) << c.Field;
    }
    // The size comes from the column definition, not from the longer value SQLite returned.
    EXPECT_EQ(query->FieldByName("SHORT").Size(), 5);
    EXPECT_EQ(query->FieldByName("OK").DataType(), TFieldType::ftBoolean);
    EXPECT_TRUE(query->FieldByName("OK").AsBoolean());
    const TDateTime stamp = query->FieldByName("DT").AsDateTime();
    EXPECT_EQ(stamp, EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 58, 0));
    EXPECT_EQ(query->FieldByName("T").AsDateTime(), EncodeTime(13, 14, 15, 0));
    query->Next();
    // In row 2 each listed column must be NULL.
    for (const TCase &c : cases)
        EXPECT_TRUE(query->FieldByName(c.Field).IsNull()) << c.Field << " must be NULL in row 2";

    auto trimmed = Query("select S from TYPES where ID = 1");
    // TrimAllStrings is set before Open and removes the trailing blanks of "ab  ".
    trimmed->QueryOptions.TrimAllStrings = true;
    trimmed->Open();
    EXPECT_EQ(trimmed->FieldByName("S").AsString(), "ab");
}

TEST_P(QueryServerTest, ADateTheSettingsCannotReadIsNullWithoutError)
{
    // Settings of m/d/yy cannot read the server's "2024-02-29", so D becomes NULL while the other
    // columns of the row still decode.
    FormatSettings.ShortDateFormat = "m/d/yy";
    FormatSettings.DateSeparator = "/";
    auto query = Query("select D, N from TYPES where ID = 1");
    query->Open();
    EXPECT_TRUE(query->FieldByName("D").IsNull());
    EXPECT_EQ(query->FieldByName("N").AsInteger(), -7);
}

TEST_P(QueryServerTest, ParametersAreSubstitutedAndTraced)
{
    std::vector<std::string> trace;
    // Each statement sent to the server is appended, so the count of entries shows how many
    // statements ran.
    Database->OnTraceSQL = [&](const std::string &text) {
        trace.push_back(text);
    };
    auto query = Query("select NAMN from KUND where ID = :ID and NAMN <> ':x'");
    query->ParamByName("ID").SetAsInteger(42);
    query->Open();
    EXPECT_EQ(query->FieldByName("NAMN").AsString(), "Kund 42");
    ASSERT_EQ(trace.size(), 1u);
    // The trace entry is the elapsed milliseconds, " ms |", a tab, then the statement with its
    // markers and the trailing blank, not the substituted 42.
    EXPECT_TRUE(std::regex_match(
        trace[0], std::regex("[0-9]+ ms \\|\tselect NAMN from KUND where ID = \\? and NAMN <> ':x' ")))
        << "the trace must hold the statement as written, markers included: " << trace[0];

    auto broken = Query("select * from NO_SUCH_TABLE");
    // The failing statement raises EODBCError, leaves the query inactive, and still adds a trace
    // entry.
    EXPECT_THROW(broken->Open(), EODBCError);
    EXPECT_FALSE(broken->Active());
    ASSERT_EQ(trace.size(), 2u) << "a failed statement is traced too";
    EXPECT_TRUE(trace[1].ends_with(" ms |\tselect * from NO_SUCH_TABLE ")) << trace[1];
}

TEST_P(QueryServerTest, ExecSQLRunsInsideTheTransactionOnTheDriversConnection)
{
    // The quote in "it's" is doubled by substitution, so the value comes back unchanged.
    auto insert = Query("insert into LOG (TEXT) values (:T)");
    insert->ParamByName("T").SetAsString("it's");
    Database->Open();
    Database->StartTransaction();
    // ExecSQL runs inside the database's transaction, and the rollback that follows must undo its
    // one row.
    insert->ExecSQL();
    EXPECT_EQ(insert->RowsAffected(), 1);
    Database->Rollback();
    auto count = Query("select count(*) as C from LOG");
    count->Open();
    EXPECT_EQ(count->FieldByName("C").AsInteger(), 0) << "the rollback must undo the insert";

    Database->StartTransaction();
    insert->ExecSQL();
    Database->Commit();
    // The count query has to be closed and opened again to run the count anew after the commit.
    count->Close();
    count->Open();
    EXPECT_EQ(count->FieldByName("C").AsInteger(), 1);
    auto text = Query("select TEXT from LOG");
    text->Open();
    EXPECT_EQ(text->FieldByName("TEXT").AsString(), "it's");
    auto wipe = Query("delete from LOG");
    wipe->ExecSQL();
    EXPECT_EQ(wipe->RowsAffected(), 1);
    // After Commit no transaction is open, so calling the driver's Transaction with 1 raises
    // EODBCError.
    EXPECT_TRUE(FailsWith<EODBCError>([&] { Driver.Transaction(1); }, "No transaction active."));
}

TEST_P(QueryServerTest, APreparedQueryRunsWithItsParameterValues)
{
    auto query = Query("select NAMN from KUND where ID = :ID");
    // Prepare comes before the value is set, and the value set afterwards is the one used at Open.
    query->Prepare();
    EXPECT_TRUE(query->Prepared());
    query->ParamByName("ID").SetAsInteger(17);
    query->Open();
    EXPECT_EQ(query->FieldByName("NAMN").AsString(), "Kund 17");
    query->SetSQL("select 1");
    EXPECT_FALSE(query->Prepared()) << "changing the text unprepares";
}

TEST_P(QueryServerTest, CacheToDiskLeavesNoTemporaryFileBehind)
{
    // TMPDIR is pointed at a folder under the archive so that the cache files can be listed. The
    // old value, or its absence, is put back at the end.
    const std::string temp = Folder() + "/tmp";
    std::filesystem::create_directory(temp);
    const char *saved = std::getenv("TMPDIR");
    const std::string savedValue = saved ? saved : "";
    ::setenv("TMPDIR", temp.c_str(), 1);
    {
        auto query = Query("select ID, NAMN from TYPES, KUND where KUND.ID < 10");
        // The second text replaces the first before Open. 30 customers times 2 TYPES rows gives 60
        // rows.
        query->SetSQL("select K.ID, T.M from KUND K, TYPES T where K.ID <= 30 order by K.ID, T.ID");
        query->ExecuteOptions.eoCacheToDisk = true;
        query->Open();
        query->Last();
        EXPECT_EQ(query->RecordCount(), 60);
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(temp))
            names.push_back(entry.path().filename().string().substr(0, 3));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string> {"SQB", "SQL"}));
        query->First();
        EXPECT_EQ(query->FieldByName("M").AsString(), "line1\r\nline2") << "blob read back from its file";
        query->Close();
        EXPECT_TRUE(std::filesystem::is_empty(temp)) << "closing must delete both files";
        // The query is opened again and then destroyed while open at scope end, which the next
        // check covers.
        query->Open();
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp)) << "destroying an open query must delete both files";
    if (saved)
        ::setenv("TMPDIR", savedValue.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST_P(QueryServerTest, BookmarksSurviveTheCacheGrowing)
{
    auto query = Query("select ID from KUND order by ID");
    query->Open();
    const TcsDataset::TBookmark first = query->GetBookmark();
    // 299 steps from the first row reach ID 300, well past the rows cached when the bookmark was
    // taken.
    for (int i = 0; i < 299; ++i)
        query->Next();
    EXPECT_EQ(query->FieldByName("ID").AsInteger(), 300);
    const TcsDataset::TBookmark at300 = query->GetBookmark();
    query->GotoBookmark(first);
    EXPECT_EQ(query->FieldByName("ID").AsInteger(), 1);
    // CompareBookmarks gives 1 when its first bookmark lies after the second.
    EXPECT_EQ(TcsDataset::CompareBookmarks(at300, first), 1);
    EXPECT_TRUE(query->BookmarkValid(at300));
    query->GotoBookmark(at300);
    EXPECT_EQ(query->FieldByName("ID").AsInteger(), 300);

    // Deleting from the cache only, then going to the deleted record's bookmark.
    query->QueryOptions.LocalEdit = true;
    // With LocalEdit, Delete removes the current record (ID 300) from the cache only, without any
    // statement to the server.
    query->Delete();
    EXPECT_FALSE(query->AllFetched());
    // The search for a deleted bookmark fetches every remaining row before it fails, which leaves
    // 449 rows cached.
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { query->GotoBookmark(at300); }, "Bookmark not found."));
    EXPECT_TRUE(query->AllFetched()) << "the search must have fetched every remaining row first";
    EXPECT_EQ(query->RecordCount(), KundRows - 1);
}

TEST_P(QueryServerTest, LocateAndLookupSearchTheCacheAndBeyond)
{
    auto query = Query("select ID, NAMN from KUND order by ID");
    query->Open();
    // The first option is case-insensitivity and the second a partial match. "kUnD 44" matches ID
    // 44 first, before 440 to 449.
    EXPECT_TRUE(query->Locate("NAMN", {std::string("kUnD 44")}, {true, true}));
    EXPECT_EQ(query->FieldByName("ID").AsInteger(), 44) << "partial, case-insensitive, first match";
    EXPECT_FALSE(query->Locate("NAMN", {std::string("kund 44")}, {false, true})) << "case must count";
    // "Kund 449" lies beyond the rows cached so far, so Locate fetches further.
    EXPECT_TRUE(query->Locate("NAMN", {std::string("Kund 449")}, {}));
    EXPECT_EQ(query->FieldByName("ID").AsInteger(), 449) << "the search must fetch beyond the cache";
    EXPECT_TRUE(query->Locate("ID", {std::int64_t {7}}, {}));
    EXPECT_EQ(query->FieldByName("NAMN").AsString(), "Kund 7");
    // A monostate key is NULL. It finds nothing and leaves the cursor on ID 7.
    EXPECT_FALSE(query->Locate("ID", {std::monostate {}}, {})) << "a NULL key finds nothing";
    EXPECT_EQ(query->FieldByName("ID").AsInteger(), 7);
    // Field names are separated by ';' with one key per field. No single row has both ID 8 and
    // "Kund 9".
    EXPECT_FALSE(query->Locate("ID;NAMN", {std::int64_t {8}, std::string("Kund 9")}, {}));

    // Lookup returns one optional value per result field, or no value at all when the key is
    // missing, and never moves the cursor.
    const auto found = query->Lookup("ID", {std::int64_t {12}}, "NAMN");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ((*found)[0], std::optional<std::string>("Kund 12"));
    EXPECT_EQ(query->FieldByName("ID").AsInteger(), 7) << "Lookup must not move the cursor";
    EXPECT_FALSE(query->Lookup("ID", {std::int64_t {-1}}, "NAMN").has_value());
}

TEST_P(QueryServerTest, LocateWithoutRegardToCaseFoldsEveryLetterOfTheCodePage)
{
    auto query = Query("select ID, NAMN from ORT order by ID");
    query->Open();
    const struct
    {
        std::string key; // Windows-1252, as the archive's text arrives
        bool partial;
        int found; // 0: no match
        const char *why;
    } cases[] = {
        {"\xf6rebro", false, 2, "ö finds Ö"},
        {"MALM\xd6", false, 1, "Ö finds ö"},
        {"\xe5M", true, 3, "a partial key compares the first characters: å finds Å"},
        {"malmo", false, 0, "o is not ö"},
        {"\xf6rebr", false, 0, "without the partial option the whole value counts"},
    };
    for (const auto &c : cases) {
        // Each case starts from the first record, so a failed case leaves nothing for the next
        // one.
        query->First();
        EXPECT_EQ(query->Locate("NAMN", {c.key}, {true, c.partial}), c.found != 0) << c.why;
        if (c.found != 0) {
            EXPECT_EQ(query->FieldByName("ID").AsInteger(), c.found) << c.why;
        }
    }
    EXPECT_FALSE(query->Locate("NAMN", {std::string("\xf6rebro")}, {false, false}))
        << "case counts unless told";
}

TEST_P(QueryServerTest, ZeroBytesAndTrailingBlanksOfABlobColumnArriveUnchanged)
{
    auto query = Query("select DATA from BINS where ID = 1");
    query->Open();
    const TField &data = query->FieldByName("DATA");
    EXPECT_EQ(data.DataType(), TFieldType::ftBlob);
    const std::string value = data.AsString();
    // Both sides hold 603 bytes, so the sizes match.
    EXPECT_EQ(value.size(), BinaryValue().size());
    // The values are compared with == so that a failure prints only the message, not 603 bytes
    // twice.
    EXPECT_TRUE(value == BinaryValue()) << "the value came back altered";
}

// Traced: before the edit, order 3 has KUNDID 2, BELOPP 7 and 'Kund 2', so OLD_ finds order 3. The
// unposted edit gives 3, 1 and 'Kund 3', which is order 4.
TEST_P(QueryServerTest, OldParametersOfADetailCarryTheMastersValuesFromBeforeItsEdit)
{
    auto master = Query("select O.KUNDID, O.BELOPP, K.NAMN from ORDERS O join KUND K on K.ID = O.KUNDID "
                        "where O.ORDERID = 3");
    master->QueryOptions.LocalEdit = true;
    const std::string match = "select O.ORDERID from ORDERS O join KUND K on K.ID = O.KUNDID where ";
    auto before = Query(match + "O.KUNDID = :OLD_KUNDID and O.BELOPP = :OLD_BELOPP and K.NAMN = :OLD_NAMN");
    auto after = Query(match + "O.KUNDID = :KUNDID and O.BELOPP = :BELOPP and K.NAMN = :NAMN");
    before->SetDataSource(master.get());
    after->SetDataSource(master.get());
    master->Open();
    master->Edit();
    master->FieldByName("KUNDID").SetAsInteger(3);
    master->FieldByName("BELOPP").SetAsFloat(1);
    master->FieldByName("NAMN").SetAsString("Kund 3");
    before->Open();
    after->Open();
    ASSERT_FALSE(before->IsEmpty()) << "no row matched the values from before the edit";
    EXPECT_EQ(before->FieldByName("ORDERID").AsInteger(), 3) << "OLD_ takes the value from before the edit";
    ASSERT_FALSE(after->IsEmpty());
    EXPECT_EQ(after->FieldByName("ORDERID").AsInteger(), 4) << "the other names take the edited values";
    // Opening the details reads the master's values without posting or cancelling its edit.
    EXPECT_EQ(master->State(), TDataSetState::dsEdit);
    EXPECT_EQ(master->FieldByName("NAMN").AsString(), "Kund 3") << "reading the old values leaves the edit";
}

TEST_P(QueryServerTest, AFilterSkipsRejectedRecordsButTheyStayCached)
{
    auto query = Query("select ID from KUND where ID <= 10 order by ID");
    query->Filtered = true;
    // The filter runs in dsFilter state and accepts multiples of 3.
    query->OnFilterRecord = [](TcsDataset &dataset, bool &accept) {
        EXPECT_EQ(dataset.State(), TDataSetState::dsFilter);
        accept = dataset.FieldByName("ID").AsInteger() % 3 == 0;
    };
    query->Open();
    std::vector<int> seen;
    for (; !query->Eof(); query->Next())
        seen.push_back(query->FieldByName("ID").AsInteger());
    EXPECT_EQ(seen, (std::vector<int> {3, 6, 9}));
    // Rejected records stay cached, so RecordCount counts all 10 rows while navigation sees only
    // 3, 6 and 9.
    EXPECT_EQ(query->RecordCount(), 10);
    EXPECT_TRUE(query->Locate("ID", {std::int64_t {6}}, {}));
    EXPECT_FALSE(query->Locate("ID", {std::int64_t {5}}, {})) << "Locate must not land on a rejected record";
}

TEST_P(QueryServerTest, AppendAddsARecordWithTheNextNumberAndCancelReturns)
{
    auto query = Query("select ID, NAMN from KUND where ID <= 3 order by ID");
    query->QueryOptions.LocalEdit = true;
    query->Open();
    // Append fetches every row first, so all three are cached, and the new record starts with NULL
    // fields.
    query->Append();
    EXPECT_EQ(query->RecordCount(), 3) << "appending fetches every row first";
    EXPECT_TRUE(query->FieldByName("ID").IsNull());
    query->Cancel();
    EXPECT_EQ(query->FieldByName("ID").AsInteger(), 1) << "cancel goes back to the record before";
    query->Append();
    query->FieldByName("ID").SetAsInteger(1000);
    query->FieldByName("NAMN").SetAsString("Ny");
    // The posted record becomes the fourth, with RecNo 4 and bookmark 4.
    query->Post();
    EXPECT_EQ(query->RecordCount(), 4);
    EXPECT_EQ(query->RecNo(), 4);
    const TcsDataset::TBookmark appended = query->GetBookmark();
    EXPECT_EQ(appended, TcsDataset::TBookmark(4));
    query->First();
    query->GotoBookmark(appended);
    EXPECT_EQ(query->FieldByName("NAMN").AsString(), "Ny");

    auto readOnly = Query("select ID from KUND where ID = 1");
    readOnly->Open();
    // Without LocalEdit, Append still opens a new record, but Post refuses it. Cancel afterwards
    // leaves the dataset in browse state.
    readOnly->Append();
    EXPECT_TRUE(FailsWith<EDatabaseError>(
        [&] { readOnly->Post(); }, "Dataset is read-only: set LocalEdit to change the cached rows only"))
        << "without LocalEdit the rows need update statements";
    readOnly->Cancel();
}

TEST_P(QueryServerTest, OldValueIsTheRecordBeforeTheEdit)
{
    auto query = Query("select ID, NAMN from KUND where ID = 4");
    query->QueryOptions.LocalEdit = true;
    query->Open();
    TField &name = query->FieldByName("NAMN");
    query->Edit();
    name.SetAsString("Changed");
    EXPECT_EQ(name.AsString(), "Changed");
    // OldValue holds the record as it was before Edit. It is cut at the first 0x00 because the
    // buffer can carry padding.
    const TFieldValue old = query->OldValue(name);
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->substr(0, old->find('\0')), "Kund 4");
    query->Post();
    // After Post the old value is the posted one, so its first seven characters read "Changed".
    EXPECT_EQ(query->OldValue(name)->substr(0, 7), "Changed");
}

TEST_P(QueryServerTest, BlobStreamsReadCopiesAndWriteBackOnDestruction)
{
    // This collects every message shown instead of raised. SetAppServices installs it for the
    // test, and the test removes it at its end.
    struct TErrors : IAppServices
    {
        std::vector<std::string> Shown;
        void ShowError(const std::string &message) override { Shown.push_back(message); }
    } errors;
    SetAppServices(&errors);
    auto query = Query("select ID, M from TYPES where ID = 1");
    query->QueryOptions.LocalEdit = true;
    query->Open();
    TField &memo = query->FieldByName("M");
    {
        // A read stream holds a copy of the value. Read copies out up to the count asked for and
        // returns how many bytes it gave.
        TBlobStream stream(memo, TBlobStreamMode::bmRead);
        EXPECT_EQ(stream.Data(), "line1\r\nline2");
        char head[5];
        EXPECT_EQ(stream.Read(head, 5), 5u);
        EXPECT_EQ(std::string(head, 5), "line1");
    }
    // A write stream requires an edit state and fails while the dataset is browsing.
    EXPECT_TRUE(FailsWith<EDatabaseError>(
        [&] { TBlobStream stream(memo, TBlobStreamMode::bmWrite); }, "Dataset not in edit mode."));
    query->Edit();
    {
        // The written text reaches the field only when the stream is destroyed.
        TBlobStream stream(memo, TBlobStreamMode::bmWrite);
        stream.Write("new text");
    }
    EXPECT_EQ(memo.AsString(), "new text");
    {
        // A read-write stream starts empty, and destroying it unmodified leaves the field's value
        // alone.
        TBlobStream untouched(memo, TBlobStreamMode::bmReadWrite);
        EXPECT_EQ(untouched.Size(), 0u) << "read-write starts empty";
    }
    EXPECT_EQ(memo.AsString(), "new text") << "an unmodified stream must leave the value alone";
    {
        // A write stream destroyed without any data sets the field to NULL.
        TBlobStream stream(memo, TBlobStreamMode::bmWrite);
    }
    EXPECT_TRUE(memo.IsNull()) << "an empty written stream makes the field NULL";
    {
        TBlobStream stream(memo, TBlobStreamMode::bmWrite);
        stream.Write("late");
        // Cancel leaves edit state, so the write-back in the destructor fails. That failure goes
        // to ShowError instead of being thrown, and the field keeps its original value.
        query->Cancel();
    }
    EXPECT_EQ(errors.Shown, std::vector<std::string> {"Dataset not in edit mode."})
        << "a failed write-back is shown, not thrown";
    EXPECT_EQ(memo.AsString(), "line1\r\nline2");
    // A read-only field refuses a write stream even in edit state.
    memo.SetReadOnly(true);
    query->Edit();
    EXPECT_TRUE(FailsWith<EDatabaseError>(
        [&] { TBlobStream stream(memo, TBlobStreamMode::bmWrite); }, "Field 'M' is read-only"));
    query->Cancel();
    SetAppServices(nullptr);
}

TEST_P(QueryServerTest, CatalogueAndCustomDataComeFromTheGateway)
{
    Database->Open();
    TStringList tables;
    // Catalogue calls go through the driver once the database is open. The empty first argument
    // lists every table.
    Driver.GetTableNames("", tables);
    for (const char *table : {"KUND", "ORDERS", "TYPES"})
        EXPECT_GE(tables.IndexOf(table), 0) << table;
    TStringList indexes;
    Driver.GetIndexNames("KUND", indexes);
    EXPECT_GE(indexes.IndexOf("KUND_NAMN"), 0) << indexes.Text();

    TcsDatabase offline; // never connected: custom data travels on a connection of its own
    offline.SetRemoteGateway(Server().Address());
    offline.SocketDriver().Port = Server().Port();
    TStringList custom;
    // The Title comes from the custom data that SetUp gives the server.
    EXPECT_TRUE(offline.GetCustomData(&custom));
    EXPECT_EQ(custom.Values("Title"), "Test archive");
    EXPECT_FALSE(offline.Connected());
    EXPECT_EQ(offline.SocketDriver().LocalAddress(), "127.0.0.1");
    // A null list gives false.
    EXPECT_FALSE(offline.GetCustomData(nullptr));
    offline.SocketDriver().Port = 1;
    // Port 1 is refused, and the call returns false without raising.
    EXPECT_FALSE(offline.GetCustomData(&custom)) << "a failure gives false, nothing raised";
}

TEST_P(QueryServerTest, ADetailPostsItsEditBeforeTheMasterMoves)
{
    auto master = Query("select ID from KUND where ID <= 3 order by ID");
    auto detail = Query("select ORDERID, BELOPP from ORDERS where KUNDID = :ID order by ORDERID");
    detail->QueryOptions.LocalEdit = true;
    detail->SetDataSource(master.get());
    master->Open();
    detail->Open();
    int posted = 0;
    detail->AfterPost = [&](TcsDataset &) {
        ++posted;
    };
    detail->Edit();
    detail->FieldByName("BELOPP").SetAsFloat(99);
    // Moving the master posts the detail's pending edit first: AfterPost runs once and the detail
    // is back in browse state.
    master->Next();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(detail->State(), TDataSetState::dsBrowse);
}

TEST_P(QueryServerTest, CalculatedFieldsAreComputedForEachRecordInTheirOwnArea)
{
    auto query = Query("select ID, SALDO from KUND where ID <= 5 order by ID");
    query->AddCalculatedField("DOUBLED", TFieldType::ftFloat);
    query->AddCalculatedField("LABEL", TFieldType::ftString, 12);
    std::vector<TDataSetState> states;
    // OnCalcFields runs in dsCalcFields state, where gateway fields cannot be written. DOUBLED is
    // SALDO*2, which is ID/4*2, that is ID/2.
    query->OnCalcFields = [&](TcsDataset &dataset) {
        states.push_back(dataset.State());
        EXPECT_TRUE(FailsWith<EDatabaseError>(
            [&] { dataset.FieldByName("SALDO").SetAsFloat(0); }, "Dataset not in edit mode."))
            << "gateway fields are not written while calculating";
        dataset.FieldByName("DOUBLED").SetAsFloat(dataset.FieldByName("SALDO").AsFloat() * 2);
        // LABEL is left unset for ID 3, so it reads NULL there only if the area is cleared for
        // each record.
        if (dataset.FieldByName("ID").AsInteger() != 3)
            dataset.FieldByName("LABEL").SetAsString("row " + dataset.FieldByName("ID").AsString());
    };
    query->Open();
    std::vector<std::string> labels;
    for (; !query->Eof(); query->Next()) {
        EXPECT_EQ(query->FieldByName("DOUBLED").AsFloat(), query->FieldByName("ID").AsInteger() / 2.0);
        labels.push_back(
            query->FieldByName("LABEL").IsNull() ? "NULL" : query->FieldByName("LABEL").AsString());
    }
    EXPECT_EQ(labels, (std::vector<std::string> {"row 1", "row 2", "NULL", "row 4", "row 5"}))
        << "the area is cleared for each record";
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states[0], TDataSetState::dsCalcFields);
    EXPECT_TRUE(query->Locate("LABEL", {std::string("row 4")}, {}));
    EXPECT_EQ(query->FieldByName("ID").AsInteger(), 4) << "Locate must see calculated values";
    const auto found = query->Lookup("ID", {std::int64_t {2}}, "LABEL;DOUBLED");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ((*found)[0], std::optional<std::string>("row 2"));
    // Calculated fields can only be added while the dataset is closed, and they remain defined
    // across a close and reopen.
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { query->AddCalculatedField("X", TFieldType::ftInteger); },
        "Cannot perform this operation on an open dataset"));
    query->Close();
    query->Open();
    EXPECT_EQ(query->FieldByName("LABEL").AsString(), "row 1") << "calculated fields stay across opens";
}

TEST_P(QueryServerTest, LookupFieldsTakeTheirValuesFromASecondQuery)
{
    // Customers 1 and 2 only: orders of customer 3 find no key and must read NULL, not the value of the
    // record before.
    auto customers = Query("select ID, NAMN, SALDO from KUND where ID <= 2 order by ID");
    customers->Open();
    customers->Next();
    struct TCase
    {
        TFieldType Type;
        int Size;
        const char *Result;
        std::vector<std::string> Expected; // per order; "NULL" for none
        int FirstWithThird; // the first order whose value equals the third order's
        const char *Fault;
    };
    // KUNDID of the orders is 1, 1, 2, 3, 3, 3, and only customers 1 and 2 exist. SALDO is 0.25
    // for 1 and 0.5 for 2. A size of 3 cuts every name to "Kun", so the third order's value first
    // occurs at order 1.
    const TCase cases[] = {
        {TFieldType::ftString, 40, "NAMN", {"Kund 1", "Kund 1", "Kund 2", "NULL", "NULL", "NULL"}, 3,
            "a text looked up by an integer key; a missing key gives NULL"},
        {TFieldType::ftFloat, 0, "SALDO", {"0.25", "0.25", "0.5", "NULL", "NULL", "NULL"}, 3,
            "a number keeps its value through the lookup"},
        {TFieldType::ftString, 3, "NAMN", {"Kun", "Kun", "Kun", "NULL", "NULL", "NULL"}, 1,
            "a value longer than the lookup field is cut to its size"},
    };
    for (const TCase &c : cases) {
        auto orders = Query("select ORDERID, KUNDID, BELOPP from ORDERS order by ORDERID");
        // In order: the field name, type and size, the query to search, its key field, its result
        // field, and this query's key field.
        orders->AddLookupField("KUNDE", c.Type, c.Size, *customers, "ID", c.Result, "KUNDID");
        std::vector<std::string> seenInCalc;
        orders->OnCalcFields = [&](TcsDataset &dataset) {
            const TField &looked = dataset.FieldByName("KUNDE");
            seenInCalc.push_back(looked.IsNull() ? "NULL" : looked.AsString());
        };
        orders->Open();
        EXPECT_EQ(orders->FieldByName("KUNDE").FieldKind(), TFieldKind::fkLookup);
        std::vector<std::string> values;
        for (; !orders->Eof(); orders->Next()) {
            const TField &looked = orders->FieldByName("KUNDE");
            values.push_back(looked.IsNull() ? "NULL" : looked.AsString());
        }
        EXPECT_EQ(values, c.Expected) << c.Fault;
        EXPECT_EQ(seenInCalc, c.Expected) << "OnCalcFields must see the looked-up values";
        // Locate compares the lookup values, so it finds the first order with the third order's
        // value.
        EXPECT_TRUE(orders->Locate("KUNDE", {c.Expected[2]}, {}));
        EXPECT_EQ(orders->FieldByName("ORDERID").AsInteger(), c.FirstWithThird)
            << "Locate must see lookup values";
    }
    EXPECT_EQ(customers->FieldByName("ID").AsInteger(), 2) << "the lookups must not move the other query";

    // A NULL key looks nothing up; compared as zero bytes it would match the NULL of the other row.
    auto partners = Query("select ID, N from TYPES order by ID");
    partners->Open();
    auto types = Query("select ID, N from TYPES order by ID");
    // TYPES has N -7 in row 1 and NULL in row 2. Row 1 finds the row whose N is -7, which has ID
    // 1.
    types->AddLookupField("PARTNER", TFieldType::ftInteger, 0, *partners, "N", "ID", "N");
    types->Open();
    EXPECT_EQ(types->FieldByName("PARTNER").AsInteger(), 1);
    types->Next();
    EXPECT_TRUE(types->FieldByName("PARTNER").IsNull()) << "a NULL key must give NULL";

    // The other query closed or gone: NULL, not a dangling read.
    partners->Close();
    // A closed lookup query gives NULL.
    types->First();
    EXPECT_TRUE(types->FieldByName("PARTNER").IsNull()) << "a closed lookup query gives NULL";
    partners.reset();
    types->Close();
    // The field still refers to the destroyed query and must give NULL after the reopen.
    types->Open();
    EXPECT_TRUE(types->FieldByName("PARTNER").IsNull()) << "a destroyed lookup query gives NULL";

    // Two queries that look each other up: the inner lookup stays NULL instead of recursing without end.
    auto left = Query("select ID from KUND where ID <= 2 order by ID");
    auto right = Query("select ID from KUND where ID <= 2 order by ID");
    // Each query looks the other up. Their values resolve one level deep: left's row 2 gives 2 and
    // right's row 1 gives 1.
    left->AddLookupField("RIGHT_ID", TFieldType::ftInteger, 0, *right, "ID", "ID", "ID");
    right->AddLookupField("LEFT_ID", TFieldType::ftInteger, 0, *left, "ID", "ID", "ID");
    right->Open();
    left->Open();
    left->Next();
    EXPECT_EQ(left->FieldByName("RIGHT_ID").AsInteger(), 2);
    right->First();
    EXPECT_EQ(right->FieldByName("LEFT_ID").AsInteger(), 1);
}

TEST_P(QueryServerTest, LookupFieldDefinitionsAreChecked)
{
    auto other = Query("select ID from KUND");
    auto query = Query("select ID from KUND");
    struct TCase
    {
        std::function<void()> Define;
        const char *Message;
    };
    // A query looking itself up is circular. A blank result name and an empty key are incomplete.
    // The case that opens the query comes last, since the earlier cases need it closed.
    const TCase cases[] = {
        {[&] { query->AddLookupField("L", TFieldType::ftInteger, 0, *query, "ID", "ID", "ID"); },
            "Circular datalinks are not allowed"},
        {[&] { query->AddLookupField("L", TFieldType::ftInteger, 0, *other, "ID", " ", "ID"); },
            "Lookup information for field 'L' is incomplete"},
        {[&] { query->AddLookupField("L", TFieldType::ftInteger, 0, *other, "", "ID", "ID"); },
            "Lookup information for field 'L' is incomplete"},
        {[&] {
             query->Open();
             query->AddLookupField("L", TFieldType::ftInteger, 0, *other, "ID", "ID", "ID");
         },
            "Cannot perform this operation on an open dataset"},
    };
    for (const TCase &c : cases)
        EXPECT_TRUE(FailsWith<EDatabaseError>(c.Define, c.Message)) << c.Message;
}

TEST_P(QueryServerTest, InsertPutsTheRecordBeforeTheCurrentOneAndKeepsEveryBookmark)
{
    // Each scenario runs with the cache in memory and on disk.
    for (const bool onDisk : {false, true}) {
        SCOPED_TRACE(onDisk ? "cache on disk" : "cache in memory");
        auto query = Query("select ID, NAMN from KUND order by ID");
        query->QueryOptions.LocalEdit = true;
        query->ExecuteOptions.eoCacheToDisk = onDisk;
        query->Open();
        query->Next();
        const TcsDataset::TBookmark at2 = query->GetBookmark();
        query->Next();
        const TcsDataset::TBookmark at3 = query->GetBookmark();
        // After two Next calls three rows are cached.
        const int cached = query->RecordCount();

        query->Insert();
        EXPECT_EQ(query->State(), TDataSetState::dsInsert);
        EXPECT_TRUE(query->FieldByName("ID").IsNull());
        query->Cancel();
        // Cancelling an insert returns to record 3 and leaves the count unchanged.
        EXPECT_EQ(query->FieldByName("ID").AsInteger(), 3) << "cancel returns to the record that was current";
        EXPECT_EQ(query->RecordCount(), cached);

        query->Insert();
        query->FieldByName("ID").SetAsInteger(1000);
        query->FieldByName("NAMN").SetAsString("Ny");
        query->Post();
        // Insert works without fetching the remaining rows, unlike Append.
        EXPECT_FALSE(query->AllFetched()) << "inserting must not fetch the rest of the rows";
        EXPECT_EQ(query->RecordCount(), cached + 1);
        // The new record takes RecNo 3 and the former third record moves to 4.
        EXPECT_EQ(query->RecNo(), 3) << "the new record takes the place of the one that was current";
        EXPECT_EQ(query->FieldByName("ID").AsInteger(), 1000);
        const TcsDataset::TBookmark inserted = query->GetBookmark();

        query->Next();
        EXPECT_EQ(query->FieldByName("ID").AsInteger(), 3) << "the old current record follows the new one";
        EXPECT_EQ(query->RecNo(), 4);

        struct TJump
        {
            TcsDataset::TBookmark Bookmark;
            int Id;
            int RecNo;
        };
        // at3 now leads to RecNo 4, while the record it names stays the same.
        const TJump jumps[] = {{at2, 2, 2}, {at3, 3, 4}, {inserted, 1000, 3}};
        for (const TJump &jump : jumps) {
            query->GotoBookmark(jump.Bookmark);
            EXPECT_EQ(query->FieldByName("ID").AsInteger(), jump.Id) << "bookmark " << *jump.Bookmark;
            EXPECT_EQ(query->RecNo(), jump.RecNo) << "bookmark " << *jump.Bookmark;
        }

        // Every record, fetched later or not, keeps a bookmark of its own.
        std::vector<int> ids;
        // Bookmarks are collected as their int32 numbers. The set reaching 451 entries shows that
        // no two records share one.
        std::set<std::int32_t> bookmarks;
        for (query->First(); !query->Eof(); query->Next()) {
            ids.push_back(query->FieldByName("ID").AsInteger());
            bookmarks.insert(*query->GetBookmark());
        }
        ASSERT_EQ(ids.size(), static_cast<std::size_t>(KundRows + 1));
        EXPECT_EQ(std::vector<int>(ids.begin(), ids.begin() + 5), (std::vector<int> {1, 2, 1000, 3, 4}));
        EXPECT_EQ(ids.back(), KundRows);
        EXPECT_EQ(bookmarks.size(), ids.size())
            << "a fetched row must not reuse the inserted record's number";
        query->GotoBookmark(inserted);
        EXPECT_EQ(query->FieldByName("NAMN").AsString(), "Ny");

        // At the end, the new record still goes before the last one.
        query->Last();
        // An insert at the last record still goes before it, so 2000 ends up next to last.
        query->Insert();
        query->FieldByName("ID").SetAsInteger(2000);
        query->Post();
        query->Last();
        EXPECT_EQ(query->FieldByName("ID").AsInteger(), KundRows);
        query->Prior();
        EXPECT_EQ(query->FieldByName("ID").AsInteger(), 2000);
    }

    auto empty = Query("select ID from KUND where ID < 0");
    empty->QueryOptions.LocalEdit = true;
    empty->Open();
    // Inserting into an empty dataset makes the new record the first and only one.
    empty->Insert();
    empty->FieldByName("ID").SetAsInteger(5);
    empty->Post();
    EXPECT_EQ(empty->RecordCount(), 1) << "an empty dataset takes the record as its first";
    EXPECT_FALSE(empty->Eof());
    empty->First();
    EXPECT_EQ(empty->FieldByName("ID").AsInteger(), 5);
}

TEST_P(QueryServerTest, ADetailFollowsItsMaster)
{
    auto master = Query("select ID from KUND where ID <= 3 order by ID");
    // :ID takes the master's ID field, and AfterOpen counts how often the detail is reopened.
    auto detail = Query("select BELOPP from ORDERS where KUNDID = :ID order by ORDERID");
    detail->SetDataSource(master.get());
    int refreshed = 0;
    detail->AfterOpen = [&](TcsDataset &) {
        ++refreshed;
    };
    master->Open();
    detail->Open();
    const auto amounts = [&] {
        std::vector<double> values;
        for (detail->First(); !detail->Eof(); detail->Next())
            values.push_back(detail->FieldByName("BELOPP").AsFloat());
        return values;
    };
    // Customer 1's orders are 10.5 and 20, customer 2 has 7, and customer 3 has 1, 2 and 3.
    EXPECT_EQ(amounts(), (std::vector<double> {10.5, 20}));
    refreshed = 0;
    master->Next();
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(amounts(), (std::vector<double> {7}));
    master->Last();
    EXPECT_EQ(amounts(), (std::vector<double> {1, 2, 3}));
}

TEST_P(QueryServerTest, ClosingSendsClearAndKeepsTheConnection)
{
    struct TCase
    {
        const char *Fault;
        int PoolSize;
        int ClearsOnClose;
    };
    // With a pool, Close sends two clears, and without one, a single clear.
    const TCase cases[] = {
        {"with a pool, close clears twice", 5, 2},
        {"without a pool, once", 0, 1},
    };
    for (const TCase &c : cases) {
        // The pool size is changed on the fixture database in each round.
        Database->SetConnectionPoolSize(c.PoolSize);
        auto query = Query("select ID from KUND order by ID");
        query->Open();
        TODBCClient *connection = query->Connection();
        ASSERT_NE(connection, nullptr);
        const int before = Driver.Clears;
        query->Close();
        EXPECT_EQ(Driver.Clears - before, c.ClearsOnClose) << c.Fault;
        query->Open();
        // Reopening takes the same connection as before.
        EXPECT_EQ(query->Connection(), connection) << "reopening must keep the connection";
        EXPECT_EQ(query->FieldByName("ID").AsInteger(), 1);
    }
}

TEST_P(QueryServerTest, PoolSizesBoundTheIdleConnections)
{
    TCountingDriver driver0;
    auto database0 = MakeDatabase(driver0, 0);
    database0->Open();
    // With pool 0 the tested connection stays the driver's own.
    EXPECT_NE(driver0.OwnClient(), nullptr) << "pool 0 keeps the tested connection as its own";
    EXPECT_EQ(driver0.IdleConnections(), 0);
    std::unique_ptr<TODBCClient> client = driver0.AcquireClient();
    driver0.ReleaseClient(client);
    // With pool 0, ReleaseClient destroys the returned connection and nulls the caller's pointer.
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(driver0.IdleConnections(), 0) << "with pool 0 a returned connection is destroyed";

    Database->Open();
    EXPECT_EQ(Driver.OwnClient(), nullptr) << "pool 5: the tested connection waits in the pool";
    EXPECT_EQ(Driver.IdleConnections(), 1);
    std::vector<std::unique_ptr<TODBCClient>> taken;
    // Six clients are taken: the one waiting in the pool and further connections. All six are then
    // returned in the order taken.
    for (int i = 0; i < 6; ++i)
        taken.push_back(Driver.AcquireClient());
    std::vector<TODBCClient *> order;
    for (auto &c : taken) {
        order.push_back(c.get());
        Driver.ReleaseClient(c);
    }
    // Only five fit in the pool, so the sixth returned is destroyed.
    EXPECT_EQ(Driver.IdleConnections(), 5) << "the sixth one returned is destroyed";
    Database->SetConnectionPoolSize(2);
    EXPECT_EQ(Driver.IdleConnections(), 2);
    std::unique_ptr<TODBCClient> a = Driver.AcquireClient();
    std::unique_ptr<TODBCClient> b = Driver.AcquireClient();
    // Shrinking to 2 drops the three that waited longest (order[0] to order[2]). Acquire then
    // hands out the oldest remaining one first.
    EXPECT_EQ(a.get(), order[3]) << "the longest-waiting three must have gone";
    EXPECT_EQ(b.get(), order[4]);
    Driver.ReleaseClient(a);
    Driver.ReleaseClient(b);
}

TEST_P(QueryServerTest, ReadOnlyConnectsWithoutAGatewayConnection)
{
    // ReadOnly lets Open succeed without opening any connection.
    Database->ReadOnly = true;
    Database->Open();
    EXPECT_TRUE(Database->Connected());
    EXPECT_EQ(Driver.OwnClient(), nullptr);
    EXPECT_EQ(Driver.IdleConnections(), 0);
    auto query = Query("select ID from KUND where ID = 2");
    query->Open();
    EXPECT_EQ(query->FieldByName("ID").AsInteger(), 2) << "the first statement opens a connection";
}

TEST_P(QueryServerTest, AGoneGatewayCallsOnConnectErrorAndTheDatasetFails)
{
    int port = 0;
    {
        // A port nobody listens on: bound once, then closed.
        asio::io_context io;
        // Binding port 0 picks a free port. The acceptor closes at scope end, so nothing listens
        // there afterwards.
        asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = acceptor.local_endpoint().port();
    }
    TCountingDriver driver;
    auto database = MakeDatabase(driver);
    driver.Port = port;
    // ReadOnly makes Open succeed without connecting, so the failure shows at the query's first
    // statement.
    database->ReadOnly = true;
    void *sender = nullptr;
    database->OnConnectError = [&](void *s) {
        sender = s;
    };
    database->Open();
    auto query = std::make_unique<TcsQuery>();
    query->SetDataBaseName(database->DataBaseName());
    query->SetSQL("select 1");
    EXPECT_TRUE(
        FailsWith<EDatabaseError>([&] { query->Open(); }, "Unable to acquire connection from driver"));
    // OnConnectError receives the driver itself as sender.
    EXPECT_EQ(sender, &driver);
    EXPECT_FALSE(driver.Connected()) << "the driver must have disconnected";
}

TEST_P(QueryServerTest, ChangingTheDatabaseNameClosesAndGivesTheConnectionBack)
{
    auto query = Query("select ID from KUND");
    query->Open();
    const int idle = Driver.IdleConnections();
    // Renaming closes the query, returns its connection to the pool and detaches it from the
    // database.
    query->SetDataBaseName("ELSEWHERE");
    EXPECT_FALSE(query->Active());
    EXPECT_EQ(query->Connection(), nullptr);
    EXPECT_EQ(Driver.IdleConnections(), idle + 1);
    EXPECT_EQ(Database->DatasetCount(), 0);
}

TEST_P(QueryServerTest, FieldsAreWrittenOnlyInEditStates)
{
    auto query = Query("select ID, NAMN from KUND where ID = 1");
    query->Open();
    TField &name = query->FieldByName("NAMN");
    // Fields can only be written in an edit state.
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { name.SetAsString("x"); }, "Dataset not in edit mode."));
    query->QueryOptions.LocalEdit = true;
    query->QueryOptions.TrimAllStrings = true;
    query->Edit();
    name.SetAsString("Ny kund   ");
    query->Post();
    // TrimAllStrings also applies when setting, so the trailing blanks are dropped before the
    // value is stored.
    EXPECT_EQ(name.AsString(), "Ny kund") << "TrimAllStrings drops trailing blanks when setting";
    query->Edit();
    name.SetAsString(std::string(60, 'x'));
    // NAMN is varchar(40), so 60 characters are cut to 40.
    EXPECT_EQ(name.AsString(), std::string(40, 'x')) << "a text longer than the size is cut";
    query->Cancel();
    // Cancel restores the posted value.
    EXPECT_EQ(name.AsString(), "Ny kund");
    query->Edit();
    name.SetReadOnly(true);
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { name.SetAsString("x"); }, "Field 'NAMN' is read-only"));
    // A read-only field refuses Clear as well as SetAsString.
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { name.Clear(); }, "Field 'NAMN' is read-only"));
    query->Cancel();
}

// The suite runs once for each backend in AllBackends, with test names built by BackendParamName.
INSTANTIATE_TEST_SUITE_P(
    Backends, QueryServerTest, ::testing::ValuesIn(test::AllBackends), test::BackendParamName);

} // namespace
} // namespace lumora
