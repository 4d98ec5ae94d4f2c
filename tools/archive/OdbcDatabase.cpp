// The archive database over unixODBC: text crosses as UTF-16, numbers as 64-bit integers, and every
// driver failure becomes EDatabaseError naming the data source.
#include "tools/archive/OdbcDatabase.h"

#include "platform/core/StrUtils.h"
#include "platform/core/Unicode.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace lumora {

namespace {

// One parameter value as recorded by Bind; ExecuteRuns reads only the member that IsText selects,
// and the other keeps whatever it held before.
struct BoundValue
{
    bool IsText = false;
    std::u16string Text;
    SQLBIGINT Number = 0;
};

// Runs held back before they go to the database together; bounds the memory a long document takes.
constexpr std::size_t MaxBatchRuns = 1000;

// One parameter's values for every run of an execution, bound column-wise; kept in place until the
// execution has read them.
struct ParameterColumn
{
    bool IsText = false;
    // Starts at 1 so a column whose texts are all empty still binds a non-zero size, then grows to
    // the longest text of any run. For example, texts "AB" and "HELLO" give Width 5 and slots of 6
    // char16_t.
    std::size_t Width = 1; // characters per text value, without the terminating zero
    // One zero-filled slot of Width + 1 characters per run, so each value ends in a zero inside
    // its own slot.
    std::vector<char16_t> Text;
    std::vector<SQLBIGINT> Numbers;
    // For text, each value's length in bytes without the terminator. Number columns leave every
    // entry at zero.
    std::vector<SQLLEN> Indicators;
};

// Bind only records values in FParameters. Nothing reaches the driver until Step, Run or RunBatch
// executes, and each execution rebinds every parameter as column-wise arrays.
class OdbcStatement final : public ArchiveStatement
{
public:
    // Prepares once, and every later execution reuses the prepared statement. A failure to prepare
    // comes out as EDatabaseError through Guarded.
    OdbcStatement(OdbcDatabase &db, std::string_view sql)
        : FDb(db)
        , FStatement(db.Connection())
    {
        Guarded([&] { FStatement.Prepare(Utf8ToUtf16(sql)); });
    }

    // Indexes start at 1. Skipping an index leaves that parameter as a number 0.
    void Bind(int index, std::string_view text) override
    {
        BoundValue &value = Parameter(index);
        value.IsText = true;
        value.Text = Utf8ToUtf16(text);
    }

    void Bind(int index, std::int64_t number) override
    {
        BoundValue &value = Parameter(index);
        value.IsText = false;
        value.Number = number;
    }

    // The first call executes with the current parameters and reads the column count. Each call
    // then fetches one row and copies every column into FRow as UTF-8 text. When the rows run out,
    // Reset closes the cursor, so the next Step executes again.
    bool Step() override
    {
        if (!FExecuted) {
            ExecutePrepared();
            FExecuted = true;
            FColumnCount = Guarded([&] { return FStatement.ResultColumnCount(); });
        }
        const bool fetched = Guarded([&] { return FStatement.Fetch(); });
        // Cleared before the check, so reading a column after the last row fails instead of
        // returning the previous row.
        FRow.clear();
        if (!fetched) {
            Reset();
            return false;
        }
        std::u16string text;
        for (int column = 1; column <= FColumnCount; ++column) {
            // A false result means SQL NULL, kept as an empty optional so ColumnIsNull can tell it
            // from an empty string.
            const bool present = Guarded([&] { return FStatement.GetText(column, text); });
            FRow.push_back(present ? std::optional<std::string>(Utf16ToUtf8(text)) : std::nullopt);
        }
        return true;
    }

    // For statements without result rows: one execution, then the cursor is closed at once.
    void Run() override
    {
        ExecutePrepared();
        Reset();
    }

    // Copies the current parameters as one run and leaves them bound, so only the changed ones
    // need binding before the next call. Reaching MaxBatchRuns sends the batch, so at most 1000
    // runs are held. The caller must still call RunBatch for the remainder.
    void AddToBatch() override
    {
        FBatch.push_back(FParameters);
        if (FBatch.size() == MaxBatchRuns)
            RunBatch();
    }

