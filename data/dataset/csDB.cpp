// The database base, the driver base with parameter substitution, and the process-wide name list.
#include "data/dataset/csDB.h"

#include "data/dataset/csLogin.h"
#include "platform/core/AppServices.h"
#include "platform/core/Format.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/StrUtils.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace lumora {

namespace {

// Set when this file's statics are initialized, so it holds the id of the thread that ran that
// initialization.
const std::thread::id gMainThread = std::this_thread::get_id();

} // namespace

bool OnMainThread() noexcept
{
    return std::this_thread::get_id() == gMainThread;
}

// Only that thread shows the cursor, and FShown makes the destructor end only what the constructor
// began.
TSQLWaitCursor::TSQLWaitCursor()
    : FShown(OnMainThread())
{
    if (FShown)
        AppServices().BeginWaitCursor(TWaitCursor::SQLWait);
}

TSQLWaitCursor::~TSQLWaitCursor()
{
    if (FShown)
        AppServices().EndWaitCursor();
}

// ---------------------------------------------------------------- driver

TcsCustomSQLDriver::~TcsCustomSQLDriver() = default;

// The literal is chosen by DataType. NULL becomes null and text is quoted with each quote doubled
// (O'Brien becomes 'O''Brien'). Booleans become 1 or 0, and types with no case here, such as
// integers, use AsString unquoted.
std::string TcsCustomSQLDriver::ParamLiteral(const TParam &param)
{
    if (param.IsNull())
        return "null";
    const auto quoted = [](std::string_view text) {
        return "'" + StringReplace(text, "'", "''") + "'";
    };
    switch (param.DataType) {
    case TFieldType::ftString:
        return quoted(param.AsString());
    case TFieldType::ftBoolean:
        return param.AsBoolean() ? "1" : "0";
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency: {
        // A full stop whatever the regional settings say: SQL reads no other separator.
        TFormatSettings settings = FormatSettings;
        settings.DecimalSeparator = ".";
        settings.ThousandSeparator = "";
        return Format("%g", {param.AsFloat()}, settings);
    }
    case TFieldType::ftDate: {
        // Dates are written 'YYYY-MM-DD' whatever the regional settings; times, by contrast,
        // follow LongTimeFormat.
        int year = 0, month = 0, day = 0;
        DecodeDate(param.AsFloat(), year, month, day);
        return "'" + Format("%.4d-%.2d-%.2d", {year, month, day}) + "'";
    }
    case TFieldType::ftTime:
        return "'" + FormatDateTime(FormatSettings.LongTimeFormat, param.AsFloat()) + "'";
    case TFieldType::ftDateTime: {
        int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
        DecodeDate(param.AsFloat(), year, month, day);
        // Milliseconds are decoded but not written, so the literal is exact only to the second.
        DecodeTime(param.AsFloat(), hour, min, sec, msec);
        return "'" + Format("%.4d-%.2d-%.2d", {year, month, day}) + " "
            + Format("%.2d:%.2d:%.2d", {hour, min, sec}) + "'";
    }
    case TFieldType::ftBlob: {
        // Each byte becomes two upper-case hex digits after 0x, so bytes 0x1F and 0xA0 give
        // 0x1FA0.
        static constexpr char Digits[] = "0123456789ABCDEF";
        const std::string bytes = param.AsString();
        std::string text = "0x";
        text.reserve(2 + bytes.size() * 2);
        for (unsigned char b : bytes) {
            text += Digits[b >> 4];
            text += Digits[b & 0x0F];
        }
        return text;
    }
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo: {
        std::string text = param.AsString();
        // Cuts the text at its first NUL; with none, find returns npos and the min keeps the whole
        // text.
        text.resize(std::min(text.size(), text.find('\0')));
        return quoted(StringReplace(text, "\r\n", "\x1A"));
    }
    default:
        return param.AsString();
    }
}

std::string TcsCustomSQLDriver::SubstituteParams(const std::string &statement, const TParams *params)
{
    if (!params || params->Empty())
        return statement;
    std::string_view work;
    const std::string text = statement + " ";
    work = text;
    std::string result;
    result.reserve(text.size() + 16);
    int index = 0;
    for (std::size_t mark = work.find('?'); mark != std::string_view::npos; mark = work.find('?')) {
        if (mark + 1 < work.size() && work[mark + 1] == '?') {
            result.append(work.substr(0, mark + 1));
            work.remove_prefix(mark + 2);
            continue;
        }
        result.append(work.substr(0, mark));
        result += ParamLiteral(params->Items(index));
        work.remove_prefix(mark + 1);
        ++index;
    }
    result.append(work);
    return result;
}

