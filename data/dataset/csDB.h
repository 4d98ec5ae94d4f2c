// The database, the driver interface, the process-wide name list and the cached query dataset.
#pragma once

#include "data/dataset/csCache.h"
#include "data/dataset/csClasses.h"
#include "data/dataset/csFields.h"
#include "data/gateway/ODBCClient.h"
#include "platform/core/CodePage.h"
#include "platform/core/StringList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

class TcsCustomDatabase;
class TcsDataset;

// True on the thread that started the program; the screen is touched only from there.
bool OnMainThread() noexcept;

// The SQL-wait cursor for the lifetime of the object; on other threads than the main one it does nothing.
class TSQLWaitCursor
{
public:
    TSQLWaitCursor();
    ~TSQLWaitCursor();
    TSQLWaitCursor(const TSQLWaitCursor &) = delete;
    TSQLWaitCursor &operator=(const TSQLWaitCursor &) = delete;

private:
    bool FShown;
};

enum class TTransIsolation { tiDirtyRead, tiReadCommitted, tiRepeatableRead };

using TNotifyEvent = std::function<void(void *sender)>;
using TLoginEvent = std::function<void(TcsCustomDatabase &sender, bool &cancelOpen)>;
using TTraceSQLEvent = std::function<void(const std::string &debugText)>;
using TDataSetNotifyEvent = std::function<void(TcsDataset &dataset)>;
using TFilterRecordEvent = std::function<void(TcsDataset &dataset, bool &accept)>;

// The abstract driver through which a database reaches its server.
class TcsCustomSQLDriver
{
public:
    static constexpr int DefaultRowsPerFetch = 200;

    TcsCustomSQLDriver() = default;
    virtual ~TcsCustomSQLDriver();
    TcsCustomSQLDriver(const TcsCustomSQLDriver &) = delete;
    TcsCustomSQLDriver &operator=(const TcsCustomSQLDriver &) = delete;

    virtual void SetFieldOrigins(TcsDataset &) { }
    virtual void SetRowsPerFetch(int rows) { FRowsPerFetch = rows; }
    virtual void SetPoolSize(int size) { FPoolSize = size; }
    virtual void Disconnect() = 0;
    virtual void Connect() = 0;
    // 0 start, 1 commit, 2 rollback.
    virtual void Transaction(int kind) = 0;
    virtual bool InTransaction() = 0;
    virtual void GetDefaultIndexFieldNames(const std::string &, TStringList &) { }
    virtual void GetIndexFieldNames(const std::string &table, const std::string &index, TStringList &list)
        = 0;
    virtual void GetIndexNames(const std::string &table, TStringList &list) = 0;
    virtual void GetTableNames(const std::string &argument, TStringList &list) = 0;
    virtual void GetDatabaseNames(TStringList &list) = 0;
    virtual void GetDataSourceNames(TStringList &, const std::string &, int, int) { }
    // Returns the rows affected as the server reports them.
    virtual int Execute(const std::string &statement, const TParams *params, TcsDataset *dataset) = 0;
    virtual bool GetFieldDefs(TcsDataset &) { return false; }
    virtual bool FetchRow(TcsDataset &dataset, std::string &record) = 0;
    virtual void ReleaseClient(std::unique_ptr<TODBCClient> &client) = 0;
    virtual void ClearClient(TODBCClient &) { }
    virtual std::unique_ptr<TODBCClient> AcquireClient() = 0;
    virtual void PrepareStatement(const std::string &, TcsDataset &) { }
    virtual void UnprepareStatement(TcsDataset &) { }
    virtual void ExecuteBatch(const TStringList &) { }

    // The statement with every "?" replaced by the literal of the next parameter ("??" is one "?"),
    // followed by one blank; unchanged without parameters. More markers than parameters fail with the
    // parameter list's index error.
    static std::string SubstituteParams(const std::string &statement, const TParams *params);
    // The SQL literal of one parameter.
    static std::string ParamLiteral(const TParam &param);

    // Record operations on the record that FetchRow is filling; `fieldNo` is 1-based.
    void SetFieldValue(int fieldNo, std::string_view bytes, std::string &record);
    void SetFieldNull(int fieldNo, std::string &record);
    void SetBlobValue(int fieldNo, std::string_view bytes, std::string &record);

