// One archived print file: its catalog columns and its pages, loaded on first use.
#include "client/model/LumoraObjects.h"

#include "platform/core/AppServices.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Format.h"
#include "platform/core/StrUtils.h"

#include <algorithm>

namespace lumora {

namespace {

[[noreturn]] void RaiseIndexError(int index)
{
    throw EListError(Format("List index out of bounds (%d)", {index}));
}

// An optional sign and decimal digits, however many: a number, even one too large for any integer.
bool IsWholeNumber(std::string_view text)
{
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

TCatalogRecord TCatalogReader::Read()
{
    if (FFields.empty()) {
        for (const char *name : {"FDATE", "FTIME", "FHGHT", "FWIDTH", "FPAGES", "FCPI", "FLPI", "FSTAT",
                 "FTYPE", "FID", "FFORM", "FNAME", "JOBNAM", "FTXT", "USER"})
            FFields.push_back(&FDataset.FieldByName(name));
    }
    const auto text = [this](std::size_t column) {
        return FFields[column]->AsString();
    };
    return TCatalogRecord {text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7), text(8),
        text(9), text(10), text(11), text(12), text(13), text(14)};
}

TPrintFile::TPrintFile(TPrintFiles &owner)
    : TPrintFile(&owner, TCatalogReader(owner.Query()).Read())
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
    AssignPageCount(Trim(record.FPAGES));
}

void TPrintFile::AssignPageCount(const std::string &text)
{
    FPages.clear();
    FPageCountError.clear();
    FPageCount = 0;
    std::int64_t count = 0;
    const bool parsed = TryStrToInt64(text, count);
    // A text that is no number at all fails the document like the other sizes do.
    if (!parsed && !IsWholeNumber(text))
        StrToInt(text);
    if (parsed && count >= 0 && count <= MaxPageCount) {
        FPageCount = static_cast<int>(count);
        return;
    }
    // A number no print file can have is damage in this one row: the document lists without pages
    // and says why when its pages are asked for, while the rest of the queue works on.
    FPageCountError
        = Format("Print file %s has a page count of %s in the archive; a print file has 0 to %d pages",
            {FFID, text, MaxPageCount});
}

void TPrintFile::SetStatus(const std::string &status)
{
    if (FOwner)
        FOwner->SetStatus(*this, status);
    else
        FStatus = status;
}

void TPrintFile::CheckPageIndex(int index) const
{
    if (!FPageCountError.empty())
        throw EDatabaseError(FPageCountError);
    if (index < 0 || index >= FPageCount)
        RaiseIndexError(index);
}

TPrintPage &TPrintFile::GetPage(int index)
{
    CheckPageIndex(index);
    if (const auto held = FPages.find(index); held != FPages.end() && held->second)
        return *held->second;
    const TWaitCursorGuard cursor;
    // The page is stored only once it is complete, so a failed load is tried again later.
    auto page = std::make_unique<TPrintPage>(*this, index + 1);
    return *(FPages[index] = std::move(page));
}

TPrintPage &TPrintFile::GetPageAhead(int index, int lastIndex)
{
    CheckPageIndex(index);
    if (PageLoaded(index))
        return *FPages[index];
    int last = index;
    while (last < lastIndex && last + 1 < FPageCount && last + 1 - index < PageRangeSize
        && !PageLoaded(last + 1))
        ++last;
    const TWaitCursorGuard cursor;
    // The range is stored only once every page of it is complete.
    std::vector<std::unique_ptr<TPrintPage>> pages = TPrintPage::LoadRange(*this, index + 1, last + 1);
    for (std::size_t i = 0; i < pages.size(); ++i)
        FPages[index + static_cast<int>(i)] = std::move(pages[i]);
    return *FPages[index];
}

bool TPrintFile::PageLoaded(int index) const
{
    const auto held = FPages.find(index);
    return held != FPages.end() && held->second != nullptr;
}

void TPrintFile::SetPage(int index, std::unique_ptr<TPrintPage> page)
{
    if (index < 0 || index >= FPageCount)
        RaiseIndexError(index);
    FPages[index] = std::move(page);
}

int TPrintFile::CodePage() const
{
    return FOwner ? FOwner->CodePage() : DefaultCodePage;
}

} // namespace lumora