void TcsCustomSQLDriver::SetFieldValue(int fieldNo, std::string_view bytes, std::string &record)
{
    // Each field starts with a flag byte at FieldOffset (1 for a value, 0 for NULL), followed by
    // its bytes. The record must already have room for them.
    const std::size_t offset = FCurrentDataset->FieldOffset(fieldNo);
    record[offset] = 1;
    std::memcpy(record.data() + offset + 1, bytes.data(), bytes.size());
}

void TcsCustomSQLDriver::SetFieldNull(int fieldNo, std::string &record)
{
    record[FCurrentDataset->FieldOffset(fieldNo)] = 0;
}

void TcsCustomSQLDriver::SetBlobValue(int fieldNo, std::string_view bytes, std::string &record)
{
    // The value itself goes to the blob list; the record keeps only its 1-based number, as four
    // bytes after the flag.
    const std::int32_t number = FCurrentDataset->BlobList().Add(bytes);
    const std::size_t offset = FCurrentDataset->FieldOffset(fieldNo);
    record[offset] = 1;
    std::memcpy(record.data() + offset + 1, &number, sizeof number);
}

// ---------------------------------------------------------------- database

TcsCustomDatabase::TcsCustomDatabase() = default;

TcsCustomDatabase::~TcsCustomDatabase()
{
    try {
        ShutDown();
    } catch (...) {
        // A destructor does not throw; the gateway may already be gone.
    }
    // Iterates over a copy, so the loop stays valid even if ForgetDatabase changes FUsers.
    for (TcsDataset *user : std::vector<TcsDataset *>(FUsers))
        user->ForgetDatabase();
    TGlobalDatabaseList::Instance().UnregisterDatabase(*this);
}

void TcsCustomDatabase::ShutDown()
{
    // Datasets are released only while connected. The driver is detached only if it still points
    // at this database.
    if (FDriver) {
        if (FConnected)
            ReleaseDatasets();
        FDriver->Disconnect();
        if (FDriver->Database() == this)
            FDriver->SetDatabase(nullptr);
    }
    FConnected = false;
}

void TcsCustomDatabase::SetDriver(TcsCustomSQLDriver *driver)
{
    if (driver == FDriver)
        return;
    if (FConnected)
        Close();
    FDriver = driver;
    if (!driver)
        return;
    // A driver owned by another database is taken over: that database is closed and loses its
    // driver.
    if (TcsCustomDatabase *other = driver->Database(); other && other != this) {
        if (other->Connected())
            other->Close();
        other->FDriver = nullptr;
    }
    driver->SetDatabase(this);
    driver->SetPoolSize(FConnectionPoolSize);
}

// When the state already matches, nothing happens. If DoConnect or DoDisconnect throws, the After
// event is skipped.
void TcsCustomDatabase::SetConnected(bool value)
{
    if (value == FConnected)
        return;
    if (value) {
        if (BeforeConnect)
            BeforeConnect(this);
        DoConnect();
        if (AfterConnect)
            AfterConnect(this);
    } else {
        if (BeforeDisconnect)
            BeforeDisconnect(this);
        DoDisconnect();
        if (AfterDisconnect)
            AfterDisconnect(this);
    }
}

void TcsCustomDatabase::DoConnect()
{
    if (!FDriver)
        throw EDatabaseError("Database has no driver defined");
    bool cancelOpen = false;
    if (OnLogin) {
        OnLogin(*this, cancelOpen);
        // A cancel from OnLogin returns without connecting or raising, unlike a refused login
        // prompt.
        if (cancelOpen)
            return;
    }
    if (LoginPrompt && !ShowLogin(*this))
        Abort();
    FDriver->TransIsolation = TransIsolation;
    {
        TSQLWaitCursor cursor;
        FDriver->Connect();
    }
    // FConnected is set only after Connect returns, so a failing Connect leaves the database
    // closed.
    FConnected = true;
}

void TcsCustomDatabase::DoDisconnect()
{
    if (FDriver) {
        // The rollback happens while FConnected is still true, as Rollback's CheckActive requires.
        if (FDriver->InTransaction())
            Rollback();
        ReleaseDatasets();
        FDriver->Disconnect();
    }
    FConnected = false;
}

void TcsCustomDatabase::ReleaseDatasets()
{
    // Walks backwards and rechecks the count at each step, so removals from FDatasets cannot shift
    // an unvisited entry or leave i past the end.
    for (int i = FDatasets.Count() - 1; i >= 0; --i) {
        if (i < FDatasets.Count())
            FDatasets.Get(i)->ReleaseConnection();
    }
}

