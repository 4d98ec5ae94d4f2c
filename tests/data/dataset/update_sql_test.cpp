// Posting and deleting rows of a TcsQuery through generated and hand-written statements, against the
// real gateway server over loopback on a SQLite archive; every change is read back from the table.
#include "data/dataset/csDatabase.h"
#include "data/dataset/csTables.h"

#include "platform/core/StrUtils.h"
#include "tests/support/ExpectError.h"
#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>

namespace lumora {
namespace {

using test::FailsWith;
using test::TServerProcess;

const std::vector<std::string> PeopleAtStart = {"1|Anna|a|-", "2|Bo|-|-", "3|Cai|c|01"};

// Builds a TStringList that holds the given texts in the order they are given, with duplicates
// kept.
TStringList Lines(std::initializer_list<const char *> lines)
{
    TStringList list;
    for (const char *line : lines)
        list.Add(line);
    return list;
}

// Generated-statement settings for PEOPLE, keyed on ID and writing ID, NAME and NOTE. PIC is left
// out, so the blob is never written unless a case adds it. In the default upWhereChanged mode, the
// cases below show that the where part holds the key plus the old value of each changed field.
TUpdateParams PeopleParams(TUpdateMode mode = TUpdateMode::upWhereChanged, const char *table = "PEOPLE")
{
    TUpdateParams params;
    params.TableName = table;
    params.KeyFields = Lines({"ID"});
    params.UpdateFields = Lines({"ID", "NAME", "NOTE"});
    params.UpdateMode = mode;
    return params;
}

class UpdateSqlTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite. It makes a temporary folder, writes a server config that
    // names archive.db and a second data source over sales.db, builds both databases with the
    // sqlite3 shell, then starts the server. An exception from any step is kept in StartError
    // instead of escaping, so SetUp can fail each test with that text.
    static void SetUpTestSuite()
    {
        // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a writable
        // array and not a literal. It returns null when it fails.
        char pattern[] = "/tmp/update_sql_test_XXXXXX";
        const char *dir = ::mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        Folder = dir;
        const std::string config = Folder + "/odbcserver.ini";
        std::ofstream(config) << test::ArchiveServerConfig(Folder + "/archive.db", "MaxConnections=40\r\n",
            "SALESDB=DRIVER={SQLite3};Database=" + Folder + "/sales.db;StepAPI=1;NoCreat=1;\r\n");
        try {
            // PEOPLE has column defaults ('nobody', 'dflt') and a check that refuses the name
            // REJECT; the default and rejection tests rely on both. The table and column with
            // embedded double quotes serve the quoting test. CUST and ORDERS serve the
            // master-detail test.
            RunScript("archive.db",
                "create table PEOPLE (ID integer primary key, NAME varchar(20) default 'nobody' "
                "check (NAME <> 'REJECT'), NOTE varchar(20) default 'dflt', PIC blob);\n"
                "create table \"ODD\"\"NAME\" (ID integer primary key, \"NO\"\"TE\" varchar(20));\n"
                "create table CUST (ID integer primary key, NAME varchar(20));\n"
                "create table ORDERS (ORDERID integer primary key, CUSTID integer, AMOUNT double);\n");
            // sales.db has its own ORDERS table with different columns, used only by the
            // schema-qualified test.
            RunScript("sales.db",
                "create table ORDERS (ID integer primary key, NAME varchar(20));\n"
                "insert into ORDERS values (1, 'first');\n");
            // The server starts only after both database files exist.
            Server = std::make_unique<TServerProcess>(ODBCSERVER_EXECUTABLE, config);
        } catch (const std::exception &error) {
            StartError = error.what();
        }
    }

