// TcsDataset: connection handling, parameters, the record cache, lazy fetching and navigation.
#include "data/dataset/csDB.h"

#include "platform/core/AppServices.h"
#include "platform/core/CodePage.h"
#include "platform/core/Format.h"
#include "platform/core/StrUtils.h"

#include <algorithm>
#include <cstring>

namespace lumora {

namespace {

// Runs an SQL statement through a named database and its driver, keeps the fetched rows in a
// record cache, and moves over them with a cursor where 0 is before the first row, 1 to the row
// count are rows, and one past the count is after the last. Open executes the statement and asks
// the driver for the field definitions. Each record is laid out as data slots (a presence byte,
// then the value), then a calculated-field area, then a trailer holding the record number that
// bookmarks use. Rows are fetched only as navigation, search or posting needs them, unless
// eoCacheAll asks for all of them at once. GetRecord copies a cached row into FActive and runs
// calculated fields, lookup fields and the filter on it, and field access reads whichever buffer
// ReadBuffer picks for the current state. Edits change FActive and, unless LocalEdit is set, go to
// the server before the cache is updated; master/detail links copy master values into parameters
// and refresh the details after each master move.
constexpr std::size_t TrailerSize = 6;
// Written into the last byte of every record that GetRecord reads out of the cache.
constexpr char BookmarkCurrent = 0;
// Every cached record has this many bytes at most; each row costs one such block in the cache.
constexpr std::size_t MaxRecordSize = 64u << 20;

// Empty text counts as blank, because all_of holds over an empty range; so does text made only of
// spaces and control bytes, compared as unsigned.
bool IsBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// Reads the 4-byte record number that FetchNext and StoreActiveRecord store at the trailer offset,
// in host byte order; the record must hold at least trailer + 4 bytes.
std::int32_t RecordNumberOf(const std::string &record, std::size_t trailer)
{
    std::int32_t number = 0;
    std::memcpy(&number, record.data() + trailer, sizeof number);
    return number;
}

} // namespace

TcsDataset::TcsDataset() = default;

// The order matters: Close runs while the connection and database are still linked, and
// FDestroying is then set so that ReleaseConnection hands the client back to the driver instead of
// keeping it. After that every back-pointer that masters, details, lookup users, lookup sources,
// the database and the update object hold to this dataset is cleared.
TcsDataset::~TcsDataset()
{
    try {
        Close();
    } catch (...) {
        // Destructors do not throw; closing only sends "clear", whose failures are ignored anyway.
    }
    FDestroying = true;
    try {
        ReleaseConnection();
    } catch (...) { }
    SetDataSource(nullptr);
    // Walks over a copy of the detail list, so changes to FDetails during the walk do not break
    // the iteration.
    for (TcsDataset *detail : std::vector<TcsDataset *>(FDetails))
        detail->FMaster = nullptr;
    for (TcsDataset *user : FLookupUsers)
        user->ForgetLookupDataSet(*this);
    for (const TFieldDef &def : FCalcDefs) {
        if (def.LookupDataSet)
            std::erase(def.LookupDataSet->FLookupUsers, this);
    }
    if (FDatabase)
        std::erase(FDatabase->FUsers, this);
    if (FUpdateObject)
        FUpdateObject->FDataSet = nullptr;
}

// ---------------------------------------------------------------- database and connection

void TcsDataset::SetDataBaseName(const std::string &name)
{
    // An unchanged name keeps the dataset open; any other name closes it, returns the connection
    // and drops the database link, so that the next ResolveDatabase looks up the new name.
    if (name == FDataBaseName)
        return;
    Close();
    if (FDatabase && FConnection) {
        if (TcsCustomSQLDriver *driver = FDatabase->Driver())
            driver->ReleaseClient(FConnection);
        FDatabase->UnregisterDataset(this);
    }
    FConnection.reset();
    if (FDatabase)
        std::erase(FDatabase->FUsers, this);
    FDatabase = nullptr;
    FDataBaseName = name;
}

// Does nothing once a database or a connection is linked. Otherwise it finds the database by name
// and joins its user list, and it throws when no database of that name is registered.
void TcsDataset::ResolveDatabase()
{
    if (FDatabase || FConnection)
        return;
    TcsCustomDatabase *database = TGlobalDatabaseList::Instance().FindDatabase(FDataBaseName);
    if (!database)
        throw EDatabaseError(Format("Database '%s' not found", {FDataBaseName}));
    FDatabase = database;
    database->FUsers.push_back(this);
}

// Unlike SetDataBaseName, the connection is dropped without going through the driver's
// ReleaseClient; close errors are swallowed so the unlinking always finishes.
void TcsDataset::ForgetDatabase()
{
    try {
        Close();
    } catch (...) { }
    // The driver goes with the database; our connection is ours alone and can simply close.
    if (FDatabase)
        FDatabase->UnregisterDataset(this);
    FConnection.reset();
    FDatabase = nullptr;
}

// Opens the database if needed and then takes a client from its driver. It throws when there is no
// driver or the driver hands out none, and only on success registers this dataset with the
// database.
void TcsDataset::TakeConnection()
{
    ResolveDatabase();
    TcsCustomDatabase &database = *FDatabase;
    if (!database.Connected())
        database.Open();
    TcsCustomSQLDriver *driver = database.Driver();
    std::unique_ptr<TODBCClient> client = driver ? driver->AcquireClient() : nullptr;
    if (!client)
        throw EDatabaseError("Unable to acquire connection from driver");
    FConnection = std::move(client);
    database.RegisterDataset(this);
}

// Only while the dataset is being destroyed is the client handed back to the driver. Otherwise a
// live connection is kept and only its statement is cleared, through the driver when there is one;
// without a connection, the dataset is just unregistered from its database.
void TcsDataset::ReleaseConnection()
{
    TcsCustomSQLDriver *driver = FDatabase ? FDatabase->Driver() : nullptr;
    if (FDestroying && FConnection && driver)
        driver->ReleaseClient(FConnection);
    if (FConnection) {
        if (driver)
            driver->ClearClient(*FConnection);
        else
            FConnection->ClearStatement();
    } else if (FDatabase) {
        FDatabase->UnregisterDataset(this);
    }
}

// Clears the statement state on the connection, through the driver when there is one; with no
// connection it does nothing.
void TcsDataset::ClearConnection()
{
    if (!FConnection)
        return;
    TcsCustomSQLDriver *driver = FDatabase ? FDatabase->Driver() : nullptr;
    if (driver)
        driver->ClearClient(*FConnection);
    else
        FConnection->ClearStatement();
}

// ---------------------------------------------------------------- statement and parameters

void TcsDataset::SetSQL(const std::string &text)
{
    // Setting the same text again keeps the prepared state and any open data. A new text
    // unprepares and closes first.
    if (text == FSQL)
        return;
    UnPrepare();
    Close();
    FSQL = text;
    // With ParamCheck off, the text is used exactly as given and the parameter list stays as it
    // is.
    if (!ParamCheck) {
        FStatement = text;
        return;
    }
    TParams parsed;
    // Line breaks become spaces and a trailing space is added before parsing, so a parameter name
    // at the very end is still ended by a separator.
    std::string statement = ParseSQLParams(StringReplace(text, "\r\n", " ") + " ", parsed);
    // Cuts the statement at its first NUL byte; when there is none, find gives npos and min keeps
    // the full size.
    statement.resize(std::min(statement.size(), statement.find('\0')));
    // The new parameter list takes values from the current one before it replaces it.
    parsed.AssignValues(FParams);
    FParams = std::move(parsed);
    FStatement = std::move(statement);
}

// Follows the master chain upward from the new master and refuses the link if the chain reaches
// this dataset. For example, when A is B's master, calling A.SetDataSource(&B) walks B, then A,
// and throws. Passing null only unlinks.
void TcsDataset::SetDataSource(TcsDataset *master)
{
    if (master == FMaster)
        return;
    for (const TcsDataset *m = master; m; m = m->FMaster) {
        if (m == this)
            throw EDatabaseError("Recursive datalinks not allowed");
    }
    if (FMaster)
        std::erase(FMaster->FDetails, this);
    FMaster = master;
    if (master)
        master->FDetails.push_back(this);
}

// Copies the cached row under the cursor into FOldBuffer and switches to dsOldValue, so that
// ReadBuffer, and therefore every field read, sees the row as cached before the edit. When not
// active or when there is no cache, the scope leaves everything untouched, and so does its
// destructor.
TcsDataset::TOldValueScope::TOldValueScope(TcsDataset &dataset, bool active)
{
    if (!active || !dataset.FBuffers)
        return;
    FDataset = &dataset;
    FSavedState = dataset.FState;
    dataset.FOldBuffer.assign(dataset.FRecordSize, '\0');
    dataset.FBuffers->Read(dataset.FCursor, dataset.FOldBuffer.data());
    dataset.FState = TDataSetState::dsOldValue;
}

TcsDataset::TOldValueScope::~TOldValueScope()
{
    if (FDataset)
        FDataset->FState = FSavedState;
}

// Converts by type family: the integer types go as 64-bit values, booleans as booleans, floats,
// currency and date/time types as doubles, and everything else as strings. The parameter's data
// type is set even when its value ends up cleared.
void TcsDataset::FieldToParam(const TField &field, TParam &param, bool oldValue)
{
    param.DataType = field.DataType();
    // A record being inserted has no earlier values.
    if (oldValue && FState == TDataSetState::dsInsert) {
        param.Clear();
        return;
    }
    // While the dataset is being edited, its fields read the record as it was before the edit.
    const TOldValueScope oldValues(*this, oldValue && FState == TDataSetState::dsEdit);
    if (field.IsNull()) {
        param.Clear();
        return;
    }
    switch (field.DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
        param.SetValue(field.AsLargeInt());
        break;
    case TFieldType::ftBoolean:
        param.SetValue(field.AsBoolean());
        break;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        param.SetValue(field.AsFloat());
        break;
    default:
        param.SetValue(field.AsString());
    }
}

// Each parameter named like a master field takes that field's current value. A name starting with
// "OLD_", in any letter case, takes the old value of the field named by the rest: OLD_ID reads the
// old value of ID. Parameters without a matching field keep their values.
void TcsDataset::CopyMasterParams(TcsDataset &master)
{
    for (int i = 0; i < FParams.Count(); ++i) {
        TParam &param = FParams[i];
        std::string_view name = param.Name;
        const bool old = name.size() >= 4 && SameText(name.substr(0, 4), "OLD_");
        if (old)
            name.remove_prefix(4);
        if (const TField *field = master.FindField(name))
            master.FieldToParam(*field, param, old);
    }
}

// Passes this dataset to Execute so that a result set can be bound to it; a negative affected
// count from Execute is stored as 0.
void TcsDataset::RunQuery()
{
    if (IsBlank(FStatement))
        throw EDatabaseError("No statement in query");
    ResolveDatabase();
    if (FMaster && FMaster->Active())
        CopyMasterParams(*FMaster);
    const int affected = FDatabase->Execute(FStatement, &FParams, this);
    FRowsAffected = std::max(affected, 0);
}

// Unlike RunQuery, it clears any open statement first and passes no dataset, so no result set is
// bound to this one.
void TcsDataset::ExecSQL()
{
    if (IsBlank(FStatement))
        throw EDatabaseError("No statement in query");
    ResolveDatabase();
    if (FMaster && FMaster->Active())
        CopyMasterParams(*FMaster);
    ClearConnection();
    FRowsAffected = std::max(FDatabase->Execute(FStatement, &FParams, nullptr), 0);
}

// Calling it again after success does nothing. FPrepared is set even when the database has no
// driver to prepare with.
void TcsDataset::Prepare()
{
    if (FPrepared)
        return;
    if (IsBlank(FStatement))
        throw EDatabaseError("No statement in query");
    ResolveDatabase();
    if (FMaster && FMaster->Active())
        CopyMasterParams(*FMaster);
    if (!FDatabase->Connected())
        FDatabase->Open();
    if (TcsCustomSQLDriver *driver = FDatabase->Driver())
        driver->PrepareStatement(FStatement, *this);
    FPrepared = true;
}

// The flag is cleared before the driver is called, so a driver that throws still leaves the
// dataset marked unprepared.
void TcsDataset::UnPrepare()
{
    if (!FPrepared)
        return;
    FPrepared = false;
    if (FDatabase && FDatabase->Driver())
        FDatabase->Driver()->UnprepareStatement(*this);
}

// ---------------------------------------------------------------- open and close

void TcsDataset::CreateCaches()
{
    // Both caches are rebuilt from scratch; the blob list is kept on disk when eoCacheToDisk is
    // set.
    FBuffers.reset();
    FBlobs.reset();
    FBlobs = std::make_unique<TcsBlobList>(ExecuteOptions.eoCacheToDisk);
    // The record size is known only after the field definitions; the record cache is made then.
}

void TcsDataset::DestroyCaches() noexcept
{
    FBuffers.reset();
    FBlobs.reset();
}

// A duplicate name gets the 0-based column number appended: a second "ID" at number 3 becomes
// "ID3". FieldNo is that number + 1, and AutoInc fields are always read-only.
void TcsDataset::DefineField(
    const std::string &name, TFieldType type, bool readOnly, int number, bool required, int size)
{
    TFieldDef def;
    def.Name = FFieldDefs.IndexOf(name) >= 0 ? name + IntToStr(number) : name;
    def.DataType = type;
    def.Size = size;
    def.FieldNo = number + 1;
    def.Required = required;
    def.ReadOnly = readOnly || type == TFieldType::ftAutoInc;
    FFieldDefs.Add(def);
    // Slot offsets run in definition order, each slot being one presence byte plus the value size.
    // With value sizes 4 and 10, the offsets are 0 and 5 and FRecordDataSize ends at 16.
    FFieldOffsets.push_back(FRecordDataSize);
    FRecordDataSize += static_cast<std::size_t>(FieldDataSize(type, size)) + 1;
    if (FRecordDataSize > MaxRecordSize)
        throw EDatabaseError(Format("Record of %d bytes is too large to cache", {FRecordDataSize}));
}

// Runs the statement first when there is no connection yet. FRecordDataSize is reset only
// afterwards, just before the driver defines the fields, and the cursor counts as open only if the
// driver succeeds and defines at least one field.
void TcsDataset::ReadFieldDefs()
{
    FFieldDefs.Clear();
    FFieldOffsets.clear();
    if (!FConnection)
        RunQuery();
    FRecordDataSize = 0;
    TcsCustomSQLDriver *driver = FDatabase->Driver();
    FCursorOpen = driver && driver->GetFieldDefs(*this) && FFieldDefs.Count() > 0;
}

// Opening again while active does nothing. The steps run in this order: statement and field
// definitions, field objects, calculated-field layout, record cache, then browse state and the
// first row. Any failure resets the dataset to inactive with no fields or caches and rethrows, so
// AfterOpen and the details hear only of an open that succeeded.
void TcsDataset::Open()
{
    if (Active())
        return;
    if (BeforeOpen)
        BeforeOpen(*this);
    try {
        // A cursor left open by an earlier run is cleared before the statement runs again.
        if (FCursorOpen)
            ClearConnection();
        FAllFetched = false;
        FCursorOpen = false;
        CreateCaches();
        RunQuery();
        ReadFieldDefs();
        FFields.clear();
        for (int i = 0; i < FFieldDefs.Count(); ++i) {
            // Definitions of unknown type get no field object, but their slots stay in the record
            // layout.
            if (FFieldDefs.Items(i).DataType != TFieldType::ftUnknown)
                FFields.push_back(std::make_unique<TField>(*this, FFieldDefs.Items(i)));
        }
        // The calculated-field area follows the gateway fields: a presence byte and the value each.
        FCalcAreaSize = 0;
        FHasLookupFields = false;
        for (const TFieldDef &def : FCalcDefs) {
            auto field = std::make_unique<TField>(*this, def);
            field->MakeCalculated(FRecordDataSize + FCalcAreaSize, def.FieldKind);
            FHasLookupFields = FHasLookupFields || def.FieldKind == TFieldKind::fkLookup;
            FCalcAreaSize += static_cast<std::size_t>(FieldDataSize(def.DataType, def.Size)) + 1;
            FFields.push_back(std::move(field));
        }
        FRecordNumber = 0;
        // For example, with 16 bytes of data and one calculated field whose value takes 8 bytes,
        // the calculated area is 9 bytes, the record 16 + 9 + 6 = 31 bytes, and the trailer starts
        // at 25.
        FRecordSize = FRecordDataSize + FCalcAreaSize + TrailerSize;
        FTrailerOffset = FRecordDataSize + FCalcAreaSize;
        FBuffers = std::make_unique<TcsBuffers>(FRecordSize, ExecuteOptions.eoCacheToDisk);
        // Cursor 0 means before the first row; First then steps onto row 1.
        FCursor = 0;
        if (TcsCustomSQLDriver *driver = FDatabase->Driver())
            driver->SetFieldOrigins(*this);
        FState = TDataSetState::dsBrowse;
        if (ExecuteOptions.eoCacheAll) {
            // The wait cursor is kept alive for the whole fetch of all rows.
            TSQLWaitCursor cursor;
            FetchAll();
        }
        First();
    } catch (...) {
        FState = TDataSetState::dsInactive;
        FFields.clear();
        DestroyCaches();
        FCursorOpen = false;
        throw;
    }
    if (AfterOpen)
        AfterOpen(*this);
    NotifyDetails();
}

// Closing a closed dataset does nothing. The cursor becomes -1 only while inactive.
void TcsDataset::Close()
{
    if (!Active())
        return;
    if (BeforeClose)
        BeforeClose(*this);
    FState = TDataSetState::dsInactive;
    FCursorOpen = false;
    FFields.clear();
    FRecordNumber = 0;
    FCursor = -1;
    FHasActive = false;
    FEof = FBof = true;
    DestroyCaches();
    // The statement is cleared first, and with connection pooling the connection is then released
    // as well.
    ClearConnection();
    if (FDatabase && FDatabase->ConnectionPoolSize() > 0)
        ReleaseConnection();
    FAllFetched = false;
    FAssigned.clear();
    if (AfterClose)
        AfterClose(*this);
    // Details are closed last, over a copy of the list, after AfterClose has run.
    for (TcsDataset *detail : std::vector<TcsDataset *>(FDetails))
        detail->Close();
}

// Any pending edit is posted first. The caches are rebuilt with the same FRecordSize and field
// objects, and the statement runs again without reading the field definitions. Because record
// numbering restarts at 0, a bookmark taken before the refresh may match a different row after it.
void TcsDataset::Refresh()
{
    if (!Active())
        return;
    CheckBrowseMode();
    FCursorOpen = false;
    CreateCaches();
    FBuffers = std::make_unique<TcsBuffers>(FRecordSize, ExecuteOptions.eoCacheToDisk);
    FAllFetched = false;
    ClearConnection();
    RunQuery();
    // A refreshed statement must give the same columns; the layout stays.
    FRecordNumber = 0;
    FCursor = 0;
    FCursorOpen = true;
    // Only on the main thread does eoCacheAll fetch everything here; elsewhere rows still come in
    // as they are asked for.
    if (OnMainThread() && ExecuteOptions.eoCacheAll)
        FetchAll();
    First();
}

// ---------------------------------------------------------------- fetching

bool TcsDataset::FetchNext()
{
    // Returns false without touching FAllFetched when there are no fields, no database, no driver
    // or no open cursor.
    if (FFields.empty() || !FDatabase || !FDatabase->Driver() || !FCursorOpen)
        return false;
    std::string &record = FFetchBuffer;
    // The driver fills a zeroed buffer of the full record size, so the calculated-field area and
    // the trailer start as zeros.
    record.assign(FRecordSize, '\0');
    if (!FDatabase->Driver()->FetchRow(*this, record)) {
        // Running out of rows marks the result set as fully fetched, and with pooling the
        // connection goes back.
        FAllFetched = true;
        if (FDatabase->ConnectionPoolSize() > 0)
            ReleaseConnection();
        return false;
    }
    // Fetched rows are numbered 1, 2, 3 and so on in fetch order; the number lives in the trailer
    // and serves as the bookmark.
    ++FRecordNumber;
    std::memcpy(record.data() + FTrailerOffset, &FRecordNumber, sizeof FRecordNumber);
    FBuffers->Add(record);
    return true;
}

// A value of most that is zero or below means no limit; FetchAll(50) adds at most 50 rows and
// stops early when the rows run out.
void TcsDataset::FetchAll(int most)
{
    int fetched = 0;
    while (!FAllFetched && (most <= 0 || fetched < most) && FetchNext())
        ++fetched;
}

// Without Filtered or a handler, every record passes. During the handler the state is dsFilter and
// FFilterBuffer points at the candidate record, so fields read from it; both are restored even
// when the handler throws.
bool TcsDataset::AcceptRecord(const std::string &record)
{
    if (!Filtered || !OnFilterRecord)
        return true;
    const TDataSetState saved = FState;
    FState = TDataSetState::dsFilter;
    FFilterBuffer = &record;
    bool accept = true;
    try {
        OnFilterRecord(*this, accept);
    } catch (...) {
        FState = saved;
        FFilterBuffer = nullptr;
        throw;
    }
    FState = saved;
    FFilterBuffer = nullptr;
    return accept;
}

// The candidate row is built in FScratch and swapped into FActive only when accepted, so a
// rejected row or a failed move leaves FActive as it was. gmNext and gmPrior loop past rows the
// filter rejects, while a rejected gmCurrent counts as an error.
TcsDataset::TGetResult TcsDataset::GetRecord(TGetMode mode, bool checkError)
{
    std::string &record = FScratch;
    record.resize(FRecordSize);
    while (true) {
        const int count = FBuffers ? FBuffers->Count() : 0;
        TGetResult result = TGetResult::grOK;
        if (mode == TGetMode::gmCurrent) {
            if (FCursor < 1 || FCursor > count)
                result = TGetResult::grError;
        } else if (mode == TGetMode::gmNext) {
            // Stepping past the cache's end fetches one more row. With 3 rows cached and the
            // cursor on 3, the cursor becomes 4; if the fetch succeeds there are 4 rows and the
            // cursor stays on 4, and otherwise the result is EOF with the cursor on 4, one past
            // the end.
            ++FCursor;
            if (FCursor > count) {
                if (FAllFetched) {
                    FCursor = count + 1;
                    result = TGetResult::grEOF;
                } else {
                    FCursor = count;
                    if (FetchNext())
                        FCursor = count + 1;
                    else {
                        FCursor = count + 1;
                        result = TGetResult::grEOF;
                    }
                }
            }
        } else {
            // Stepping back from row 1 or from 0 ends at 0 with BOF.
            if (FCursor <= 1) {
                FCursor = 0;
                result = TGetResult::grBOF;
            } else {
                --FCursor;
            }
        }
        if (result == TGetResult::grOK) {
            FBuffers->Read(FCursor, record.data());
            record[FRecordSize - 1] = BookmarkCurrent;
            CalculateFields(record);
            if (AcceptRecord(record)) {
                FActive.swap(record);
                return result;
            }
            if (mode == TGetMode::gmCurrent)
                result = TGetResult::grError;
            else
                continue;
        }
        if (result == TGetResult::grError && checkError)
            throw EDatabaseError("No Records");
        return result;
    }
}

// Tells the events apart by address, so only a call with the BeforeScroll member itself makes the
// details post. The handler is called only when set.
void TcsDataset::DoScroll(const TDataSetNotifyEvent &event)
{
    // Before this dataset moves, its details post what they are editing: their rows belong to this record.
    if (&event == &BeforeScroll) {
        for (TcsDataset *detail : std::vector<TcsDataset *>(FDetails))
            detail->CheckBrowseMode();
    }
    if (event)
        event(*this);
}

// Moves to the first row the filter accepts. FBof is always set; an empty or fully filtered result
// also sets FEof and leaves the cursor at 0.
void TcsDataset::First()
{
    if (!Active())
        return;
    CheckBrowseMode();
    DoScroll(BeforeScroll);
    FCursor = 0;
    FHasActive = GetRecord(TGetMode::gmNext, false) == TGetResult::grOK;
    FBof = true;
    FEof = !FHasActive;
    if (!FHasActive)
        FCursor = 0;
    DoScroll(AfterScroll);
    NotifyDetails();
}

// At the end, FEof is set and the cursor goes back to the row it was on; GetRecord has left
// FActive unchanged, so that row stays current.
void TcsDataset::Next()
{
    if (!Active() || FEof)
        return;
    CheckBrowseMode();
    DoScroll(BeforeScroll);
    const int saved = FCursor;
    if (GetRecord(TGetMode::gmNext, false) == TGetResult::grOK) {
        FBof = false;
    } else {
        FEof = true;
        FCursor = saved;
    }
    DoScroll(AfterScroll);
    NotifyDetails();
}

// Moves to the nearest earlier row the filter accepts; when there is none, FBof is set and the
// cursor goes back to where it was.
void TcsDataset::Prior()
{
    if (!Active() || FBof)
        return;
    CheckBrowseMode();
    DoScroll(BeforeScroll);
    const int saved = FCursor;
    if (GetRecord(TGetMode::gmPrior, false) == TGetResult::grOK) {
        FEof = false;
    } else {
        FBof = true;
        FCursor = saved;
        // The record we stayed on becomes current again.
        if (FHasActive)
            GetRecord(TGetMode::gmCurrent, false);
    }
    DoScroll(AfterScroll);
    NotifyDetails();
}

// Fetches every row, puts the cursor one past the end, and steps back onto the last row the filter
// accepts.
void TcsDataset::Last()
{
    if (!Active())
        return;
    CheckBrowseMode();
    DoScroll(BeforeScroll);
    if (!FAllFetched) {
        TSQLWaitCursor cursor;
        FetchAll();
    }
    FCursor = FBuffers->Count() + 1;
    FHasActive = GetRecord(TGetMode::gmPrior, false) == TGetResult::grOK;
    FEof = true;
    FBof = !FHasActive;
    DoScroll(AfterScroll);
    NotifyDetails();
}

int TcsDataset::RecordCount() const
{
    return FBuffers ? FBuffers->Count() : 0;
}

// A cursor still at 0 with rows cached is reported as row 1, and an inactive dataset as 0.
int TcsDataset::RecNo() const
{
    if (!Active())
        return 0;
    if (FCursor == 0 && RecordCount() > 0)
        return 1;
    return FCursor;
}

// Numbers below 1 are ignored. Rows are fetched until the number is reached or the rows run out,
// and the cursor is then clamped: with 10 rows in all, SetRecNo(25) fetches them all and lands on
// row 10.
void TcsDataset::SetRecNo(int number)
{
    if (!Active() || number < 1)
        return;
    CheckBrowseMode();
    DoScroll(BeforeScroll);
    if (number > RecordCount()) {
        TSQLWaitCursor cursor;
        while (RecordCount() < number && FetchNext()) { }
    }
    FCursor = std::min(number, RecordCount());
    // A row the filter rejects leaves the dataset without an active record instead of moving on.
    FHasActive = FCursor >= 1 && GetRecord(TGetMode::gmCurrent, false) == TGetResult::grOK;
    FBof = FEof = false;
    DoScroll(AfterScroll);
    NotifyDetails();
}

// ---------------------------------------------------------------- bookmarks

TcsDataset::TBookmark TcsDataset::GetBookmark() const
{
    // The bookmark is the record number from the active record's trailer; with no active record
    // there is none.
    if (!FHasActive)
        return std::nullopt;
    return RecordNumberOf(FActive, FTrailerOffset);
}

// Checks the row under the cursor first, then searches the cache from the start, and fetches all
// remaining rows only when that search fails. The cursor moves only when a match is found during a
// search.
bool TcsDataset::FindRecord(std::int32_t number)
{
    std::string record(FRecordSize, '\0');
    if (FCursor >= 1 && FCursor <= RecordCount()) {
        FBuffers->Read(FCursor, record.data());
        if (RecordNumberOf(record, FTrailerOffset) == number)
            return true;
    }
    const auto search = [&] {
        for (int i = 1; i <= RecordCount(); ++i) {
            FBuffers->Read(i, record.data());
            if (RecordNumberOf(record, FTrailerOffset) == number) {
                FCursor = i;
                return true;
            }
        }
        return false;
    };
    if (search())
        return true;
    if (FAllFetched)
        return false;
    {
        TSQLWaitCursor cursor;
        FetchAll();
    }
    return search();
}

void TcsDataset::GotoBookmark(const TBookmark &bookmark)
{
    // An inactive dataset, an empty bookmark and an unknown record number all throw the same
    // error.
    if (!Active() || !bookmark)
        throw EDatabaseError("Bookmark not found.");
    CheckBrowseMode();
    DoScroll(BeforeScroll);
    if (!FindRecord(*bookmark))
        throw EDatabaseError("Bookmark not found.");
    FHasActive = GetRecord(TGetMode::gmCurrent, false) == TGetResult::grOK;
    FBof = FEof = false;
    DoScroll(AfterScroll);
    NotifyDetails();
}

// Only answers; the cursor is restored, but finding the record may still fetch every remaining
// row.
bool TcsDataset::BookmarkValid(const TBookmark &bookmark)
{
    if (!Active() || !bookmark)
        return false;
    const int saved = FCursor;
    const bool found = FindRecord(*bookmark);
    FCursor = saved;
    return found;
}

// An empty bookmark sorts before any number and two empties are equal: (empty, 5) gives -1, and
// (7, 5) gives 1.
int TcsDataset::CompareBookmarks(const TBookmark &a, const TBookmark &b) noexcept
{
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

// ---------------------------------------------------------------- fields

TField *TcsDataset::FindField(std::string_view name) const
{
    // Reading a row by names asks for every field of it, and names are nearly always spelt as the
    // result set spells them: an exact match is taken without folding letter case.
    for (const auto &field : FFields) {
        // The cheap length test comes first; fields are scanned in order and the first match wins.
        const std::string &fieldName = field->FieldName();
        if (fieldName.size() == name.size() && (fieldName == name || SameText(fieldName, name)))
            return field.get();
    }
    return nullptr;
}

TField &TcsDataset::FieldByName(std::string_view name) const
{
    if (TField *field = FindField(name))
        return *field;
    throw EDatabaseError(Format("Field '%s' not found", {name}));
}

// The buffer field reads go to depends on the state: the active row while browsing or editing, the
// candidate during filtering, the record being calculated during calculation, and the pre-edit
// copy for old values. Any other state reads nothing.
const std::string *TcsDataset::ReadBuffer() const
{
    switch (FState) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsBlockRead:
        return FHasActive ? &FActive : nullptr;
    case TDataSetState::dsFilter:
        return FFilterBuffer;
    case TDataSetState::dsCalcFields:
        return FCalcBuffer;
    case TDataSetState::dsOldValue:
        return &FOldBuffer;
    default:
        return nullptr;
    }
}

void TcsDataset::AddCalculatedField(const std::string &name, TFieldType type, int size)
{
    // Calculated fields can only be added while closed, because their slots are laid out at Open;
    // a negative size is stored as 0.
    if (Active())
        throw EDatabaseError("Cannot perform this operation on an open dataset");
    TFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = std::max(size, 0);
    def.FieldKind = TFieldKind::fkCalculated;
    FCalcDefs.push_back(std::move(def));
}

void TcsDataset::AddLookupField(const std::string &name, TFieldType type, int size, TcsDataset &lookupDataSet,
    const std::string &lookupKeyFields, const std::string &lookupResultField, const std::string &keyFields)
{
    if (Active())
        throw EDatabaseError("Cannot perform this operation on an open dataset");
    // Looking up in itself would compute the record's lookup fields again while computing them.
    if (&lookupDataSet == this)
        throw EDatabaseError("Circular datalinks are not allowed");
    if (IsBlank(lookupKeyFields) || IsBlank(lookupResultField) || IsBlank(keyFields))
        throw EDatabaseError(Format("Lookup information for field '%s' is incomplete", {name}));
    TFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = std::max(size, 0);
    def.FieldKind = TFieldKind::fkLookup;
    def.LookupDataSet = &lookupDataSet;
    def.LookupKeyFields = lookupKeyFields;
    def.LookupResultField = lookupResultField;
    def.KeyFields = keyFields;
    FCalcDefs.push_back(std::move(def));
    // This dataset is registered with the lookup dataset once, however many lookup fields use it,
    // so that it can clear these pointers when it is destroyed.
    if (std::find(lookupDataSet.FLookupUsers.begin(), lookupDataSet.FLookupUsers.end(), this)
        == lookupDataSet.FLookupUsers.end())
        lookupDataSet.FLookupUsers.push_back(this);
}

// Clears the pointer both in the definitions and in any live fields; such lookup fields then stay
// NULL, because CalculateLookupFields skips fields without a source.
void TcsDataset::ForgetLookupDataSet(const TcsDataset &gone) noexcept
{
    for (TFieldDef &def : FCalcDefs) {
        if (def.LookupDataSet == &gone)
            def.LookupDataSet = nullptr;
    }
    for (const auto &field : FFields) {
        if (field->LookupDataSet() == &gone)
            field->ForgetLookupDataSet();
    }
}

std::size_t TcsDataset::SlotOffset(const TField &field) const
{
    // Data fields find their slot through their FieldNo, and calculated and lookup fields through
    // the offset that Open gave them with MakeCalculated.
    return field.FieldKind() == TFieldKind::fkData ? FieldOffset(field.FieldNo()) : field.CalcOffset();
}

void TcsDataset::CalculateFields(std::string &record)
{
    if (FCalcAreaSize == 0)
        return;
    // Every calculated slot, presence byte included, is zeroed first, so any field no handler sets
    // reads as NULL.
    std::memset(record.data() + FRecordDataSize, 0, FCalcAreaSize);
    if (!OnCalcFields && !FHasLookupFields)
        return;
    const TDataSetState saved = FState;
    // While the handlers run, the state is dsCalcFields and FCalcBuffer points at the record, so
    // field reads and writes go to that record and not to FActive; both are restored even on an
    // exception.
    FState = TDataSetState::dsCalcFields;
    FCalcBuffer = &record;
    try {
        // Lookup values first, so that OnCalcFields can use them.
        if (FHasLookupFields)
            CalculateLookupFields();
        if (OnCalcFields)
            OnCalcFields(*this);
    } catch (...) {
        FState = saved;
        FCalcBuffer = nullptr;
        throw;
    }
    FState = saved;
    FCalcBuffer = nullptr;
}

namespace {

// A field's value in the form Lookup converts into the key field's record format.
TKeyValue KeyValueOf(const TField &field)
{
    if (field.IsNull())
        return std::monostate {};
    switch (field.DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
        return field.AsLargeInt();
    case TFieldType::ftBoolean:
        return field.AsBoolean();
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        return field.AsFloat();
    default:
        return field.AsString();
    }
}

} // namespace

// For each lookup field, the values of its KeyFields in this dataset are looked up in the source
// dataset, and the first result value, when not NULL, is stored as a string. The flag stops the
// recursion when two datasets look each other up, for example A in B and B in A, and it is cleared
// again even on an exception.
void TcsDataset::CalculateLookupFields()
{
    FCalculatingLookups = true;
    try {
        for (const auto &field : FFields) {
            TcsDataset *source
                = field->FieldKind() == TFieldKind::fkLookup ? field->LookupDataSet() : nullptr;
            // A source that is itself computing lookups would come back here: its value stays NULL.
            if (!source || !source->Active() || source->FCalculatingLookups)
                continue;
            std::vector<TKeyValue> keys;
            for (const TField *key : FieldList(field->KeyFields()))
                keys.push_back(KeyValueOf(*key));
            const auto found = source->Lookup(field->LookupKeyFields(), keys, field->LookupResultField());
            if (found && !found->empty() && found->front())
                field->SetAsString(*found->front());
        }
    } catch (...) {
        FCalculatingLookups = false;
        throw;
    }
    FCalculatingLookups = false;
}

const char *TcsDataset::FieldSlot(const TField &field) const
{
    // Returns a pointer just past the presence byte, or null for a NULL value, a data field with
    // no column, or no buffer to read from.
    const bool calculated = field.FieldKind() != TFieldKind::fkData;
    if (!calculated && field.FieldNo() < 1)
        return nullptr;
    // Calculated and lookup fields are readable only in the browse, edit, insert and calculation
    // states.
    if (calculated && FState != TDataSetState::dsBrowse && FState != TDataSetState::dsEdit
        && FState != TDataSetState::dsInsert && FState != TDataSetState::dsCalcFields)
        return nullptr;
    const std::string *record = ReadBuffer();
    if (!record || record->empty())
        return nullptr;
    const std::size_t offset = SlotOffset(field);
    return (*record)[offset] == 0 ? nullptr : record->data() + offset + 1;
}

TFieldValue TcsDataset::GetFieldData(const TField &field) const
{
    // Non-blob values are copied at the field's DataSize straight from the slot.
    if (field.FieldKind() == TFieldKind::fkData && field.FieldNo() < 1)
        return std::nullopt;
    if (!IsBlobType(field.DataType())) {
        const char *slot = FieldSlot(field);
        if (!slot)
            return std::nullopt;
        return std::string(slot, static_cast<std::size_t>(field.DataSize()));
    }
    // A blob slot holds a 32-bit index into FBlobs instead of the value itself.
    const std::string *record = ReadBuffer();
    if (!record || record->empty())
        return std::nullopt;
    const std::size_t offset = SlotOffset(field);
    if ((*record)[offset] == 0)
        return std::nullopt;
    const std::size_t width = static_cast<std::size_t>(field.DataSize());
    if (IsBlobType(field.DataType())) {
        std::int32_t number = 0;
        std::memcpy(&number, record->data() + offset + 1, sizeof number);
        return FBlobs ? FBlobs->Get(number) : std::string();
    }
    return std::string(*record, offset + 1, width);
}

// During calculation, writes go to the record being calculated; otherwise they go to FActive, but
// only when there is an active row or an insert is under way.
std::string *TcsDataset::WriteBuffer()
{
    if (FState == TDataSetState::dsCalcFields)
        return FCalcBuffer;
    return FHasActive || FState == TDataSetState::dsInsert ? &FActive : nullptr;
}

void TcsDataset::SetFieldData(TField &field, const TFieldValue &value)
{
    // Only these states allow writing; in any other state the call throws.
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert
        && FState != TDataSetState::dsSetKey && FState != TDataSetState::dsCalcFields
        && FState != TDataSetState::dsFilter && FState != TDataSetState::dsNewValue
        && FState != TDataSetState::dsInternalCalc)
        throw EDatabaseError("Dataset not in edit mode.");
    const bool calculated = field.FieldKind() != TFieldKind::fkData;
    if (!calculated) {
        if (field.FieldNo() < 1)
            return;
        // During calculation only calculated and lookup fields may be written. Read-only data
        // fields can still be set while setting keys or filtering.
        if (FState == TDataSetState::dsCalcFields)
            throw EDatabaseError("Dataset not in edit mode.");
        if (field.ReadOnly() && FState != TDataSetState::dsSetKey && FState != TDataSetState::dsFilter)
            throw EDatabaseError(Format("Field '%s' is read-only", {field.DisplayName()}));
    }
    std::string *target = WriteBuffer();
    if (!target || target->size() < FRecordSize)
        return;
    // Each field is recorded as assigned at most once per edit or insert.
    if ((FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) && !Assigned(field))
        FAssigned.push_back(&field);
    std::string &record = *target;
    const std::size_t offset = SlotOffset(field);
    const std::size_t width = static_cast<std::size_t>(field.DataSize());
    // The slot is zeroed before each write, so a shorter value leaves no leftover bytes from the
    // one before.
    std::memset(record.data() + offset + 1, 0, width);
    if (!value) {
        record[offset] = 0;
        return;
    }
    record[offset] = 1;
    if (IsBlobType(field.DataType())) {
        std::int32_t number = 0;
        std::memcpy(&number, record.data() + offset + 1, sizeof number);
        // A blob value is appended to the blob list and only its new index is stored in the slot.
        number = FBlobs->Add(*value);
        std::memcpy(record.data() + offset + 1, &number, sizeof number);
        return;
    }
    std::string_view bytes = *value;
    if (IsStringType(field.DataType())) {
        // Strings are cut at the field's Size; with TrimAllStrings, trailing spaces go as well, so
        // "ab  " becomes "ab" and "   " becomes empty, because npos + 1 wraps to 0.
        bytes = bytes.substr(0, static_cast<std::size_t>(field.Size()));
        if (QueryOptions.TrimAllStrings)
            bytes = bytes.substr(0, bytes.find_last_not_of(' ') + 1);
    }
    // No more than DataSize bytes are copied.
    std::memcpy(record.data() + offset + 1, bytes.data(), std::min(bytes.size(), width));
}