    void RunBatch() override
    {
        // With nothing held this does nothing, so a final RunBatch right after a flush inside
        // AddToBatch sends no empty execution.
        if (FBatch.empty())
            return;
        // Cleared first: after a failure the held runs are gone with the transaction they were in.
        const std::vector<std::vector<BoundValue>> runs = std::move(FBatch);
        // A moved-from vector is valid but unspecified; clear makes it empty for sure.
        FBatch.clear();
        ExecuteRuns(runs);
        Reset();
    }

    // The bound parameters survive; only the cursor and the fetched row go.
    void Reset() override
    {
        FStatement.CloseCursor();
        FExecuted = false;
        FRow.clear();
    }

    int ColumnCount() const override { return FColumnCount; }

    std::string ColumnText(int column) const override
    {
        const std::optional<std::string> &value = Value(column);
        return value ? *value : std::string();
    }

    // Values arrive as text and are parsed here. Columns are 0-based, but the message counts from
    // 1: column 0 holding "12a" fails as "column 1 holds '12a'".
    std::int64_t ColumnInt(int column) const override
    {
        const std::string text = ColumnText(column);
        std::int64_t number = 0;
        if (!TryStrToInt64(text, number))
            FDb.Fail("column " + IntToStr(column + 1) + " holds '" + text + "', not a whole number");
        return number;
    }

    bool ColumnIsNull(int column) const override { return !Value(column).has_value(); }

private:
    // Grows FParameters up to the index, so the statement's parameter count is the highest index
    // ever bound.
    BoundValue &Parameter(int index)
    {
        if (index < 1)
            FDb.Fail("parameter " + IntToStr(index) + " does not exist");
        if (FParameters.size() < static_cast<std::size_t>(index))
            FParameters.resize(static_cast<std::size_t>(index));
        return FParameters[static_cast<std::size_t>(index - 1)];
    }

    // Fails when no row is current, that is, before a Step that returned true or after the last
    // row.
    const std::optional<std::string> &Value(int column) const
    {
        if (column < 0 || static_cast<std::size_t>(column) >= FRow.size())
            FDb.Fail("no column " + IntToStr(column + 1) + " in the current row");
        return FRow[static_cast<std::size_t>(column)];
    }

    // A single execution is a batch of one run with the current parameters.
    void ExecutePrepared() { ExecuteRuns({FParameters}); }