    TcsCustomDatabase *Database() const noexcept { return FDatabase; }
    void SetDatabase(TcsCustomDatabase *database) noexcept { FDatabase = database; }
    TTransIsolation TransIsolation = TTransIsolation::tiReadCommitted;
    TTraceSQLEvent TraceEvent;
    int RowsPerFetch() const noexcept { return FRowsPerFetch; }
    int PoolSize() const noexcept { return FPoolSize; }

protected:
    TcsDataset *FCurrentDataset = nullptr;
    int FRowsPerFetch = DefaultRowsPerFetch;
    int FPoolSize = 0;
    TcsCustomDatabase *FDatabase = nullptr;
};

class TcsCustomDatabase
{
public:
    TcsCustomDatabase();
    virtual ~TcsCustomDatabase();
    TcsCustomDatabase(const TcsCustomDatabase &) = delete;
    TcsCustomDatabase &operator=(const TcsCustomDatabase &) = delete;

    TcsCustomSQLDriver *Driver() const noexcept { return FDriver; }
    virtual void SetDriver(TcsCustomSQLDriver *driver);

    bool Connected() const noexcept { return FConnected; }
    void SetConnected(bool value);
    virtual void Open() { SetConnected(true); }
    virtual void Close() { SetConnected(false); }

    // The component name; gives an empty DataBaseName its value and registers it.
    const std::string &Name() const noexcept { return FName; }
    void SetName(const std::string &name);
    const std::string &DataBaseName() const noexcept { return FDataBaseName; }
    // A name another database has taken is refused silently.
    void SetDataBaseName(const std::string &name);

    const TStringList &Params() const noexcept { return FParams; }
    TStringList &Params() noexcept { return FParams; }
    void SetParams(const TStringList &params) { FParams = params; }

    int ConnectionPoolSize() const noexcept { return FConnectionPoolSize; }
    void SetConnectionPoolSize(int size);

    int Execute(const std::string &statement, const TParams *params = nullptr, TcsDataset *dataset = nullptr);
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction();

    void RegisterDataset(TcsDataset *dataset) { FDatasets.Add(dataset); }
    void UnregisterDataset(TcsDataset *dataset) { FDatasets.Remove(dataset); }
    int DatasetCount() const { return FDatasets.Count(); }

    // Free for the owner's use (the database manager keeps the database kind here).
    int Tag = 0;
    // The code page of the server's text; Locate folds letter case by it.
    int CodePage = DefaultCodePage;
    bool Exclusive = false;
    bool LoginPrompt = true;
    bool ReadOnly = false;
    TTransIsolation TransIsolation = TTransIsolation::tiReadCommitted;
    TNotifyEvent OnConnectError;
    TNotifyEvent BeforeConnect;
    TNotifyEvent AfterConnect;
    TNotifyEvent BeforeDisconnect;
    TNotifyEvent AfterDisconnect;
    TLoginEvent OnLogin;
    TTraceSQLEvent OnTraceSQL;

protected:
    void CheckActive() const;
    void ReleaseDatasets();
    void DoConnect();
    void DoDisconnect();
    // Destruction hands over here: disconnect and forget the driver before it goes.
    void ShutDown();

    TcsCustomSQLDriver *FDriver = nullptr;

private:
    bool FConnected = false;
    std::string FName;
    std::string FDataBaseName;
    TStringList FParams;
    int FConnectionPoolSize = 5;
    TcsThreadList<TcsDataset *> FDatasets;
    // Datasets that found this database by name; told before it goes.
    std::vector<TcsDataset *> FUsers;
    friend class TcsDataset;
    friend class TGlobalDatabaseList;
};

// The process-wide list of databases by name (letter case ignored), under one lock.
class TGlobalDatabaseList
{
public:
    static TGlobalDatabaseList &Instance();
    void RegisterDatabase(TcsCustomDatabase &database);
    TcsCustomDatabase *FindDatabase(std::string_view name);
    void UnregisterDatabase(TcsCustomDatabase &database);
    bool ChangeDatabaseName(TcsCustomDatabase &database, const std::string &name);

private:
    struct TEntry
    {
        std::string Name;
        TcsCustomDatabase *Database;
    };
    TcsCustomDatabase *FindLocked(std::string_view name) const;
    std::mutex FLock;
    std::vector<TEntry> FEntries;
};