TFieldValue TcsDataset::OldValue(const TField &field) const
{
    // The cursor of an insert still names the record it goes before, which is not this one.
    if (!FBuffers || field.FieldNo() < 1 || FCursor < 1 || FCursor > RecordCount()
        || FState == TDataSetState::dsInsert)
        return std::nullopt;
    // Reads the cached copy under the cursor, which Post has not yet replaced, so the values are
    // those from before the current edit; only data-field offsets are used.
    std::string record(FRecordSize, '\0');
    FBuffers->Read(FCursor, record.data());
    const std::size_t offset = FieldOffset(field.FieldNo());
    if (record[offset] == 0)
        return std::nullopt;
    if (IsBlobType(field.DataType())) {
        std::int32_t number = 0;
        std::memcpy(&number, record.data() + offset + 1, sizeof number);
        return FBlobs->Get(number);
    }
    return std::string(record, offset + 1, static_cast<std::size_t>(field.DataSize()));
}

// ---------------------------------------------------------------- editing

void TcsDataset::CheckBrowseMode()
{
    // Posts any pending edit or insert, so callers that move or reload can throw whatever Post
    // throws.
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)
        Post();
}

void TcsDataset::Edit()
{
    // Calling Edit while already editing does nothing; it needs browse state and an active row.
    if (FState == TDataSetState::dsEdit)
        return;
    if (FState != TDataSetState::dsBrowse || !FHasActive)
        throw EDatabaseError("Dataset not in edit mode.");
    if (BeforeEdit)
        BeforeEdit(*this);
    FAssigned.clear();
    FState = TDataSetState::dsEdit;
    if (AfterEdit)
        AfterEdit(*this);
}