    // The server process is stopped before its folder is removed. The error_code overload of
    // remove_all reports failure through the ignored code instead of throwing.
    static void TearDownTestSuite()
    {
        Server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    static void RunScript(const std::string &file, const std::string &sql)
    {
        const std::string script = Folder + "/" + file + ".sql";
        std::ofstream(script) << sql;
        const std::string command = "sqlite3 " + Folder + "/" + file + " < " + script;
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("sqlite3 could not build " + file);
    }

    void SetUp() override
    {
        // A failed suite setup makes every test fail here, before any connection is tried.
        if (!StartError.empty())
            GTEST_FAIL() << "no server or archive: " << StartError;
        Database = MakeDatabase(Driver, "LUMORA", "UPDATEDB");
        // Keeps only the text after the first tab of each traced line. With no tab, find gives
        // npos and npos + 1 wraps to 0, so the whole line is kept.
        Database->OnTraceSQL = [this](const std::string &line) {
            Trace.push_back(line.substr(line.find('\t') + 1));
        };
        // Every test starts from PeopleAtStart and the fixed CUST and ORDERS rows.
        ResetTables();
    }

    // Empties all four archive tables, then reinserts the fixed rows through the fixture
    // connection. Trace is cleared last, so these statements never show up in a later TakeTrace.
    // Table-driven tests call this once per case, so each case starts from the same rows.
    void ResetTables()
    {
        for (const char *statement :
            {"delete from PEOPLE", "delete from \"ODD\"\"NAME\"", "delete from CUST", "delete from ORDERS",
                "insert into PEOPLE values (1, 'Anna', 'a', null), (2, 'Bo', null, null), (3, 'Cai', 'c', "
                "X'01')",
                "insert into \"ODD\"\"NAME\" values (1, 'odd')",
                "insert into CUST values (1, 'One'), (2, 'Two')",
                "insert into ORDERS values (10, 1, 1.5), (11, 1, 2.5), (20, 2, 9)"})
            Database->Execute(statement);
        Trace.clear();
    }

    // The database is destroyed before the fixture's Driver, which the database points to.
    void TearDown() override { Database.reset(); }

    // The database keeps the driver's address (SetDriver(&driver)), so the driver must outlive it.
    // The port goes on the driver, while the server address and data source go into the database's
    // params. With LoginPrompt off, nothing waits for user input.
    std::unique_ptr<TcsCustomDatabase> MakeDatabase(
        TcsSocketDriver &driver, const std::string &dataSource, const std::string &name)
    {
        auto database = std::make_unique<TcsCustomDatabase>();
        database->LoginPrompt = false;
        database->Params().SetValue("Server", Server->Address());
        database->Params().SetValue("DBQ", dataSource);
        driver.Port = Server->Port();
        driver.Timeout = 5;
        database->SetDriver(&driver);
        database->SetName(name);
        return database;
    }

    // The query is bound to a database by that database's name, not by pointer. It defaults to the
    // fixture's database. The query is returned unopened.
    std::unique_ptr<TcsQuery> Query(const std::string &sql, TcsCustomDatabase *database = nullptr)
    {
        auto query = std::make_unique<TcsQuery>();
        query->SetDataBaseName((database ? database : Database.get())->DataBaseName());
        query->SetSQL(sql);
        return query;
    }

    // The table as rows of "|"-separated texts in key order; "-" for NULL, blobs in hexadecimal.
    std::vector<std::string> Rows(
        const std::string &table, const std::string &key = "ID", TcsCustomDatabase *database = nullptr)
    {
        // Opening this query goes through the driver, so callers that compare traces take the
        // trace before calling Rows.
        auto query = Query("select * from " + table + " order by " + key, database);
        query->Open();
        std::vector<std::string> rows;
        for (; !query->Eof(); query->Next()) {
            std::string row;
            for (int i = 0; i < query->FieldCount(); ++i) {
                const TField &field = query->Fields(i);
                std::string text = field.IsNull() ? "-" : field.AsString();
                // A blob is shown as two hex digits per byte. For example, X'01' renders as "01".
                // The cast to unsigned char keeps bytes of 0x80 and above from going negative in
                // IntToHex.
                if (!field.IsNull() && IsBlobType(field.DataType())) {
                    text.clear();
                    for (const char c : field.AsString())
                        text += IntToHex(static_cast<unsigned char>(c), 2);
                }
                // Fields are joined with "|", so a four-column row such as 3, Cai, c, X'01'
                // becomes "3|Cai|c|01".
                row += (i ? "|" : "") + text;
            }
            rows.push_back(row);
        }
        return rows;
    }

    // The statements run since the last call, as the driver sent them (parameters still as markers).
    std::vector<std::string> TakeTrace() { return std::exchange(Trace, {}); }

    // Folder, Server and StartError are static and shared by all tests in the suite. Driver,
    // Database and Trace are made fresh for each test.
    static inline std::string Folder;
    static inline std::unique_ptr<TServerProcess> Server;
    static inline std::string StartError;
    // Declared before Database, so it is destroyed after it; the database holds this driver's
    // address.
    TcsSocketDriver Driver;
    std::unique_ptr<TcsCustomDatabase> Database;
    std::vector<std::string> Trace;
};

// ---------------------------------------------------------------- generated statements

TEST_F(UpdateSqlTest, GeneratedStatementsChangeExactlyTheRowTheyName)
{
    // One row-2 change per case. Statements is the exact trace expected, and an empty list means
    // nothing reached the server. Table is the expected PEOPLE contents afterwards.
    struct TCase
    {
        const char *Name;
        TUpdateParams Params;
        std::function<void(TcsQuery &)> Change; // on the row with ID 2 (NAME Bo, NOTE NULL)
        std::vector<std::string> Statements;
        std::vector<std::string> Table;
        std::string Error = {}; // the text the post fails with, "" when it succeeds
        TcsQueryOptions Options = {};
    };
    // Makes a change that edits the current row, writes one field as text and posts it.
    const auto set = [](const char *field, const char *text) {
        return [=](TcsQuery &q) {
            q.Edit();
            q.FieldByName(field).SetAsString(text);
            q.Post();
        };
    };
    // Makes an append of a row with ID 7. A null name or note leaves that field unwritten, so it
    // stays NULL in the record.
    const auto insert = [](const char *name, const char *note) {
        return [=](TcsQuery &q) {
            q.Append();
            q.FieldByName("ID").SetAsInteger(7);
            if (name)
                q.FieldByName("NAME").SetAsString(name);
            if (note)
                q.FieldByName("NOTE").SetAsString(note);
            q.Post();
        };
    };
    // Four variants of the default settings: a narrower field list, no keys, where-all mode with
    // the blob added, and no update fields at all.
    TUpdateParams nameOnly = PeopleParams();
    nameOnly.UpdateFields = Lines({"ID", "NAME"});
    TUpdateParams noKeys = PeopleParams();
    noKeys.KeyFields.Clear();
    TUpdateParams withBlob = PeopleParams(TUpdateMode::upWhereAll);
    withBlob.UpdateFields.Add("PIC");
    TUpdateParams noFields = PeopleParams();
    noFields.UpdateFields.Clear();
    // Expected texts are matched exactly, including the double space after "where" and the
    // trailing space. In the where-all cases, row 2's NULL NOTE is compared with "=", which
    // matches no row in SQL, so the post fails with NoRowsAffectedMessage and the table stays as
    // it was. The two insert cases differ only in SuppressNullsOnInsert. Without it, NOTE is
    // written as NULL ("-"). With it, NOTE is left out of the column list and the table's 'dflt'
    // applies.
    TCase cases[] = {
        {"a field outside UpdateFields runs nothing", nameOnly, set("NOTE", "x"), {}, PeopleAtStart},
        {"the same value runs nothing", PeopleParams(), set("NAME", "Bo"), {}, PeopleAtStart},
        {"added trailing blanks are no change", PeopleParams(), set("NAME", "Bo   "), {}, PeopleAtStart},
        {"a change from NULL is matched with is null", PeopleParams(),
            [](TcsQuery &q) {
                q.Edit();
                q.FieldByName("NAME").SetAsString("Ben");
                q.FieldByName("NOTE").SetAsString("n");
                q.Post();
            },
            {"update \"PEOPLE\" set \"NAME\"=? , \"NOTE\"=? where  \"ID\"=? and \"NAME\"=? and \"NOTE\" is "
             "null "},
            {"1|Anna|a|-", "2|Ben|n|-", "3|Cai|c|01"}},
        {"trailing blanks of a change are not written", PeopleParams(), set("NAME", "Ben  "),
            {"update \"PEOPLE\" set \"NAME\"=? where  \"ID\"=? and \"NAME\"=? "},
            {"1|Anna|a|-", "2|Ben|-|-", "3|Cai|c|01"}},
        {"key only compares the key", PeopleParams(TUpdateMode::upWhereKeyOnly), set("NAME", "Ben"),
            {"update \"PEOPLE\" set \"NAME\"=? where  \"ID\"=? "}, {"1|Anna|a|-", "2|Ben|-|-", "3|Cai|c|01"}},
        {"where all compares a NULL with = and finds no row", PeopleParams(TUpdateMode::upWhereAll),
            set("NAME", "Ben"),
            {"update \"PEOPLE\" set \"NAME\"=? where  \"ID\"=? and \"NAME\"=? and \"NOTE\"=? "},
            PeopleAtStart, NoRowsAffectedMessage},
        {"where all leaves blobs out of the where part", withBlob, set("NOTE", "n"),
            {"update \"PEOPLE\" set \"NOTE\"=? where  \"ID\"=? and \"NAME\"=? and \"NOTE\"=? "},
            PeopleAtStart, NoRowsAffectedMessage},
        {"a blank text becomes NULL", PeopleParams(), set("NAME", "   "),
            {"update \"PEOPLE\" set \"NAME\"=? where  \"ID\"=? and \"NAME\"=? "},
            {"1|Anna|a|-", "2|-|-|-", "3|Cai|c|01"}, "", {.ConvertBlankToNull = true}},
        {"a table name already quoted is used as written",
            PeopleParams(TUpdateMode::upWhereKeyOnly, "\"PEOPLE\""), set("NAME", "Ben"),
            {"update \"PEOPLE\" set \"NAME\"=? where  \"ID\"=? "}, {"1|Anna|a|-", "2|Ben|-|-", "3|Cai|c|01"}},
        {"a dotted table name is quoted in two parts",
            PeopleParams(TUpdateMode::upWhereKeyOnly, "main.PEOPLE"), set("NAME", "Ben"),
            {"update \"main\".\"PEOPLE\" set \"NAME\"=? where  \"ID\"=? "},
            {"1|Anna|a|-", "2|Ben|-|-", "3|Cai|c|01"}},
        {"without keys the changed fields alone find the row", noKeys, set("NAME", "Ben"),
            {"update \"PEOPLE\" set \"NAME\"=? where  \"NAME\"=? "},
            {"1|Anna|a|-", "2|Ben|-|-", "3|Cai|c|01"}},
        {"insert writes every update field", PeopleParams(), insert("Ed", nullptr),
            {"insert into \"PEOPLE\" (\"ID\" , \"NAME\" , \"NOTE\") Values(? , ? , ?) "},
            {"1|Anna|a|-", "2|Bo|-|-", "3|Cai|c|01", "7|Ed|-|-"}},
        {"suppressed NULLs take the table's default", PeopleParams(), insert("Ed", nullptr),
            {"insert into \"PEOPLE\" (\"ID\" , \"NAME\") Values(? , ?) "},
            {"1|Anna|a|-", "2|Bo|-|-", "3|Cai|c|01", "7|Ed|dflt|-"}, "", {.SuppressNullsOnInsert = true}},
        {"insert without update fields runs nothing", noFields, insert("Ed", nullptr), {}, PeopleAtStart},
        {"delete names the row by its key", PeopleParams(), [](TcsQuery &q) { q.Delete(); },
            {"delete from \"PEOPLE\" where  \"ID\"=? "}, {"1|Anna|a|-", "3|Cai|c|01"}},
    };
    // Each case gets reset tables and a newly opened query. The trace is dropped after Open, so
    // only the statements sent by the change are compared.
    for (TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ResetTables();
        auto query = Query("select * from PEOPLE where ID = 2");
        query->QueryOptions = c.Options;
        query->SetUpdateParams(c.Params);
        query->Open();
        TakeTrace();
        if (c.Error.empty()) {
            c.Change(*query);
            // A successful post must end in browse state. The failing branch is checked only for
            // the exception text.
            EXPECT_EQ(query->State(), TDataSetState::dsBrowse);
        } else {
            EXPECT_TRUE(FailsWith<EDatabaseError>([&] { c.Change(*query); }, c.Error));
        }
        // Trace and table are checked in both branches. This proves that a failed where-all update
        // was still sent, and that it changed nothing.
        EXPECT_EQ(TakeTrace(), c.Statements);
        EXPECT_EQ(Rows("PEOPLE"), c.Table);
    }
}

// NOTE is outside UpdateFields, and NAME only gains trailing blanks, so the post sends no
// statement. The cached record still takes both values, with the blanks trimmed, while the table
// keeps its old row.
TEST_F(UpdateSqlTest, APostWithNothingToWriteStillStoresTheRecord)
{
    TUpdateParams params = PeopleParams();
    params.UpdateFields = Lines({"ID", "NAME"});
    auto query = Query("select * from PEOPLE where ID = 2");
    query->SetUpdateParams(params);
    query->Open();
    TakeTrace();
    query->Edit();
    query->FieldByName("NOTE").SetAsString("cached only");
    query->FieldByName("NAME").SetAsString("Bo  ");
    query->Post();
    EXPECT_TRUE(TakeTrace().empty());
    query->First();
    EXPECT_EQ(query->FieldByName("NOTE").AsString(), "cached only");
    EXPECT_EQ(query->FieldByName("NAME").AsString(), "Bo") << "trailing blanks go on every post";
    EXPECT_EQ(Rows("PEOPLE"), PeopleAtStart);
}

// With every field NULL and suppressed, no column is left to name, so the statement falls back to
// default values. SQLite then gives the integer primary key max rowid + 1, here 4, and NAME and
// NOTE take their defaults. The cache holds row 2 plus the appended record, so RecordCount is 2.
TEST_F(UpdateSqlTest, AllNullsSuppressedInsertTheTablesDefaults)
{
    auto query = Query("select * from PEOPLE where ID = 2");
    query->QueryOptions.SuppressNullsOnInsert = true;
    query->SetUpdateParams(PeopleParams());
    query->Open();
    TakeTrace();
    query->Append();
    query->Post();
    EXPECT_EQ(TakeTrace(), std::vector<std::string> {"insert into \"PEOPLE\" default values "});
    EXPECT_EQ(Rows("PEOPLE"),
        (std::vector<std::string> {"1|Anna|a|-", "2|Bo|-|-", "3|Cai|c|01", "4|nobody|dflt|-"}));
    EXPECT_EQ(query->RecordCount(), 2);
}

// The table name ODD"NAME is written as "ODD""NAME", and the same doubling applies to the field.
// The new value travels as a parameter, so its own quotes need no doubling. The where part also
// compares the old 'odd' because NOTE changed.
TEST_F(UpdateSqlTest, QuotesInTableAndFieldNamesAreDoubled)
{
    TUpdateParams params;
    params.TableName = "ODD\"NAME";
    params.KeyFields = Lines({"ID"});
    params.UpdateFields = Lines({"NO\"TE"});
    auto query = Query("select * from \"ODD\"\"NAME\"");
    query->SetUpdateParams(params);
    query->Open();
    TakeTrace();
    query->Edit();
    query->FieldByName("NO\"TE").SetAsString("it's \"quoted\"");
    query->Post();
    EXPECT_EQ(TakeTrace(),
        std::vector<std::string> {
            "update \"ODD\"\"NAME\" set \"NO\"\"TE\"=? where  \"ID\"=? and \"NO\"\"TE\"=? "});
    EXPECT_EQ(Rows("\"ODD\"\"NAME\""), std::vector<std::string> {"1|it's \"quoted\""});
}

// A second connection, on its own driver, reaches the SALESDB data source. salesDriver is declared
// before sales, so it outlives it.
TEST_F(UpdateSqlTest, ASchemaQualifiedTableIsWrittenInItsSchema)
{
    TcsSocketDriver salesDriver;
    auto sales = MakeDatabase(salesDriver, "SALESDB", "SALESTEST");
    // Generated statements run on the driver's own connection: the schema is attached there.
    sales->Execute("attach database '" + Folder + "/sales.db' as SALES");
    TUpdateParams params;
    params.TableName = "SALES.ORDERS";
    params.KeyFields = Lines({"ID"});
    params.UpdateFields = Lines({"ID", "NAME"});
    auto query = Query("select * from ORDERS", sales.get());
    query->SetUpdateParams(params);
    query->Open();
    query->Edit();
    query->FieldByName("NAME").SetAsString("changed");
    query->Post();
    EXPECT_EQ(Rows("ORDERS", "ID", sales.get()), std::vector<std::string> {"1|changed"});
}

// ---------------------------------------------------------------- events

TEST_F(UpdateSqlTest, OnUpdateRecordChecksAPostButReplacesADelete)
{
    // Each case posts or deletes row 2 while OnUpdateRecord answers with one action. Table is the
    // expected PEOPLE contents, and Aborts means the change must throw EAbort.
    struct TCase
    {
        const char *Name;
        bool Delete;
        TUpdateAction Action;
        std::vector<std::string> Table;
        bool Aborts;
    };
    // For a modify, uaApplied and uaSkip both let the generated update run. For a delete,
    // uaApplied sends nothing, yet the record still leaves the cache. uaFail ends either change
    // with EAbort and writes nothing.
    const TCase cases[] = {
        {"applied post runs its statement", false, TUpdateAction::uaApplied,
            {"1|Anna|a|-", "2|Ben|-|-", "3|Cai|c|01"}, false},
        {"skipped post runs its statement too", false, TUpdateAction::uaSkip,
            {"1|Anna|a|-", "2|Ben|-|-", "3|Cai|c|01"}, false},
        {"failed post ends silently", false, TUpdateAction::uaFail, PeopleAtStart, true},
        {"applied delete runs no statement", true, TUpdateAction::uaApplied, PeopleAtStart, false},
        {"failed delete ends silently", true, TUpdateAction::uaFail, PeopleAtStart, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ResetTables();
        auto query = Query("select * from PEOPLE order by ID");
        query->SetUpdateParams(PeopleParams());
        query->Open();
        // Moves from row 1 to row 2, since the rows come in ID order.
        query->Next();
        std::vector<TUpdateKind> kinds;
        // The handler records each kind it is called for and answers with the case's action. The
        // check that action arrives as uaFail runs on every call.
        query->OnUpdateRecord = [&](TcsDataset &, TUpdateKind kind, TUpdateAction &action) {
            EXPECT_EQ(action, TUpdateAction::uaFail) << "every call starts at fail";
            kinds.push_back(kind);
            action = c.Action;
        };
        const auto change = [&] {
            if (c.Delete) {
                query->Delete();
            } else {
                query->Edit();
                query->FieldByName("NAME").SetAsString("Ben");
                query->Post();
            }
        };
        if (c.Aborts)
            EXPECT_THROW(change(), EAbort);
        else
            change();
        // Exactly one call per change, whatever the action.
        EXPECT_EQ(kinds, std::vector<TUpdateKind> {c.Delete ? TUpdateKind::ukDelete : TUpdateKind::ukModify});
        EXPECT_EQ(Rows("PEOPLE"), c.Table);
        // Only a delete that was not aborted shrinks the cache from 3 rows to 2.
        EXPECT_EQ(query->RecordCount(), c.Delete && !c.Aborts ? 2 : 3);
        // An aborted post leaves the dataset in edit, with the new NAME still pending. An aborted
        // delete leaves it browsing the kept row.
        EXPECT_EQ(query->State(), !c.Delete && c.Aborts ? TDataSetState::dsEdit : TDataSetState::dsBrowse)
            << "a post ended silently keeps the edit";
    }
}

// The row is deleted behind the open query, so the generated update finds nothing. The handler's
// first answer is the case's action, and any later call answers uaFail. Missing-row errors on the
// generated path reach OnUpdateError twice, unless the first call aborts.
TEST_F(UpdateSqlTest, ARowThatIsNotThereIsReportedToOnUpdateErrorTwice)
{
    struct TCase
    {
        const char *Name;
        TUpdateAction First;
        int Calls;
        bool Silent;
    };
    const TCase cases[] = {
        {"fail raises the database error after both calls", TUpdateAction::uaFail, 2, false},
        {"applied still raises it", TUpdateAction::uaApplied, 2, false},
        {"abort in the first call ends silently", TUpdateAction::uaAbort, 1, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ResetTables();
        auto query = Query("select * from PEOPLE where ID = 2");
        query->SetUpdateParams(PeopleParams());
        query->Open();
        // Runs on the fixture connection, not through the query, so the query's cache still holds
        // row 2.
        Database->Execute("delete from PEOPLE where ID = 2");
        std::vector<std::string> messages;
        query->OnUpdateError
            = [&](TcsDataset &dataset, const EDatabaseError &error, TUpdateKind kind, TUpdateAction &action) {
                  EXPECT_EQ(&dataset, query.get());
                  EXPECT_EQ(kind, TUpdateKind::ukModify);
                  messages.push_back(error.Message());
                  action = messages.size() == 1 ? c.First : TUpdateAction::uaFail;
              };
        query->Edit();
        query->FieldByName("NAME").SetAsString("Ben");
        if (c.Silent)
            EXPECT_THROW(query->Post(), EAbort);
        else
            EXPECT_TRUE(FailsWith<EDatabaseError>([&] { query->Post(); }, NoRowsAffectedMessage));
        // Two calls give two identical messages, for example, while an abort on the first call
        // gives one.
        EXPECT_EQ(messages, std::vector<std::string>(c.Calls, NoRowsAffectedMessage));
        // The dataset stays in edit in every case, so the change can still be retried or
        // cancelled.
        EXPECT_EQ(query->State(), TDataSetState::dsEdit);
    }
}

// Writing NAME 'REJECT' breaks the PEOPLE check, so the server refuses the statement. Without a
// handler, the server's EODBCError escapes. With a handler that aborts, EAbort escapes instead,
// and the handler sees the server's message. Either way the cache and table must stay as they were
// after Cancel.
TEST_F(UpdateSqlTest, ARejectedStatementLeavesTheCacheAsItWas)
{
    struct TCase
    {
        const char *Name;
        bool Insert;
        bool AbortInHandler;
    };
    const TCase cases[] = {
        {"rejected modify", false, false},
        {"rejected insert", true, false},
        {"rejected modify the handler aborts", false, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ResetTables();
        auto query = Query("select * from PEOPLE order by ID");
        query->SetUpdateParams(PeopleParams());
        query->Open();
        query->Next();
        std::vector<std::string> messages;
        if (c.AbortInHandler) {
            query->OnUpdateError
                = [&](TcsDataset &, const EDatabaseError &error, TUpdateKind, TUpdateAction &action) {
                      messages.push_back(error.Message());
                      action = TUpdateAction::uaAbort;
                  };
        }
        if (c.Insert) {
            // The new record gets ID 8. Its refusal comes from the NAME check, not from the key.
            query->Insert();
            query->FieldByName("ID").SetAsInteger(8);
        } else {
            query->Edit();
        }
        query->FieldByName("NAME").SetAsString("REJECT");
        if (c.AbortInHandler) {
            EXPECT_THROW(query->Post(), EAbort);
            ASSERT_EQ(messages.size(), 1u);
            // The text searched for is SQLite's own message for a failed check constraint.
            EXPECT_NE(messages[0].find("CHECK constraint failed"), std::string::npos) << messages[0];
        } else {
            EXPECT_THROW(query->Post(), EODBCError);
        }
        // The dataset stays in insert or edit, so Cancel is what drops the refused change.
        EXPECT_EQ(query->State(), c.Insert ? TDataSetState::dsInsert : TDataSetState::dsEdit);
        query->Cancel();
        // After Cancel, the refused insert is gone from the cache and a refused edit is undone, so
        // three rows remain under their old names.
        EXPECT_EQ(query->RecordCount(), 3);
        std::vector<std::string> names;
        for (query->First(); !query->Eof(); query->Next())
            names.push_back(query->FieldByName("NAME").AsString());
        EXPECT_EQ(names, (std::vector<std::string> {"Anna", "Bo", "Cai"}));
        EXPECT_EQ(Rows("PEOPLE"), PeopleAtStart);
    }
}

// OnPost runs after the new record is in the cache: row 2 plus the appended row gives a count of
// 2. Its write to NOTE lands in the cached record only, because the insert has already been sent
// by then.
TEST_F(UpdateSqlTest, OnPostRunsOnceTheRecordIsCachedAndItsValuesAreCachedToo)
{
    auto query = Query("select * from PEOPLE where ID = 2");
    query->SetUpdateParams(PeopleParams());
    query->Open();
    int countSeen = 0;
    query->OnPost = [&](TcsDataset &dataset) {
        countSeen = dataset.RecordCount();
        dataset.FieldByName("NOTE").SetAsString("after");
    };
    query->Append();
    query->FieldByName("ID").SetAsInteger(9);
    query->FieldByName("NAME").SetAsString("Ida");
    query->Post();
    EXPECT_EQ(countSeen, 2) << "the new record is in the cache when OnPost runs";
    // The appended record sits after row 2 in the cache, so First then Next reaches it.
    query->First();
    query->Next();
    EXPECT_EQ(query->FieldByName("NOTE").AsString(), "after");
    EXPECT_EQ(Rows("PEOPLE").back(), "9|Ida|-|-") << "what OnPost sets is not written";
}

// All three generated statements run on the connection that holds the transaction, so Rollback
// undoes the update, the insert and the delete together.
TEST_F(UpdateSqlTest, StatementsRunInsideTheOpenTransaction)
{
    auto query = Query("select * from PEOPLE order by ID");
    query->SetUpdateParams(PeopleParams());
    query->Open();
    TakeTrace();
    Database->StartTransaction();
    query->Edit();
    query->FieldByName("NAME").SetAsString("Ann");
    query->Post();
    // The first statement makes the query read every row still pending before the table changes.
    EXPECT_TRUE(query->AllFetched()) << "the rows still to come are read before a statement changes them";
    query->Append();
    query->FieldByName("ID").SetAsInteger(5);
    query->Post();
    query->Last();
    query->Prior();
    query->Delete();
    // Three traced statements, one for each change.
    EXPECT_EQ(TakeTrace().size(), 3u);
    Database->Rollback();
    EXPECT_EQ(Rows("PEOPLE"), PeopleAtStart);
}

// ---------------------------------------------------------------- FieldChanged

TEST_F(UpdateSqlTest, FieldChangedComparesTheEditWithTheCachedRecord)
{
    // Each case edits row 3 (Cai, ID 3, PIC 01), optionally writes one field, asks FieldChanged,
    // then cancels. Every case therefore compares against the same cached record.
    struct TCase
    {
        const char *Name;
        const char *Field;
        std::function<void(TField &)> Write; // none: the field is not written
        bool Changed;
    };
    // Trailing blanks and rewriting the same number count as unchanged. Clearing a text counts as
    // changed. Writing a blob, even with its own byte 01, always counts as changed.
    const TCase cases[] = {
        {"not written", "NAME", nullptr, false},
        {"written with the same text", "NAME", [](TField &f) { f.SetAsString("Cai"); }, false},
        {"only trailing blanks added", "NAME", [](TField &f) { f.SetAsString("Cai  "); }, false},
        {"another text", "NAME", [](TField &f) { f.SetAsString("Cay"); }, true},
        {"a text made NULL", "NAME", [](TField &f) { f.Clear(); }, true},
        {"a number written unchanged", "ID", [](TField &f) { f.SetAsInteger(3); }, false},
        {"a number changed", "ID", [](TField &f) { f.SetAsInteger(4); }, true},
        {"a blob written with its own value", "PIC", [](TField &f) { f.SetAsString(std::string(1, '\x01')); },
            true},
    };
    auto query = Query("select * from PEOPLE where ID = 3");
    // LocalEdit lets the query be edited without any update settings.
    query->QueryOptions.LocalEdit = true;
    query->Open();
    // A null field pointer is reported as unchanged, outside any edit.
    EXPECT_FALSE(query->FieldChanged(nullptr));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        query->Edit();
        TField &field = query->FieldByName(c.Field);
        if (c.Write)
            c.Write(field);
        EXPECT_EQ(query->FieldChanged(&field), c.Changed);
        query->Cancel();
    }
    // First stores NULL in NOTE, then clears it again in a new edit. Cached NULL against edited
    // NULL must compare equal.
    query->Edit();
    query->FieldByName("NOTE").Clear();
    query->Post();
    query->Edit();
    query->FieldByName("NOTE").Clear();
    EXPECT_FALSE(query->FieldChanged(&query->FieldByName("NOTE"))) << "two NULLs are equal";
    query->Cancel();
}

// ---------------------------------------------------------------- hand-written statements

TEST_F(UpdateSqlTest, AnUpdateObjectFillsItsParametersFromTheQueryAndItsMaster)
{
    // The detail's :ID parameter takes the master's current ID, so the detail first shows customer
    // 1's orders, 10 and 11.
    auto master = Query("select ID from CUST order by ID");
    auto detail = Query("select ORDERID, AMOUNT from ORDERS where CUSTID = :ID order by ORDERID");
    detail->SetDataSource(master.get());
    // TWICE lives only in the dataset. OnCalcFields sets it to twice AMOUNT, which the last delete
    // statement compares against.
    detail->AddCalculatedField("TWICE", TFieldType::ftFloat);
    detail->OnCalcFields = [](TcsDataset &dataset) {
        dataset.FieldByName("TWICE").SetAsFloat(dataset.FieldByName("AMOUNT").AsFloat() * 2);
    };
    TSQLUpdate update;
    // In these statements, :NAME takes the edited value and :OLD_NAME takes the value as it was
    // cached before the edit.
    update.SetModifySQL(
        Lines({"update ORDERS set ORDERID = :ORDERID, AMOUNT = :AMOUNT", "where ORDERID = :OLD_ORDERID"}));
    update.SetInsertSQL(
        Lines({"insert into ORDERS (ORDERID, CUSTID, AMOUNT)", "values (:ORDERID, :ID, :AMOUNT)"}));
    update.SetDeleteSQL(Lines({"delete from ORDERS where ORDERID = :OLD_ORDERID"}));
    detail->SetUpdateObject(&update);
    master->Open();
    detail->Open();

    // Order 10 becomes 12. The where part uses OLD_ORDERID, which is 10, so the right row is found
    // even though the key changed.
    detail->Edit();
    detail->FieldByName("ORDERID").SetAsInteger(12);
    detail->Post();
    EXPECT_EQ(Rows("ORDERS", "ORDERID"), (std::vector<std::string> {"11|1|2.5", "12|1|1.5", "20|2|9"}))
        << "the key changed: OLD_ names the row as it was";

    // Moving the master to customer 2 refills the detail with order 20 alone.
    master->Next();
    detail->Append();
    detail->FieldByName("ORDERID").SetAsInteger(21);
    detail->FieldByName("AMOUNT").SetAsFloat(4);
    detail->Post();
    EXPECT_EQ(Rows("ORDERS", "ORDERID").back(), "21|2|4")
        << "ID is no field of the detail: the master gives it";

    // First is order 20 here, so the delete removes 20 and leaves the appended 21.
    detail->First();
    detail->Delete();
    EXPECT_EQ(Rows("ORDERS", "ORDERID"), (std::vector<std::string> {"11|1|2.5", "12|1|1.5", "21|2|4"}));

    // New lines replace the statement of their kind; a calculated field gives its value.
    update.SetDeleteSQL(Lines({"delete from ORDERS where ORDERID = :OLD_ORDERID and AMOUNT = 0"}));
    // Only order 21, with AMOUNT 4, is left in the detail, so "AMOUNT = 0" matches no row. The
    // delete fails, and the record stays cached.
    detail->First();
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { detail->Delete(); }, NoRowsAffectedMessage));
    EXPECT_EQ(detail->RecordCount(), 1);
    // For order 21, TWICE is 4 * 2 = 8, and AMOUNT * 2 in the table is also 8, so this delete
    // finds the row.
    update.SetDeleteSQL(Lines({"delete from ORDERS where ORDERID = :OLD_ORDERID and AMOUNT * 2 = :TWICE"}));
    detail->Delete();
    EXPECT_EQ(Rows("ORDERS", "ORDERID"), (std::vector<std::string> {"11|1|2.5", "12|1|1.5"}));
}

TEST_F(UpdateSqlTest, AnUpdateObjectReportsAMissingRowOnceAndAServerErrorOnce)
{
    // A missing row and a refused statement on the update-object path each reach OnUpdateError
    // exactly once. Afterwards the dataset stays in edit. These statements change no row, so no
    // reset between cases is needed.
    struct TCase
    {
        const char *Name;
        const char *ModifySQL;
        TUpdateAction Action;
        bool ServerError;
    };
    const TCase cases[] = {
        {"no row, handler fails", "update ORDERS set AMOUNT = :AMOUNT where ORDERID = -1",
            TUpdateAction::uaFail, false},
        {"no row, handler aborts", "update ORDERS set AMOUNT = :AMOUNT where ORDERID = -1",
            TUpdateAction::uaAbort, false},
        {"rejected, handler fails", "update NO_SUCH_TABLE set AMOUNT = :AMOUNT", TUpdateAction::uaFail, true},
        {"rejected, handler aborts", "update NO_SUCH_TABLE set AMOUNT = :AMOUNT", TUpdateAction::uaAbort,
            true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto query = Query("select ORDERID, AMOUNT from ORDERS where ORDERID = 10");
        TSQLUpdate update;
        update.SetModifySQL(Lines({c.ModifySQL}));
        query->SetUpdateObject(&update);
        query->Open();
        std::vector<std::string> messages;
        query->OnUpdateError
            = [&](TcsDataset &, const EDatabaseError &error, TUpdateKind kind, TUpdateAction &action) {
                  EXPECT_EQ(kind, TUpdateKind::ukModify);
                  messages.push_back(error.Message());
                  action = c.Action;
              };
        query->Edit();
        query->FieldByName("AMOUNT").SetAsFloat(3);
        // uaAbort always ends in EAbort. With uaFail, the original error escapes: the server's
        // EODBCError, or the database error for no rows.
        if (c.Action == TUpdateAction::uaAbort)
            EXPECT_THROW(query->Post(), EAbort);
        else if (c.ServerError)
            EXPECT_THROW(query->Post(), EODBCError);
        else
            EXPECT_TRUE(FailsWith<EDatabaseError>([&] { query->Post(); }, NoRowsAffectedMessage));
        ASSERT_EQ(messages.size(), 1u);
        // The server's message names the missing table. A missing row gives the plain
        // NoRowsAffectedMessage.
        if (c.ServerError)
            EXPECT_NE(messages[0].find("NO_SUCH_TABLE"), std::string::npos) << messages[0];
        else
            EXPECT_EQ(messages[0], NoRowsAffectedMessage);
        EXPECT_EQ(query->State(), TDataSetState::dsEdit);
    }
}

// A query holds either its own settings or an update object, never both. Each object serves one
// query at a time, and destroying either side clears the other's link.
TEST_F(UpdateSqlTest, AQueryHasEitherUpdateParamsOrAnUpdateObjectAndEachSideForgetsTheOther)
{
    auto first = Query("select * from PEOPLE");
    auto second = Query("select * from PEOPLE");
    // A new query already owns settings, but with no table name it cannot modify.
    ASSERT_NE(first->UpdateParams(), nullptr) << "a new query has settings of its own";
    EXPECT_FALSE(first->CanModify()) << "without a table name";
    first->SetUpdateParams(PeopleParams());
    EXPECT_TRUE(first->CanModify());
    EXPECT_EQ(first->UpdateParams()->TableName, "PEOPLE");

    auto update = std::make_unique<TSQLUpdate>();
    // Attaching an object drops the query's own settings and links the object back to the query.
    first->SetUpdateObject(update.get());
    EXPECT_EQ(first->UpdateParams(), nullptr);
    EXPECT_EQ(update->DataSet(), first.get());
    EXPECT_TRUE(first->CanModify());

    // Re-attaching the object to a second query unlinks it from the first.
    second->SetUpdateObject(update.get());
    EXPECT_EQ(first->UpdateObject(), nullptr) << "an update object serves one query";
    EXPECT_EQ(update->DataSet(), second.get());

    // Giving the second query settings detaches the object, leaving it serving no dataset.
    second->SetUpdateParams(PeopleParams(TUpdateMode::upWhereAll));
    EXPECT_EQ(second->UpdateObject(), nullptr);
    EXPECT_EQ(update->DataSet(), nullptr);
    EXPECT_EQ(second->UpdateParams()->UpdateMode, TUpdateMode::upWhereAll);

    first->SetUpdateObject(update.get());
    update.reset();
    EXPECT_EQ(first->UpdateObject(), nullptr) << "a destroyed update object is forgotten";

    // The object outlives the query. Once the query is destroyed, ExecSQL has no dataset and
    // raises the database error.
    TSQLUpdate outlived;
    auto gone = Query("select * from PEOPLE");
    gone->SetUpdateObject(&outlived);
    gone.reset();
    EXPECT_EQ(outlived.DataSet(), nullptr) << "a destroyed query is forgotten";
    EXPECT_TRUE(FailsWith<EDatabaseError>(
        [&] { outlived.ExecSQL(TUpdateKind::ukDelete); }, "The update statements serve no dataset"));
}

// With no update settings given, the generated delete has an empty quoted table name and an empty
// where part. The server refuses it, and the row stays both in the cache and in the table.
TEST_F(UpdateSqlTest, ADeleteWithoutATableNameFailsAtTheServerAndKeepsTheRow)
{
    auto query = Query("select * from PEOPLE where ID = 1");
    query->Open();
    TakeTrace();
    EXPECT_THROW(query->Delete(), EODBCError);
    EXPECT_EQ(TakeTrace(), std::vector<std::string> {"delete from \"\" where  "});
    EXPECT_EQ(query->RecordCount(), 1);
    EXPECT_EQ(Rows("PEOPLE"), PeopleAtStart);
}

} // namespace
} // namespace lumora
