// One archived print file: its catalog columns and its pages, loaded on first use.
#include "client/model/LumoraObjects.h"

#include "platform/core/AppServices.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Format.h"
#include "platform/core/StrUtils.h"

#include <algorithm>

namespace lumora {

namespace {

TCatalogRecord ReadCatalogRecord(const TcsDataset &dataset)
{
    const auto text = [&dataset](std::string_view name) {
        return dataset.FieldByName(name).AsString();
    };
    return TCatalogRecord {text("FDATE"), text("FTIME"), text("FHGHT"), text("FWIDTH"), text("FPAGES"),
        text("FCPI"), text("FLPI"), text("FSTAT"), text("FTYPE"), text("FID"), text("FFORM"), text("FNAME"),
        text("JOBNAM"), text("FTXT"), text("USER")};
}

[[noreturn]] void RaiseIndexError(int index)
{
    throw EListError(Format("List index out of bounds (%d)", {index}));
}

} // namespace

TPrintFile::TPrintFile(TPrintFiles &owner)
    : TPrintFile(&owner, ReadCatalogRecord(owner.Query()))
{ }

TPrintFile::TPrintFile(TPrintFiles *owner, const TCatalogRecord &record)
    : FOwner(owner)
{
    Assign(record);
}

TPrintFile::~TPrintFile() = default;

void TPrintFile::Assign(const TCatalogRecord &record)
{
    FCreated = ParseArchiveDate(Trim(record.FDATE)) + ParseArchiveTime(Trim(record.FTIME));
    FPageHeight = StrToInt(Trim(record.FHGHT));
    FPageWidth = StrToInt(Trim(record.FWIDTH));
    FPageCount = StrToInt(Trim(record.FPAGES));
    FCharsPerInch = ParseDecimal(record.FCPI, 10);
    FLinesPerInch = ParseDecimal(record.FLPI, 6);
    FStatus = Trim(record.FSTAT);
    FFileType = Trim(record.FTYPE);
    FFID = Trim(record.FID);
    FFormType = Trim(record.FFORM);
    FSpoolFileName = Trim(record.FNAME);
    FJobName = Trim(record.JOBNAM);
    FJobText = Trim(record.FTXT);
    if (FJobText.empty())
        FJobText = FJobName;
    FUserName = Trim(record.USER);
    // A negative page count from a damaged catalog row gives a document without pages.
    FPages.clear();
    FPages.resize(static_cast<std::size_t>(std::max(FPageCount, 0)));
}

void TPrintFile::SetStatus(const std::string &status)
{
    if (FOwner)
        FOwner->SetStatus(*this, status);
    else
        FStatus = status;
}

TPrintPage &TPrintFile::GetPage(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= FPages.size())
        RaiseIndexError(index);
    std::unique_ptr<TPrintPage> &slot = FPages[static_cast<std::size_t>(index)];
    if (!slot) {
        const TWaitCursorGuard cursor;
        // The slot is filled only once the page is complete, so a failed load is tried again later.
        slot = std::make_unique<TPrintPage>(*this, index + 1);
    }
    return *slot;
}

bool TPrintFile::PageLoaded(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < FPages.size()
        && FPages[static_cast<std::size_t>(index)] != nullptr;
}

void TPrintFile::SetPage(int index, std::unique_ptr<TPrintPage> page)
{
    if (index < 0 || static_cast<std::size_t>(index) >= FPages.size())
        RaiseIndexError(index);
    FPages[static_cast<std::size_t>(index)] = std::move(page);
}

} // namespace lumora