void TcsDataset::Append()
{
    if (!Active())
        throw EDatabaseError("Dataset not in edit mode.");
    CheckBrowseMode();
    if (BeforeInsert)
        BeforeInsert(*this);
    // All rows are fetched first so the new row can go at the true end; position 0 makes
    // StoreActiveRecord append it.
    if (!FAllFetched) {
        TSQLWaitCursor cursor;
        FetchAll();
    }
    BeginInsert(0);
}

void TcsDataset::Insert()
{
    if (!Active())
        throw EDatabaseError("Dataset not in edit mode.");
    CheckBrowseMode();
    if (BeforeInsert)
        BeforeInsert(*this);
    // Only the rows up to the current one need to be cached: the new record goes in before it.
    BeginInsert(FHasActive && FCursor >= 1 ? FCursor : RecordCount() + 1);
}

void TcsDataset::BeginInsert(int position)
{
    // The cursor and active flag are saved for Cancel to restore.
    FSavedCursor = FCursor;
    FWasActive = FHasActive;
    FInsertAt = position;
    // A zeroed record has every presence byte at 0, so all fields of the new record start NULL.
    FActive.assign(FRecordSize, '\0');
    // Record numbers stay unique within one open, so a new record takes the next one (given for good
    // when it is posted: rows fetched meanwhile take numbers too).
    const std::int32_t number = FRecordNumber + 1;
    std::memcpy(FActive.data() + FTrailerOffset, &number, sizeof number);
    FHasActive = true;
    FAssigned.clear();
    FState = TDataSetState::dsInsert;
    if (AfterInsert)
        AfterInsert(*this);
}