struct TcsExecuteOptions
{
    bool eoCacheAll = false;
    bool eoCacheToDisk = false;
    bool eoAsyncOpen = false;
    bool eoAsyncRead = false;
};

struct TcsQueryOptions
{
    bool ConvertBlankToNull = false;
    bool LocalEdit = false;
    bool TrimAllStrings = false;
    bool SuppressNullsOnInsert = false;
};

struct TLocateOptions
{
    bool CaseInsensitive = false;
    bool PartialKey = false;
};

// A key value for Locate and Lookup: NULL, a text, an integer, a number or a boolean.
using TKeyValue = std::variant<std::monostate, std::string, std::int64_t, double, bool>;

// Which row a posted or deleted record came from, for the statements that will change it.
enum class TUpdateKind { ukModify, ukInsert, ukDelete };
// What an update event decided; every call starts at uaFail.
enum class TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
// Which fields, besides the keys, a generated statement compares to find the row it changes.
enum class TUpdateMode { upWhereAll, upWhereChanged, upWhereKeyOnly };

// The settings from which a dataset generates the statement that writes a posted or deleted row back.
class TUpdateParams
{
public:
    TStringList KeyFields;
    // Written by modify and insert, in this order.
    TStringList UpdateFields;
    std::string TableName;
    TUpdateMode UpdateMode = TUpdateMode::upWhereChanged;
};

class TSQLUpdate;

using TUpdateRecordEvent = std::function<void(TcsDataset &dataset, TUpdateKind kind, TUpdateAction &action)>;
using TUpdateErrorEvent = std::function<void(
    TcsDataset &dataset, const EDatabaseError &error, TUpdateKind kind, TUpdateAction &action)>;

// The error of an update statement that found no row to change.
inline constexpr const char *NoRowsAffectedMessage = "Update failed. No rows where affected by transaction.";

// A dataset over one statement of a database: fields, a cache of fetched rows (in memory or in
// temporary files), navigation that fetches lazily, bookmarks, Locate/Lookup, filter, master/detail.
class TcsDataset
{
public:
    using TBookmark = std::optional<std::int32_t>;

    TcsDataset();
    virtual ~TcsDataset();
    TcsDataset(const TcsDataset &) = delete;
    TcsDataset &operator=(const TcsDataset &) = delete;

    const std::string &DataBaseName() const noexcept { return FDataBaseName; }
    void SetDataBaseName(const std::string &name);
    TcsCustomDatabase *Database() const noexcept { return FDatabase; }

    const std::string &SQL() const noexcept { return FSQL; }
    void SetSQL(const std::string &text);
    // The statement sent to the driver: SQL with its parameters turned into "?" markers.
    const std::string &Statement() const noexcept { return FStatement; }
    TParams &Params() noexcept { return FParams; }
    const TParams &Params() const noexcept { return FParams; }
    TParam &ParamByName(std::string_view name) { return FParams.ParamByName(name); }
    bool ParamCheck = true;
    TcsExecuteOptions ExecuteOptions;
    TcsQueryOptions QueryOptions;

    // The master dataset whose current record gives this one its parameter values.
    TcsDataset *DataSource() const noexcept { return FMaster; }
    void SetDataSource(TcsDataset *master);

    void Open();
    void Close();
    bool Active() const noexcept { return FState != TDataSetState::dsInactive; }
    void SetActive(bool value) { value ? Open() : Close(); }
    void ExecSQL();
    void Prepare();
    void UnPrepare();
    bool Prepared() const noexcept { return FPrepared; }
    int RowsAffected() const noexcept { return FRowsAffected; }
    // Runs the statement again on an open dataset and starts at its first row.
    void Refresh();

    TDataSetState State() const noexcept { return FState; }
    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const noexcept { return FEof; }
    bool Bof() const noexcept { return FBof; }
    bool IsEmpty() const noexcept { return !FHasActive; }
    // The records cached so far, not the size of the result set.
    int RecordCount() const;
    bool IsSequenced() const noexcept { return FAllFetched; }
    bool AllFetched() const noexcept { return FAllFetched; }
    int RecNo() const;
    void SetRecNo(int number);