    // Executes the prepared statement once per entry of `runs`, all in one call with parameter arrays.
    void ExecuteRuns(const std::vector<std::vector<BoundValue>> &runs)
    {
        // The column layout comes from FParameters, so every run must have that many values; the
        // loop below checks this.
        const std::size_t count = runs.size();
        const std::size_t parameters = FParameters.size();
        // Members, not locals: a driver that reads its rows as they are fetched (the SQLite driver) may
        // read the bound values then, so they live until the next execution.
        std::vector<ParameterColumn> &columns = FBoundColumns;
        // Replaces the arrays of the previous execution, which were only needed until now.
        columns.assign(parameters, ParameterColumn {});
        for (std::size_t p = 0; p < parameters; ++p) {
            ParameterColumn &column = columns[p];
            // runs.front() always exists: ExecutePrepared passes one run, and RunBatch returns
            // early when empty.
            column.IsText = runs.front()[p].IsText;
            column.Indicators.resize(count);
            for (const std::vector<BoundValue> &run : runs) {
                if (run.size() != parameters || run[p].IsText != column.IsText)
                    FDb.Fail("parameter " + IntToStr(static_cast<std::int64_t>(p + 1))
                        + " is bound to a text in one run and a number in another");
                // Number values have empty Text, so for number columns Width stays 1 and is never
                // used.
                column.Width = std::max(column.Width, run[p].Text.size());
            }
            if (column.IsText)
                column.Text.assign((column.Width + 1) * count, u'\0');
            else
                column.Numbers.resize(count);
            for (std::size_t r = 0; r < count; ++r) {
                const BoundValue &value = runs[r][p];
                if (column.IsText) {
                    // Run r goes to offset r * (Width + 1). With Width 5, run 2 starts at
                    // character 12; the rest of its slot stays zero.
                    std::copy(value.Text.begin(), value.Text.end(),
                        column.Text.begin() + static_cast<std::ptrdiff_t>(r * (column.Width + 1)));
                    // SQL_C_WCHAR lengths are in bytes, two per char16_t.
                    column.Indicators[r] = static_cast<SQLLEN>(value.Text.size() * sizeof(char16_t));
                } else {
                    column.Numbers[r] = value.Number;
                }
            }
        }
        std::vector<SQLUSMALLINT> &statuses = FStatuses;
        // Every entry starts as SQL_PARAM_UNUSED; the driver overwrites the entries of the runs it
        // processes.
        statuses.assign(count, SQL_PARAM_UNUSED);
        Guarded([&] {
            const SQLHANDLE handle = FStatement.Handle();
            // Drops the previous execution's bindings, whose arrays and widths may differ from
            // these.
            FStatement.Check(SQLFreeStmt(handle, SQL_RESET_PARAMS));
            // Column-wise binding means one array of count values per parameter, matching
            // ParameterColumn.
            FStatement.Check(SQLSetStmtAttr(handle, SQL_ATTR_PARAM_BIND_TYPE,
                reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_PARAM_BIND_BY_COLUMN)), 0));
            // Tells the driver to execute once per run within the single SQLExecute below.
            FStatement.Check(SQLSetStmtAttr(handle, SQL_ATTR_PARAMSET_SIZE,
                reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(count)), 0));
            FStatement.Check(SQLSetStmtAttr(handle, SQL_ATTR_PARAM_STATUS_PTR, statuses.data(), 0));
            SQLUSMALLINT number = 0;
            for (ParameterColumn &column : columns) {
                ++number;
                if (column.IsText) {
                    // Column size is Width characters; the buffer length is one slot in bytes,
                    // which for column-wise binding is the step from one value to the next.
                    FStatement.Check(SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_WCHAR,
                        SQL_WVARCHAR, column.Width, 0, column.Text.data(),
                        static_cast<SQLLEN>((column.Width + 1) * sizeof(char16_t)),
                        column.Indicators.data()));
                } else {
                    // A fixed-size 64-bit integer needs neither column size nor buffer length.
                    FStatement.Check(SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_SBIGINT,
                        SQL_BIGINT, 0, 0, column.Numbers.data(), 0, column.Indicators.data()));
                }
            }
            const SQLRETURN result = SQLExecute(handle);
            // A searched UPDATE or DELETE that touched no row answers "no data".
            const bool failed
                = result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO && result != SQL_NO_DATA;
            // The statement's diagnostics go into EOdbcError, which Guarded turns into
            // EDatabaseError naming the data source.
            if (failed)
                throw EOdbcError(DiagnosticText(SQL_HANDLE_STMT, handle));
        });
        // SQLExecute can report success with info while a single run failed, so the status of
        // every run is checked.
        for (const SQLUSMALLINT status : statuses) {
            if (status == SQL_PARAM_ERROR)
                FDb.Fail("a run of a batched statement failed without a diagnostic");
        }
    }

    // Runs an ODBC call and names the data source in its failure.
    template<typename Action> std::invoke_result_t<Action> Guarded(Action action) const
    {
        // Fail never returns, so the catch branch needs no value.
        try {
            return action();
        } catch (const EOdbcError &e) {
            FDb.Fail(e.Message());
        }
    }

    OdbcDatabase &FDb;
    mutable TOdbcStatement FStatement;
    std::vector<BoundValue> FParameters;
    // Runs waiting for RunBatch, never more than MaxBatchRuns.
    std::vector<std::vector<BoundValue>> FBatch;
    // FBoundColumns and FStatuses are the arrays whose addresses the driver was given; they live
    // until the next execution replaces them.
    std::vector<ParameterColumn> FBoundColumns;
    std::vector<SQLUSMALLINT> FStatuses;
    // True while the result of an execution started by Step is open. Reset clears it, so the next
    // Step executes afresh.
    bool FExecuted = false;
    // Kept after Reset; it describes the last execution.
    int FColumnCount = 0;
    // The current row's columns, empty when no row is current.
    std::vector<std::optional<std::string>> FRow;
};