void TcsDataset::Post()
{
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert)
        return;
    if (BeforePost)
        BeforePost(*this);
    // Without LocalEdit, a dataset that cannot be modified refuses to post.
    const bool writeBack = !QueryOptions.LocalEdit;
    if (writeBack && !CanModify())
        throw EDatabaseError("Dataset is read-only: set LocalEdit to change the cached rows only");
    // The statement may change rows the open result set has yet to deliver: take them all first. Without
    // write-back nothing changes on the server, and the rows keep coming as navigation asks for them.
    if (writeBack && !FAllFetched) {
        TSQLWaitCursor cursor;
        FetchAll();
    }
    TidyStringFields();
    if (writeBack) {
        const TUpdateKind kind
            = FState == TDataSetState::dsInsert ? TUpdateKind::ukInsert : TUpdateKind::ukModify;
        // When the update is not confirmed, Abort is called before anything is written or cached.
        if (!ConfirmUpdate(kind))
            Abort();
        ApplyUpdate(kind);
    }
    // Only now, with the row written, does the cache change.
    StoreActiveRecord();
    // An OnPost handler may still change FActive, so the row is stored in the cache a second time
    // afterwards.
    if (OnPost) {
        OnPost(*this);
        FBuffers->Update(FCursor, FActive);
    }
    FState = TDataSetState::dsBrowse;
    FAssigned.clear();
    if (AfterPost)
        AfterPost(*this);
}