    TBookmark GetBookmark() const;
    // Fails with "Bookmark not found." when no record has it.
    void GotoBookmark(const TBookmark &bookmark);
    bool BookmarkValid(const TBookmark &bookmark);
    static int CompareBookmarks(const TBookmark &a, const TBookmark &b) noexcept;

    // keyFields: names separated by ";"; one value per key field.
    bool Locate(
        std::string_view keyFields, const std::vector<TKeyValue> &keyValues, TLocateOptions options = {});
    // The result fields' texts (AsString; nullopt for NULL) of the first match, nullopt when nothing
    // matches. The current record stays current.
    std::optional<std::vector<TFieldValue>> Lookup(
        std::string_view keyFields, const std::vector<TKeyValue> &keyValues, std::string_view resultFields);

    // A field the program computes in OnCalcFields; defined while the dataset is closed, kept across opens.
    void AddCalculatedField(const std::string &name, TFieldType type, int size = 0);
    // A field whose value is looked up in another dataset whenever the calculated fields are computed
    // (before OnCalcFields): the lookupResultField of the lookupDataSet record whose lookupKeyFields
    // equal this record's keyFields (names separated by ";"); NULL when no record matches, a key is NULL
    // or the lookup dataset is closed or gone. Defined while the dataset is closed, kept across opens.
    void AddLookupField(const std::string &name, TFieldType type, int size, TcsDataset &lookupDataSet,
        const std::string &lookupKeyFields, const std::string &lookupResultField,
        const std::string &keyFields);
    TDataSetNotifyEvent OnCalcFields;

    const TDatasetFieldDefs &FieldDefs() const noexcept { return FFieldDefs; }
    int FieldCount() const noexcept { return static_cast<int>(FFields.size()); }
    TField &Fields(int index) const { return *FFields.at(static_cast<std::size_t>(index)); }
    TField *FindField(std::string_view name) const;
    // Fails with EDatabaseError "Field '%s' not found".
    TField &FieldByName(std::string_view name) const;

    // Editing of the cached rows. Posting and deleting change the cache; unless LocalEdit is set, the
    // row is first written to the server by ApplyUpdate, and the cache changes only when that succeeded.
    void Edit();
    // A new record at the end of the cache (all rows are fetched first), posted like an edit.
    void Append();
    // A new record before the current one (at the start of an empty dataset), posted like an edit. The
    // records from there on move one place up; their bookmarks stay, and the new record gets the next
    // record number like an appended one.
    void Insert();
    void Post();
    void Cancel();
    void Delete();

    // Writing rows back: statements generated from UpdateParams, or the hand-written ones of an
    // UpdateObject. A dataset has one or the other: setting either drops the other.
    TUpdateParams *UpdateParams() const noexcept { return FUpdateParams.get(); }
    void SetUpdateParams(const TUpdateParams &params);
    TSQLUpdate *UpdateObject() const noexcept { return FUpdateObject; }
    void SetUpdateObject(TSQLUpdate *updateObject);
    // Rows can be posted: an UpdateObject, LocalEdit, or UpdateParams with a table name.
    bool CanModify() const noexcept;
    // Whether the current edit gave the field a value other than the one it had.
    bool FieldChanged(const TField *field) const;
    // A table name in double quotes: "SCHEMA"."TABLE" for a dotted one, unchanged when already quoted.
    static std::string QuoteName(std::string_view name);
    // Builds the statement of the kind from UpdateParams and runs it; nothing when there is nothing to write.
    void GenerateUpdateSQL(TUpdateKind kind);
    // Called before a post writes (a check: uaFail ends silently) and in place of a delete's statement.
    TUpdateRecordEvent OnUpdateRecord;
    // Called when an update statement fails or changes no row; uaAbort ends silently.
    TUpdateErrorEvent OnUpdateError;
    // Called once the posted record is cached; values it sets are cached too.
    TDataSetNotifyEvent OnPost;

    bool Filtered = false;
    TFilterRecordEvent OnFilterRecord;
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeInsert, AfterInsert;