// The type as the archive's DDL writes it. The SQLite driver reports the declared type itself; server
// databases report the base name ("numeric", "bpchar") with the size apart, and the SQL type they map
// it to may depend on the size (psqlODBC turns a long varchar into a long-text type).
std::string DeclaredType(
    SQLSMALLINT dataType, const std::string &typeName, std::int64_t size, std::int64_t digits)
{
    // Upper-cased, so the comparisons below do not depend on the case the driver uses.
    const std::string name = UpperCase(typeName);
    // A name that already carries its size, such as "varchar(10)", returns as "VARCHAR(10)".
    if (name.find('(') != std::string::npos)
        return name;
    const auto sized = [&](std::string_view base) {
        return std::string(base) + "(" + IntToStr(size) + ")";
    };
    // Names are checked before the type code because the code a driver reports for a varchar may
    // depend on its size.
    if (name == "VARCHAR" || name == "CHARACTER VARYING" || name == "NVARCHAR")
        return sized("VARCHAR");
    if (name == "CHAR" || name == "BPCHAR" || name == "CHARACTER" || name == "NCHAR")
        return sized("CHAR");
    if (name == "INT4" || name == "INT")
        return "INTEGER";
    // Falls back on the SQL type code when the name is unknown. SQL_DECIMAL with size 9 and digits
    // 2 gives "NUMERIC(9,2)".
    switch (dataType) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return "NUMERIC(" + IntToStr(size) + "," + IntToStr(digits) + ")";
    case SQL_CHAR:
    case SQL_WCHAR:
        return sized("CHAR");
    case SQL_VARCHAR:
    case SQL_WVARCHAR:
        return sized("VARCHAR");
    case SQL_INTEGER:
        return "INTEGER";
    // Any other type keeps its upper-cased name without a size.
    default:
        return name;
    }
}

} // namespace

// Walks the key=value pairs separated by ";", copying each key as written and masking the value
// when the trimmed key is PWD or Password in any case. For example, "DSN=x;PWD={a;b}" gives
// "DSN=x;PWD=***", because the braces keep the inner ";" inside the value.
std::string ConnectionStringForDisplay(std::string_view connectionString)
{
    std::string shown;
    std::size_t at = 0;
    while (at < connectionString.size()) {
        const std::size_t equals = connectionString.find('=', at);
        // Trailing text without "=" is copied as it stands.
        if (equals == std::string_view::npos) {
            shown += connectionString.substr(at);
            break;
        }
        const std::string_view key = connectionString.substr(at, equals - at);
        std::size_t end = equals + 1;
        if (end < connectionString.size() && connectionString[end] == '{') {
            // A braced value may hold ";"; "}}" inside it stands for one "}".
            for (++end; end < connectionString.size(); ++end) {
                if (connectionString[end] != '}')
                    continue;
                // "}}" steps over both characters and goes on, and a single "}" closes the value.
                // An unclosed brace runs to the end of the string.
                if (end + 1 < connectionString.size() && connectionString[end + 1] == '}')
                    ++end;
                else
                    break;
            }
        }
        // The value ends at the next ";" after the braced part, or at the end of the string.
        end = std::min(connectionString.find(';', end), connectionString.size());
        const std::string_view value = connectionString.substr(equals + 1, end - equals - 1);
        const std::string name = Trim(std::string(key));
        const bool secret = SameText(name, "PWD") || SameText(name, "Password");
        shown += std::string(key) + "=" + (secret ? std::string("***") : std::string(value));
        // A ";" is written only where the input had one, so none is added at the end and a
        // trailing one is kept.
        if (end < connectionString.size())
            shown += ';';
        // Stepping past the end of the string ends the loop.
        at = end + 1;
    }
    return shown;
}

// FName is built first, so even a failure to connect is reported with the password masked.
OdbcDatabase::OdbcDatabase(const std::string &connectionString)
    : FName(ConnectionStringForDisplay(connectionString))
{
    try {
        FEnvironment = std::make_unique<TOdbcEnvironment>();
        FOwnConnection = std::make_unique<TOdbcConnection>(*FEnvironment);
        FOwnConnection->DriverConnect(Utf8ToUtf16(connectionString));
    } catch (const EOdbcError &e) {
        throw EDatabaseError("Cannot connect to the ODBC data source " + FName + ": " + e.Message());
    }
    // Set only once the connection succeeded.
    FConnection = FOwnConnection.get();
}

// Borrowed connection: FEnvironment and FOwnConnection stay null, and destroying this object
// leaves the connection alone.
OdbcDatabase::OdbcDatabase(TOdbcConnection &connection, std::string name)
    : FName(std::move(name))
    , FConnection(&connection)
{ }