void TcsDataset::StoreActiveRecord()
{
    // An inserted record takes its final number here. A position within 1 to the row count inserts
    // before that row and leaves the cursor on the new row: with 5 rows, inserting at 3 moves the
    // old rows 3 to 5 to 4 to 6.
    if (FState == TDataSetState::dsInsert) {
        ++FRecordNumber;
        std::memcpy(FActive.data() + FTrailerOffset, &FRecordNumber, sizeof FRecordNumber);
        if (FInsertAt >= 1 && FInsertAt <= RecordCount()) {
            FBuffers->Insert(FInsertAt, FActive);
            FCursor = FInsertAt;
        } else {
            FBuffers->Add(FActive);
            FCursor = RecordCount();
        }
        FEof = FBof = false;
    } else {
        // An edited record overwrites the cached row under the cursor.
        FBuffers->Update(FCursor, FActive);
    }
}

void TcsDataset::TidyStringFields()
{
    for (const auto &field : FFields) {
        // Only writable string data fields that are not NULL are tidied.
        if (field->FieldKind() != TFieldKind::fkData || !IsStringType(field->DataType()) || field->ReadOnly()
            || field->IsNull())
            continue;
        const std::string text = field->AsString();
        // Trailing spaces are removed, so "   " becomes empty; with ConvertBlankToNull, a value
        // that is blank after trimming is then made NULL.
        const std::size_t kept = text.find_last_not_of(' ') + 1;
        if (kept < text.size())
            field->SetAsString(text.substr(0, kept));
        if (QueryOptions.ConvertBlankToNull && Trim(field->AsString()).empty())
            field->Clear();
    }
}

