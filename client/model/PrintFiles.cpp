// The queue model: the listing of one user's print files, the administrator's user list, deletion and
// status changes, all on the model's one query.
#include "client/model/LumoraObjects.h"

#include "client/model/ProfileName.h"
#include "client/model/QueryScope.h"
#include "client/model/TransactionScope.h"
#include "data/services/dbServices.h"
#include "platform/core/AppServices.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Format.h"
#include "platform/core/StrUtils.h"

#include <algorithm>
#include <thread>
#include <unordered_map>

namespace lumora {

namespace {

constexpr const char *DataSourceName = "LUMORA";
constexpr std::string_view CatalogTable = "CATALOG";
constexpr std::string_view DateFilterPrefix = "FDATE<=";
constexpr std::size_t DateFilterDigits = 8;
constexpr std::size_t UserEntryPrefix = 6;

bool IsDateFilter(std::string_view filter)
{
    if (!filter.starts_with(DateFilterPrefix))
        return false;
    const std::string_view digits = filter.substr(DateFilterPrefix.size());
    return digits.size() == DateFilterDigits
        && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "005 - JOHN": the count with at least three digits and " -", cut or padded to six characters.
std::string UserEntry(const std::string &count, const std::string &user)
{
    std::string entry = count;
    if (entry.size() < 3)
        entry.insert(0, 3 - entry.size(), '0');
    entry += " -";
    entry.resize(UserEntryPrefix, ' ');
    return entry + Trim(user);
}

// The grid shows each document's FID row by row and marks unviewed ones by status; when neither
// changed anywhere, the held list is what a rebuild would show again.
bool SameListing(const std::vector<std::unique_ptr<TPrintFile>> &held,
    const std::vector<std::unique_ptr<TPrintFile>> &fresh)
{
    return std::equal(held.begin(), held.end(), fresh.begin(), fresh.end(),
        [](const std::unique_ptr<TPrintFile> &a, const std::unique_ptr<TPrintFile> &b) {
            return a->FID() == b->FID() && a->Status() == b->Status();
        });
}

// The documents of `fresh` whose FID `held` did not have; a FID is matched as often as it was held, so a
// second catalog row with a known FID still counts as arrived.
int CountArrivals(const std::vector<std::unique_ptr<TPrintFile>> &held,
    const std::vector<std::unique_ptr<TPrintFile>> &fresh)
{
    std::unordered_map<std::string_view, int> heldFids;
    for (const auto &document : held)
        ++heldFids[document->FID()];
    int arrived = 0;
    for (const auto &document : fresh) {
        const auto found = heldFids.find(document->FID());
        if (found != heldFids.end() && found->second > 0)
            --found->second;
        else
            ++arrived;
    }
    return arrived;
}

} // namespace

TPrintFiles::TPrintFiles()
    : FQuery(std::make_unique<TcsQuery>())
{
    PresetDatabaseName = DataSourceName;
    TDatabaseManager &manager = dbManager();
    if (manager.DebugSQL())
        RequestSqlLog(manager.GetDatabase(TDatabaseKind::dbIBM));
    FQuery->SetDataBaseName(manager.GetDatabaseName(TDatabaseKind::dbIBM));
}

TPrintFiles::~TPrintFiles() = default;

TcsCustomDatabase *TPrintFiles::Database() const
{
    return TGlobalDatabaseList::Instance().FindDatabase(FQuery->DataBaseName());
}

int TPrintFiles::CodePage() const
{
    const TcsCustomDatabase *database = Database();
    return database ? database->CodePage : DefaultCodePage;
}

bool TPrintFiles::IsReady()
{
    TcsCustomDatabase *database = Database();
    if (!database)
        return false;
    if (!database->Connected())
        database->Open();
    return database->Connected() && !FUser.empty();
}

void TPrintFiles::EnsureLoaded()
{
    if (!FDocuments)
        Refresh();
    // Refresh may have dropped an error before the list existed.
    if (!FDocuments)
        FDocuments = std::make_unique<TDocumentList>();
}

int TPrintFiles::Count()
{
    if (!IsReady())
        return 0;
    EnsureLoaded();
    return static_cast<int>(FDocuments->size());
}

TPrintFile *TPrintFiles::Items(int index)
{
    if (!IsReady())
        return nullptr;
    EnsureLoaded();
    if (index < 0 || static_cast<std::size_t>(index) >= FDocuments->size())
        throw EListError(Format("List index out of bounds (%d)", {index}));
    return (*FDocuments)[static_cast<std::size_t>(index)].get();
}

int TPrintFiles::IndexOfFID(std::string_view fid)
{
    if (!IsReady() || !FDocuments)
        return -1;
    const auto found = std::find_if(FDocuments->begin(), FDocuments->end(),
        [fid](const std::unique_ptr<TPrintFile> &document) { return document->FID() == fid; });
    return found == FDocuments->end() ? -1 : static_cast<int>(found - FDocuments->begin());
}

void TPrintFiles::SetUser(std::string_view name)
{
    std::string user = UpperCase(name);
    if (user == FUser)
        return;
    FUser = std::move(user);
    FForceReload = true;
}

void TPrintFiles::SetDateFilter(const std::string &filter)
{
    // The filter is written into statements as it stands, so only the one form is taken.
    if (!filter.empty() && !IsDateFilter(filter))
        throw EConvertError(Format("Invalid date filter: %s", {filter}));
    FDateFilter = filter;
}

std::string TPrintFiles::DateFilterFor(TDateTime day)
{
    int year = 0, month = 0, dayOfMonth = 0;
    DecodeDate(day, year, month, dayOfMonth);
    return Format("%s%.4d%.2d%.2d", {DateFilterPrefix, year, month, dayOfMonth});
}

void TPrintFiles::SetNotify(bool value)
{
    FNotifyEnabled = value;
    NotifyChange();
}

void TPrintFiles::NotifyChange()
{
    if (OnListChanged && FNotifyEnabled)
        OnListChanged(*this);
}

void TPrintFiles::FillUserList(TStringList &list, bool byUser)
{
    list.Clear();
    const TWaitCursorGuard cursor;
    std::string sql = "select distinct \"USER\", count(*) \"COUNT\" from CATALOG";
    if (!FDateFilter.empty())
        sql += " where " + FDateFilter;
    sql += " group by \"USER\" ";
    sql += byUser ? "order by \"USER\"" : "order by \"COUNT\" desc";
    FQuery->SetSQL(sql);
    const TQueryScope open(*FQuery);
    for (; !FQuery->Eof(); FQuery->Next())
        list.Add(UserEntry(FQuery->FieldByName("COUNT").AsString(), FQuery->FieldByName("USER").AsString()));
}

void TPrintFiles::Refresh()
{
    try {
        Reload();
        return;
    } catch (...) {
        // A server that is briefly away is common; one quiet retry covers it.
    }
    std::this_thread::sleep_for(RetryDelay);
    try {
        Reload();
    } catch (...) {
        // A hidden client polls in the background and must not pop up error boxes.
        if (AppServices().MainWindowVisible())
            throw;
    }
}

void TPrintFiles::Reload()
{
    if (!IsReady())
        return;
    if (!FDocuments)
        FDocuments = std::make_unique<TDocumentList>();
    FArrivedCount = 0;
    const TWaitCursorGuard cursor;
    TDocumentList fresh;
    // A profile that cannot name a row table has no queue; nothing is sent for it.
    if (!RowTableName().empty()) {
        std::string sql = "select * from CATALOG where upper(\"USER\") = :PROFILE";
        if (!FDateFilter.empty())
            sql += " and " + FDateFilter;
        sql += " order by FDATE desc, FTIME desc";
        FQuery->SetSQL(sql);
        FQuery->ParamByName("PROFILE").SetAsString(FUser);
        const TQueryScope open(*FQuery);
        TCatalogReader reader(*FQuery);
        fresh.reserve(FDocuments->size());
        for (; !FQuery->Eof(); FQuery->Next())
            fresh.push_back(std::make_unique<TPrintFile>(this, reader.Read()));
    }
    if (fresh.empty()) {
        if (!FDocuments->empty() || FForceReload) {
            FDocuments->clear();
            NotifyChange();
        }
        return;
    }
    // An unchanged listing keeps the held documents (and their loaded pages) and the window's grid;
    // the same count is not enough, as one document may have left while another arrived.
    if (FForceReload || !SameListing(*FDocuments, fresh)) {
        FArrivedCount = CountArrivals(*FDocuments, fresh);
        *FDocuments = std::move(fresh);
        NotifyChange();
    }
}

void TPrintFiles::Delete(TPrintFile *document)
{
    if (!document || document->Owner() != this || !IsReady())
        return;
    const std::string table = RowTableName();
    if (table.empty())
        return;
    const TWaitCursorGuard cursor;
    {
        // Both statements run on the database's own connection, inside the transaction.
        TTransactionScope transaction(*Database());
        // The catalog entry goes first and is matched as the listing matches it: when it is gone
        // (another client deleted it), nothing else is touched, even where the server cannot roll back.
        FQuery->SetSQL("delete from CATALOG where upper(\"USER\") = :PROFILE and FID = :FID with NC");
        FQuery->ParamByName("PROFILE").SetAsString(FUser);
        FQuery->ParamByName("FID").SetAsString(document->FID());
        FQuery->ExecSQL();
        if (FQuery->RowsAffected() < 1)
            throw EDatabaseError(Format("Print file %s is no longer in the queue of %s; nothing was deleted",
                {document->FID(), FUser}));
        // A document may have no stored rows at all, so no count is required here.
        FQuery->SetSQL("delete from " + QuoteIdentifier(table) + " where FID = :FID with NC");
        FQuery->ParamByName("FID").SetAsString(document->FID());
        FQuery->ExecSQL();
        transaction.Commit();
    }
    FArrivedCount = 0;
    if (!FDocuments)
        return;
    const auto held = std::find_if(FDocuments->begin(), FDocuments->end(),
        [document](const std::unique_ptr<TPrintFile> &item) { return item.get() == document; });
    if (held == FDocuments->end())
        return;
    FDocuments->erase(held);
    NotifyChange();
}

void TPrintFiles::SetStatus(TPrintFile &document, const std::string &status)
{
    if (document.FStatus == status)
        return;
    document.FStatus = status;
    const TWaitCursorGuard cursor;
    FQuery->SetSQL("update CATALOG set FSTAT = :FSTAT where FID = :FID with NC");
    FQuery->ParamByName("FSTAT").SetAsString(status);
    FQuery->ParamByName("FID").SetAsString(document.FID());
    FQuery->ExecSQL();
}

std::string TPrintFiles::RowTableName() const
{
    // A profile named like the catalog would make the catalog its row table, and deleting a
    // document would then delete catalog rows by FID.
    if (!IsValidProfileName(FUser) || FUser == CatalogTable)
        return {};
    return FUser;
}

} // namespace lumora