// Members are destroyed in reverse order, so an owned connection goes before the environment it
// was made in.
OdbcDatabase::~OdbcDatabase() = default;

void OdbcDatabase::Fail(const std::string &message) const
{
    throw EDatabaseError(FName + ": " + message);
}

void OdbcDatabase::Execute(const std::string &sql)
{
    try {
        // A statement of its own for each call, freed when it leaves scope.
        TOdbcStatement statement(*FConnection);
        statement.ExecDirect(Utf8ToUtf16(sql));
    } catch (const EOdbcError &e) {
        Fail(e.Message());
    }
}

std::unique_ptr<ArchiveStatement> OdbcDatabase::Prepare(std::string_view sql)
{
    try {
        return std::make_unique<OdbcStatement>(*this, sql);
    } catch (const EOdbcError &e) {
        Fail(e.Message());
    }
}

// Lists objects of type TABLE in every catalog and schema. Column 3 of the result is the table
// name, and rows where it is null are skipped.
std::vector<std::string> OdbcDatabase::TableNames()
{
    std::vector<std::string> names;
    try {
        TOdbcStatement statement(*FConnection);
        statement.Tables(u"", u"", u"", u"TABLE");
        std::u16string name;
        while (statement.Fetch()) {
            if (statement.GetText(3, name))
                names.push_back(Utf16ToUtf8(name));
        }
    } catch (const EOdbcError &e) {
        Fail(e.Message());
    }
    return names;
}

std::vector<TableColumn> OdbcDatabase::Columns(std::string_view table)
{
    // A server database folds the archive's unquoted names to its own case ("catalog" in PostgreSQL).
    const std::string name = FindTable(TableNames(), table);
    std::vector<TableColumn> columns;
    // No matching table gives an empty list.
    if (name.empty())
        return columns;
    try {
        TOdbcStatement statement(*FConnection);
        std::u16string wideName = Utf8ToUtf16(name);
        // Null catalog and schema with the table name as the pattern.
        statement.Check(SQLColumnsW(statement.Handle(), nullptr, 0, nullptr, 0,
            reinterpret_cast<SQLWCHAR *>(wideName.data()), static_cast<SQLSMALLINT>(wideName.size()), nullptr,
            0));
        // Empty until the first exact match. That row's schema then decides which rows count.
        std::optional<std::u16string> schema;
        std::u16string text;
        std::u16string typeName;
        while (statement.Fetch()) {
            // The name is a pattern in which "_" matches any character, and several schemas may
            // have a table of that name: keep the exact name in the first schema only.
            std::u16string rowSchema;
            if (!statement.GetText(2, rowSchema))
                rowSchema.clear();
            if (!statement.GetText(3, text) || text != wideName || (schema && *schema != rowSchema))
                continue;
            schema = rowSchema;
            std::u16string columnName;
            if (!statement.GetText(4, columnName))
                columnName.clear();
            // Columns 5, 6, 7 and 9 of the SQLColumns result are DATA_TYPE, TYPE_NAME, COLUMN_SIZE
            // and DECIMAL_DIGITS.
            const auto dataType = static_cast<SQLSMALLINT>(statement.GetInteger(5, 0));
            if (!statement.GetText(6, typeName))
                typeName.clear();
            const std::int64_t size = statement.GetInteger(7, 0);
            const std::int64_t digits = statement.GetInteger(9, 0);
            columns.push_back(
                {Utf16ToUtf8(columnName), DeclaredType(dataType, Utf16ToUtf8(typeName), size, digits)});
        }
    } catch (const EOdbcError &e) {
        Fail(e.Message());
    }
    return columns;
}

void OdbcDatabase::Begin()
{
    try {
        FConnection->StartTransaction();
    } catch (const EOdbcError &e) {
        Fail(e.Message());
    }
}

void OdbcDatabase::Commit()
{
    try {
        FConnection->EndTransaction(true);
    } catch (const EOdbcError &e) {
        Fail(e.Message());
    }
}

// Swallows every failure, so it can run during stack unwinding.
void OdbcDatabase::Rollback() noexcept
{
    try {
        FConnection->EndTransaction(false);
    } catch (...) {
        // The connection may be gone; the server rolls back what it never saw committed.
    }
}

} // namespace lumora