void TcsDataset::Cancel()
{
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert)
        return;
    if (BeforeCancel)
        BeforeCancel(*this);
    // Cancelling an insert restores the cursor and active flag saved by BeginInsert.
    if (FState == TDataSetState::dsInsert) {
        FCursor = FSavedCursor;
        FHasActive = FWasActive;
    }
    FState = TDataSetState::dsBrowse;
    FAssigned.clear();
    // Reading the cached row again discards whatever the edit wrote into FActive.
    if (FHasActive)
        FHasActive = GetRecord(TGetMode::gmCurrent, false) == TGetResult::grOK;
    if (AfterCancel)
        AfterCancel(*this);
}

void TcsDataset::Delete()
{
    // Any pending edit is posted before the delete.
    if (!Active() || !FHasActive)
        throw EDatabaseError("Cannot perform this operation on an empty dataset");
    CheckBrowseMode();
    if (BeforeDelete)
        BeforeDelete(*this);
    // When the row is deleted on the server, all rows are fetched first, as in Post.
    if (!QueryOptions.LocalEdit && !FAllFetched) {
        TSQLWaitCursor cursor;
        FetchAll();
    }
    // An OnUpdateRecord handler deletes the row itself: it replaces the statement.
    if (OnUpdateRecord) {
        if (!ConfirmUpdate(TUpdateKind::ukDelete))
            Abort();
    } else if (!QueryOptions.LocalEdit) {
        ApplyUpdate(TUpdateKind::ukDelete);
    }
    FBuffers->Delete(FCursor);
    // Deleting the last row moves the cursor back: with 5 rows and the cursor on 5, it lands on
    // the new last row, 4.
    if (FCursor > RecordCount())
        FCursor = RecordCount();
    // If the row now under the cursor is missing or rejected by the filter, the next accepted row
    // is tried.
    FHasActive = FCursor >= 1 && GetRecord(TGetMode::gmCurrent, false) == TGetResult::grOK;
    if (!FHasActive) {
        FHasActive = GetRecord(TGetMode::gmNext, false) == TGetResult::grOK;
    }
    FEof = !FHasActive;
    if (AfterDelete)
        AfterDelete(*this);
}