    // --- used by drivers ---
    TODBCClient *Connection() const noexcept { return FConnection.get(); }
    std::unique_ptr<TODBCClient> &ConnectionRef() noexcept { return FConnection; }
    // Takes a gateway connection from the database; fails with "Unable to acquire connection from driver".
    void TakeConnection();
    // Gives the connection back when the dataset is being destroyed; otherwise sends "clear" on it.
    void ReleaseConnection();
    void DefineField(
        const std::string &name, TFieldType type, bool readOnly, int number, bool required, int size);
    // Offset of the slot (presence byte) of the field with the 1-based number.
    std::size_t FieldOffset(int fieldNo) const
    {
        return FFieldOffsets.at(static_cast<std::size_t>(fieldNo - 1));
    }
    TcsBlobList &BlobList() { return *FBlobs; }
    std::size_t RecordSize() const noexcept { return FRecordSize; }
    // The record of the cache file, for tests and tools that check where the cache lives.
    const TcsBuffers *Buffers() const noexcept { return FBuffers.get(); }
    const TcsBlobList *Blobs() const noexcept { return FBlobs.get(); }

    // The field's bytes in the cached record at the cursor: the record as it was before the current edit.
    TFieldValue OldValue(const TField &field) const;

    // --- used by fields ---
    TFieldValue GetFieldData(const TField &field) const;
    // The value bytes of a fixed-size field in the record being read, without copying; nullptr for NULL.
    const char *FieldSlot(const TField &field) const;
    void SetFieldData(TField &field, const TFieldValue &value);

protected:
    // Writes a posted or deleted row to the server: through the UpdateObject, or generated from
    // UpdateParams; without either nothing is written.
    virtual void ApplyUpdate(TUpdateKind kind);

private:
    enum class TGetMode { gmCurrent, gmNext, gmPrior };
    // While it lives (and `active` is set), the dataset is in the old-value state: its fields read the
    // cached record at the cursor, the record as it was before the current edit.
    class TOldValueScope
    {
    public:
        TOldValueScope(TcsDataset &dataset, bool active);
        ~TOldValueScope();
        TOldValueScope(const TOldValueScope &) = delete;
        TOldValueScope &operator=(const TOldValueScope &) = delete;

    private:
        TcsDataset *FDataset = nullptr;
        TDataSetState FSavedState = TDataSetState::dsInactive;
    };
    enum class TGetResult { grOK, grBOF, grEOF, grError };

    void ResolveDatabase();
    void ForgetDatabase();
    void RunQuery();
    void CopyMasterParams(TcsDataset &master);
    void CreateCaches();
    void DestroyCaches() noexcept;
    void ClearConnection();
    void ReadFieldDefs();
    bool FetchNext();
    void FetchAll(int most = 0);
    TGetResult GetRecord(TGetMode mode, bool checkError);
    bool AcceptRecord(const std::string &record);
    void LoadActive();
    bool FindRecord(std::int32_t number);
    const std::string *ReadBuffer() const;
    bool RecordMatches(const std::string &record, const std::vector<TField *> &fields,
        const std::vector<std::string> &keys, TLocateOptions options) const;
    std::vector<TField *> FieldList(std::string_view names) const;
    int SearchFrom(int start, const std::vector<TField *> &fields, const std::vector<std::string> &keys,
        TLocateOptions options);
    void MasterChanged();
    std::size_t SlotOffset(const TField &field) const;
    void CalculateFields(std::string &record);
    void CalculateLookupFields();
    void ForgetLookupDataSet(const TcsDataset &gone) noexcept;
    void BeginInsert(int position);
    std::string *WriteBuffer();
    void NotifyDetails();
    void CheckBrowseMode();
    void DoScroll(const TDataSetNotifyEvent &event);
    // The field's value (current, or as it was before the edit) with its type, as a statement parameter.
    void FieldToParam(const TField &field, TParam &param, bool oldValue);
    bool Assigned(const TField &field) const;
    void TidyStringFields();
    // False when OnUpdateRecord left the action at uaFail.
    bool ConfirmUpdate(TUpdateKind kind);
    // Gives OnUpdateError the failure; its uaAbort ends silently here.
    void ReportUpdateError(const std::string &message, TUpdateKind kind);
    void BuildUpdateSQL(TUpdateKind kind, TStringList &lines) const;
    void StoreActiveRecord();