void TcsCustomDatabase::SetName(const std::string &name)
{
    FName = name;
    // A database with no DataBaseName takes its component name as one and registers it;
    // registration may append a number to it.
    if (FDataBaseName.empty()) {
        FDataBaseName = name;
        TGlobalDatabaseList::Instance().RegisterDatabase(*this);
    }
}

void TcsCustomDatabase::SetDataBaseName(const std::string &name)
{
    if (name == FDataBaseName)
        return;
    TGlobalDatabaseList &list = TGlobalDatabaseList::Instance();
    if (FDataBaseName.empty() && list.FindDatabase(name) == nullptr) {
        // Not yet in the list: the new name is its first entry.
        FDataBaseName = name;
        list.RegisterDatabase(*this);
        return;
    }
    // The rename is refused, and nothing changes, when another entry already has the name.
    if (list.ChangeDatabaseName(*this, name))
        FDataBaseName = name;
}

void TcsCustomDatabase::SetConnectionPoolSize(int size)
{
    FConnectionPoolSize = size;
    if (FDriver)
        FDriver->SetPoolSize(size);
}

int TcsCustomDatabase::Execute(const std::string &statement, const TParams *params, TcsDataset *dataset)
{
    TSQLWaitCursor cursor;
    if (!FConnected)
        Open();
    if (!FDriver)
        throw EDatabaseError("Database has no driver defined");
    // An empty OnTraceSQL leaves the driver's previous handler in place.
    if (OnTraceSQL)
        FDriver->TraceEvent = OnTraceSQL;
    return FDriver->Execute(statement, params, dataset);
}

void TcsCustomDatabase::CheckActive() const
{
    if (!FConnected || !FDriver)
        throw EDatabaseError("Operation invalid on closed database");
}

void TcsCustomDatabase::StartTransaction()
{
    CheckActive();
    if (FDriver->InTransaction())
        throw EDatabaseError(
            "Transaction already started. Must Commit or Rollback before starting new transaction.");
    // The driver's Transaction takes 0 to start, 1 to commit and 2 to roll back.
    FDriver->Transaction(0);
}

void TcsCustomDatabase::Commit()
{
    CheckActive();
    if (!FDriver->InTransaction())
        throw EDatabaseError("No transaction active.");
    FDriver->Transaction(1);
}

void TcsCustomDatabase::Rollback()
{
    CheckActive();
    if (!FDriver->InTransaction())
        throw EDatabaseError("No transaction active.");
    FDriver->Transaction(2);
}

bool TcsCustomDatabase::InTransaction()
{
    CheckActive();
    return FDriver->InTransaction();
}

// ---------------------------------------------------------------- name list

TGlobalDatabaseList &TGlobalDatabaseList::Instance()
{
    // A function-local static is created on first use, and C++ makes that initialization
    // thread-safe.
    static TGlobalDatabaseList list;
    return list;
}

// The caller must hold FLock.
TcsCustomDatabase *TGlobalDatabaseList::FindLocked(std::string_view name) const
{
    for (const TEntry &entry : FEntries) {
        if (SameText(entry.Name, name))
            return entry.Database;
    }
    return nullptr;
}

void TGlobalDatabaseList::RegisterDatabase(TcsCustomDatabase &database)
{
    std::string name;
    {
        std::lock_guard lock(FLock);
        name = database.DataBaseName();
        // A taken name gets the entry count plus one appended: with two entries and "Main" taken,
        // the new name is "Main3". The suffixed name is not checked again.
        if (FindLocked(name))
            name += IntToStr(static_cast<std::int64_t>(FEntries.size()) + 1);
        FEntries.push_back({name, &database});
    }
    // The possibly changed name is written back after the lock is released.
    database.FDataBaseName = name;
}

TcsCustomDatabase *TGlobalDatabaseList::FindDatabase(std::string_view name)
{
    std::lock_guard lock(FLock);
    return FindLocked(name);
}

void TGlobalDatabaseList::UnregisterDatabase(TcsCustomDatabase &database)
{
    std::lock_guard lock(FLock);
    std::erase_if(FEntries, [&](const TEntry &entry) { return entry.Database == &database; });
}

bool TGlobalDatabaseList::ChangeDatabaseName(TcsCustomDatabase &database, const std::string &name)
{
    std::lock_guard lock(FLock);
    // The case-insensitive check also finds this database's own entry, so a rename that changes
    // only letter case is refused.
    if (FindLocked(name))
        return false;
    for (TEntry &entry : FEntries) {
        if (entry.Database == &database)
            entry.Name = name;
    }
    return true;
}

} // namespace lumora