// ---------------------------------------------------------------- Locate and Lookup

std::vector<TField *> TcsDataset::FieldList(std::string_view names) const
{
    // Names are separated by semicolons and trimmed, and empty entries are skipped, so "A; B;"
    // gives A and B; an unknown name throws through FieldByName.
    std::vector<TField *> fields;
    for (const std::string &name : SplitString(names, ';')) {
        const std::string trimmed = Trim(name);
        if (!trimmed.empty())
            fields.push_back(&FieldByName(trimmed));
    }
    return fields;
}

namespace {

// Converts one key value into the bytes a field of that type holds; nullopt for NULL.
std::optional<std::string> KeyBytes(const TField &field, const TKeyValue &key)
{
    if (std::holds_alternative<std::monostate>(key))
        return std::nullopt;
    // Only the listed types can serve as keys; unknown and unlisted types throw.
    switch (field.DataType()) {
    case TFieldType::ftUnknown:
        throw EDatabaseError(Format("Field '%s' is of undefined type.", {field.DisplayName()}));
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftLargeint:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        break;
    default:
        throw EDatabaseError(Format("Field '%s' has an unsupported type.", {field.DisplayName()}));
    }
    // String and memo fields compare as text, so numbers are turned into their text form and
    // booleans into "True" or "False".
    if (IsStringType(field.DataType()) || field.DataType() == TFieldType::ftMemo
        || field.DataType() == TFieldType::ftFmtMemo) {
        if (const auto *text = std::get_if<std::string>(&key))
            return *text;
        if (const auto *integer = std::get_if<std::int64_t>(&key))
            return IntToStr(*integer);
        if (const auto *number = std::get_if<double>(&key))
            return FloatToStr(*number);
        return std::string(std::get<bool>(key) ? "True" : "False");
    }
    // Other fields compare as raw bytes, so the key is converted into the field's own byte format;
    // booleans become 1 or 0.
    if (const auto *text = std::get_if<std::string>(&key))
        return IsBlobType(field.DataType()) ? *text : field.TextToBytes(*text);
    if (const auto *integer = std::get_if<std::int64_t>(&key))
        return field.IntegerToBytes(*integer);
    if (const auto *number = std::get_if<double>(&key))
        return field.FloatToBytes(*number);
    return field.IntegerToBytes(std::get<bool>(key) ? 1 : 0);
}

// The regional string comparison over the server's code page, where one byte is one character; without
// regard to case it folds every letter of the code page.
bool SameKey(std::string_view value, std::string_view key, TLocateOptions options, int codePage)
{
    // With PartialKey, only as many leading characters as the key holds are compared: "Smithson"
    // matches the key "Smith".
    if (options.PartialKey)
        value = value.substr(0, key.size());
    return options.CaseInsensitive ? SameTextIgnoringCase(value, key, codePage) : value == key;
}

} // namespace