    std::string FDataBaseName;
    TcsCustomDatabase *FDatabase = nullptr;
    std::unique_ptr<TODBCClient> FConnection;
    std::string FSQL;
    std::string FStatement;
    TParams FParams;
    std::unique_ptr<TcsBuffers> FBuffers;
    std::unique_ptr<TcsBlobList> FBlobs;
    TDatasetFieldDefs FFieldDefs;
    std::vector<std::unique_ptr<TField>> FFields;
    std::vector<std::size_t> FFieldOffsets;
    std::size_t FRecordDataSize = 0;
    std::size_t FRecordSize = 0;
    std::size_t FTrailerOffset = 0;
    int FCursor = 0;
    std::int32_t FRecordNumber = 0;
    bool FAllFetched = false;
    int FRowsAffected = 0;
    bool FCursorOpen = false;
    bool FPrepared = false;
    bool FDestroying = false;
    TDataSetState FState = TDataSetState::dsInactive;
    bool FEof = true;
    bool FBof = true;
    bool FHasActive = false;
    std::string FActive; // the current record (being edited in edit state)
    std::string FScratch; // the record being read before it is accepted
    std::string FFetchBuffer; // the record the driver fills
    std::string FOldBuffer; // the cached record the old-value state reads
    const std::string *FFilterBuffer = nullptr;
    std::string *FCalcBuffer = nullptr;
    int FSavedCursor = 0; // where Cancel returns to from an append or insert
    int FInsertAt = 0; // the place an inserted record takes on posting; 0 = after the last
    bool FWasActive = false;
    std::vector<TFieldDef> FCalcDefs;
    std::size_t FCalcAreaSize = 0;
    bool FHasLookupFields = false;
    bool FCalculatingLookups = false; // two datasets that look each other up stop here
    std::vector<TcsDataset *> FLookupUsers; // datasets with lookup fields on this one
    TcsDataset *FMaster = nullptr;
    std::vector<TcsDataset *> FDetails;
    std::unique_ptr<TUpdateParams> FUpdateParams = std::make_unique<TUpdateParams>();
    TSQLUpdate *FUpdateObject = nullptr;
    std::vector<const TField *> FAssigned; // the fields written since the edit or insert began
    // Set while the database is alive; the database tells us before it goes.
    friend class TcsCustomDatabase;
    friend class TSQLUpdate;
};

// Hand-written statements that write a dataset's posted and deleted rows back, with parameters named
// after its fields (":NAME" the new value, ":OLD_NAME" the value before the edit). Serves one dataset.
class TSQLUpdate
{
public:
    TSQLUpdate();
    ~TSQLUpdate();
    TSQLUpdate(const TSQLUpdate &) = delete;
    TSQLUpdate &operator=(const TSQLUpdate &) = delete;

    const TStringList &ModifySQL() const noexcept { return SQL(TUpdateKind::ukModify); }
    const TStringList &InsertSQL() const noexcept { return SQL(TUpdateKind::ukInsert); }
    const TStringList &DeleteSQL() const noexcept { return SQL(TUpdateKind::ukDelete); }
    void SetModifySQL(const TStringList &lines) { SetSQL(TUpdateKind::ukModify, lines); }
    void SetInsertSQL(const TStringList &lines) { SetSQL(TUpdateKind::ukInsert, lines); }
    void SetDeleteSQL(const TStringList &lines) { SetSQL(TUpdateKind::ukDelete, lines); }
    const TStringList &SQL(TUpdateKind kind) const noexcept { return FSQL[Index(kind)]; }
    void SetSQL(TUpdateKind kind, const TStringList &lines);

    // The dataset served; set through its SetUpdateObject.
    TcsDataset *DataSet() const noexcept { return FDataSet; }
    // Runs the statement of the kind with the values of the dataset's current record.
    void ExecSQL(TUpdateKind kind);

private:
    static std::size_t Index(TUpdateKind kind) noexcept { return static_cast<std::size_t>(kind); }
    TcsDataset &Statement(TUpdateKind kind);

    TStringList FSQL[3];
    std::unique_ptr<TcsDataset> FStatements[3];
    TcsDataset *FDataSet = nullptr;
    friend class TcsDataset;
};

} // namespace lumora