bool TcsDataset::RecordMatches(const std::string &record, const std::vector<TField *> &fields,
    const std::vector<std::string> &keys, TLocateOptions options) const
{
    // Without a database, the default code page is used for comparisons that ignore case.
    const int codePage = FDatabase ? FDatabase->CodePage : DefaultCodePage;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TField &field = *fields[i];
        const std::size_t offset = SlotOffset(field);
        if (IsStringType(field.DataType())) {
            const char *text = record.data() + offset + 1;
            // String values end at their first NUL byte or at the field's Size, whichever comes
            // first.
            const std::string_view value(text, ::strnlen(text, static_cast<std::size_t>(field.Size())));
            if (!SameKey(value, keys[i], options, codePage))
                return false;
        } else if (IsBlobType(field.DataType())) {
            std::int32_t number = 0;
            std::memcpy(&number, record.data() + offset + 1, sizeof number);
            const std::string value = FBlobs->Get(number);
            // Memo blobs follow the locate options, while other blobs must match byte for byte.
            if (field.DataType() == TFieldType::ftMemo ? !SameKey(value, keys[i], options, codePage)
                                                       : value != keys[i])
                return false;
        } else {
            // Other types compare the leading bytes, up to the shorter of the key and the field's
            // DataSize.
            if (std::memcmp(record.data() + offset + 1, keys[i].data(),
                    std::min(keys[i].size(), static_cast<std::size_t>(field.DataSize())))
                != 0)
                return false;
        }
    }
    return true;
}

int TcsDataset::SearchFrom(int start, const std::vector<TField *> &fields,
    const std::vector<std::string> &keys, TLocateOptions options)
{
    std::string record(FRecordSize, '\0');
    // Scans forward from start and fetches one more row each time it passes the end of the cache.
    // It returns 0 when the rows run out, and otherwise the first row number that matches and
    // passes the filter.
    for (int i = start;; ++i) {
        if (i > RecordCount() && (FAllFetched || !FetchNext()))
            return 0;
        FBuffers->Read(i, record.data());
        // Calculated fields are computed for each candidate, so keys on calculated and lookup
        // fields can match too.
        CalculateFields(record);
        if (RecordMatches(record, fields, keys, options) && AcceptRecord(record))
            return i;
    }
}

bool TcsDataset::Locate(
    std::string_view keyFields, const std::vector<TKeyValue> &keyValues, TLocateOptions options)
{
    // A single NULL key matches nothing; a NULL in any other key position also returns false,
    // before any scroll event.
    if (keyValues.size() == 1 && std::holds_alternative<std::monostate>(keyValues[0]))
        return false;
    if (!Active())
        return false;
    CheckBrowseMode();
    const std::vector<TField *> fields = FieldList(keyFields);
    if (fields.size() != keyValues.size())
        throw EDatabaseError("Key fields and key values differ in number");
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::optional<std::string> bytes = KeyBytes(*fields[i], keyValues[i]);
        if (!bytes)
            return false;
        keys.push_back(std::move(*bytes));
    }
    DoScroll(BeforeScroll);
    // The search always starts at row 1, whatever the current position.
    const int found = SearchFrom(1, fields, keys, options);
    if (found == 0)
        return false;
    FCursor = found;
    FHasActive = GetRecord(TGetMode::gmCurrent, false) == TGetResult::grOK;
    FBof = FEof = false;
    DoScroll(AfterScroll);
    NotifyDetails();
    return true;
}

// Finds a row without moving. The row found is loaded into FActive just long enough for the result
// fields to read it, and the cursor and FActive are then restored. Matching is exact and
// case-sensitive, because the options are left empty.
std::optional<std::vector<TFieldValue>> TcsDataset::Lookup(
    std::string_view keyFields, const std::vector<TKeyValue> &keyValues, std::string_view resultFields)
{
    if (!Active())
        return std::nullopt;
    CheckBrowseMode();
    const std::vector<TField *> fields = FieldList(keyFields);
    if (fields.size() != keyValues.size())
        throw EDatabaseError("Key fields and key values differ in number");
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::optional<std::string> bytes = KeyBytes(*fields[i], keyValues[i]);
        if (!bytes)
            return std::nullopt;
        keys.push_back(std::move(*bytes));
    }
    const std::vector<TField *> results = FieldList(resultFields);
    const int savedCursor = FCursor;
    const std::string savedActive = FActive;
    const int found = SearchFrom(1, fields, keys, {});
    if (found == 0)
        return std::nullopt;
    FActive.resize(FRecordSize);
    FBuffers->Read(found, FActive.data());
    CalculateFields(FActive);
    std::vector<TFieldValue> values;
    for (const TField *field : results)
        values.push_back(field->IsNull() ? std::nullopt : TFieldValue(field->AsString()));
    FCursor = savedCursor;
    FActive = savedActive;
    return values;
}

// ---------------------------------------------------------------- master and detail

void TcsDataset::NotifyDetails()
{
    // Notifies over a copy of the list, so a detail's handler changing the links does not break
    // the walk.
    for (TcsDataset *detail : std::vector<TcsDataset *>(FDetails))
        detail->MasterChanged();
}

void TcsDataset::MasterChanged()
{
    // Nothing happens while the master is being edited or inserted or is setting keys, so its
    // details do not reload on half-made values.
    if (!Active() || !FMaster)
        return;
    const TDataSetState masterState = FMaster->FState;
    if (masterState == TDataSetState::dsEdit || masterState == TDataSetState::dsInsert
        || masterState == TDataSetState::dsSetKey)
        return;
    // Refresh runs the statement again, and RunQuery copies the master's current values into the
    // parameters; AfterOpen is then fired as if the detail had just opened.
    Refresh();
    if (AfterOpen)
        AfterOpen(*this);
}

} // namespace lumora
