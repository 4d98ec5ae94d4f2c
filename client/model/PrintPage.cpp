// Pages and printed lines: loading a page's rows, placing them by carriage control, and the page's texts.
#include "client/model/LumoraObjects.h"

#include "client/model/ProfileName.h"
#include "client/model/QueryScope.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Format.h"
#include "platform/core/StrUtils.h"

namespace lumora {

namespace {

// Ends each row in SpoolText and separates printed lines in PageText.
constexpr std::string_view CRLF = "\r\n";

// The row columns of an open query's current record, found by name once, on the first read, for all the
// rows of a page.
class TRowReader
{
public:
    // Only keeps the dataset; the fields are looked up on the first Read, when the query is open
    // and positioned on a record.
    explicit TRowReader(const TcsDataset &dataset)
        : FDataset(dataset)
    { }
    TRowRecord Read()
    {
        // A null FPage means no lookup yet, so one reader looks up the four columns once and then
        // only reads values for every following row.
        if (!FPage) {
            FPage = &FDataset.FieldByName("FPAGE");
            FLine = &FDataset.FieldByName("FLINE");
            FControl = &FDataset.FieldByName("FCTL");
            FText = &FDataset.FieldByName("FROW");
        }
        // Every column is read as a string; the TPrintRow constructor turns page and line into
        // numbers.
        return {FPage->AsString(), FLine->AsString(), FControl->AsString(), FText->AsString()};
    }

private:
    const TcsDataset &FDataset;
    const TField *FPage = nullptr;
    const TField *FLine = nullptr;
    const TField *FControl = nullptr;
    const TField *FText = nullptr;
};

} // namespace

// --- TPrintRow ---

TPrintRow::TPrintRow(const TRowRecord &record)
    : FControl(record.FCTL.empty() ? ' ' : record.FCTL.front())
    , FLineNumber(StrToInt(record.FLINE))
    , FPage(StrToInt(record.FPAGE))
    , FText(record.FROW)
{ }

// Uses a temporary reader, so the columns are looked up by name again for each row built this way;
// the page loaders share one reader across all their rows.
TPrintRow::TPrintRow(const TcsDataset &dataset)
    : TPrintRow(TRowReader(dataset).Read())
{ }

// Lines moved before the row prints: "+" overprints the current line (0), "0" leaves one blank
// line (2), "-" leaves two (3), and a blank or any other character moves one line.
int TPrintRow::Advance(char control) noexcept
{
    switch (control) {
    case '+':
        return 0;
    case '0':
        return 2;
    case '-':
        return 3;
    default:
        return 1;
    }
}

// Computed once and cached in FFirstColumn, where a negative value means not yet computed. The
// result counts from 1: "  AB" gives 3, and an empty or all-blank text gives 1.
int TPrintRow::FirstColumn() const
{
    if (FFirstColumn < 0) {
        const std::size_t first = FText.find_first_not_of(' ');
        FFirstColumn = first == std::string::npos ? 1 : static_cast<int>(first) + 1;
    }
    return FFirstColumn;
}

std::string TPrintRow::TextFromFirstColumn() const
{
    // For an all-blank text the whole text is returned, since FirstColumn is 1.
    return FText.substr(static_cast<std::size_t>(FirstColumn() - 1));
}

// --- TPrintPage ---

TPrintPage::TPrintPage(TPrintFile &document, int pageNumber)
    : FDocument(document)
    , FPageNumber(pageNumber)
{
    TPrintFiles *owner = document.Owner();
    // Without an owner or a row table the constructor returns before Place, so the page keeps no
    // rows.
    if (!owner)
        return;
    const std::string table = owner->RowTableName();
    if (table.empty())
        return;
    TcsQuery &query = owner->Query();
    // The table name goes through QuoteIdentifier, and the id and page are bound as parameters.
    // Ordering by FLINE hands Place the rows in print order.
    query.SetSQL("select FPAGE, FLINE, FCTL, FROW from " + QuoteIdentifier(table)
        + " where FID = :FID and FPAGE = :FPAGE order by FLINE");
    query.ParamByName("FID").SetAsString(document.FID());
    query.ParamByName("FPAGE").SetAsInteger(pageNumber);
    std::vector<std::unique_ptr<TPrintRow>> rows;
    {
        // The scope closes the query at the end of this block, before Place runs, and also when
        // reading throws.
        const TQueryScope open(query);
        TRowReader reader(query);
        for (; !query.Eof(); query.Next())
            rows.push_back(std::make_unique<TPrintRow>(reader.Read()));
    }
    Place(std::move(rows));
}

TPrintPage::TPrintPage(TPrintFile &document, int pageNumber, const std::vector<TRowRecord> &rows)
    : FDocument(document)
    , FPageNumber(pageNumber)
{
    std::vector<std::unique_ptr<TPrintRow>> built;
    built.reserve(rows.size());
    for (const TRowRecord &record : rows)
        built.push_back(std::make_unique<TPrintRow>(record));
    Place(std::move(built));
}

TPrintPage::TPrintPage(TPrintFile &document, int pageNumber, std::vector<std::unique_ptr<TPrintRow>> rows)
    : FDocument(document)
    , FPageNumber(pageNumber)
{
    Place(std::move(rows));
}

std::vector<std::unique_ptr<TPrintPage>> TPrintPage::LoadRange(
    TPrintFile &document, int firstPage, int lastPage)
{
    // An empty range, or one too large, is answered before anything is sent.
    PlaceRange(document, firstPage, lastPage, {});
    std::vector<std::unique_ptr<TPrintRow>> rows;
    TPrintFiles *owner = document.Owner();
    const std::string table = owner ? owner->RowTableName() : std::string();
    // With no row table the rows stay empty, but PlaceRange still returns one empty page for each
    // number in the range.
    if (!table.empty() && firstPage <= lastPage) {
        TcsQuery &query = owner->Query();
        query.SetSQL("select FPAGE, FLINE, FCTL, FROW from " + QuoteIdentifier(table)
            + " where FID = :FID and FPAGE between :FIRST and :LAST order by FPAGE, FLINE");
        query.ParamByName("FID").SetAsString(document.FID());
        query.ParamByName("FIRST").SetAsInteger(firstPage);
        query.ParamByName("LAST").SetAsInteger(lastPage);
        const TQueryScope open(query);
        TRowReader reader(query);
        for (; !query.Eof(); query.Next())
            rows.push_back(std::make_unique<TPrintRow>(reader.Read()));
    }
    return PlaceRange(document, firstPage, lastPage, std::move(rows));
}

std::vector<std::unique_ptr<TPrintPage>> TPrintPage::PlaceRange(
    TPrintFile &document, int firstPage, int lastPage, std::vector<std::unique_ptr<TPrintRow>> rows)
{
    // Slots for the numbers asked for, never for a number a row claims.
    const long long span = firstPage <= lastPage ? static_cast<long long>(lastPage) - firstPage + 1 : 0;
    // Computed in long long, so a range such as INT_MIN to INT_MAX cannot overflow; pages 1 to 3
    // give a span of 3.
    if (span > PageRangeSize)
        throw EListError(Format(
            "Pages %d to %d are more than %d pages to read at once", {firstPage, lastPage, PageRangeSize}));
    const auto count = static_cast<std::size_t>(span);
    std::vector<std::vector<std::unique_ptr<TPrintRow>>> byPage(count);
    for (auto &row : rows) {
        // A row whose page lies outside the range is dropped, so it can never index past byPage.
        if (row->Page() >= firstPage && row->Page() <= lastPage)
            byPage[static_cast<std::size_t>(row->Page() - firstPage)].push_back(std::move(row));
    }
    std::vector<std::unique_ptr<TPrintPage>> pages;
    pages.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        pages.push_back(std::unique_ptr<TPrintPage>(
            new TPrintPage(document, firstPage + static_cast<int>(i), std::move(byPage[i]))));
    }
    return pages;
}

TPrintPage::~TPrintPage() = default;

void TPrintPage::Place(std::vector<std::unique_ptr<TPrintRow>> rows)
{
    // Positions add up from 0, so controls " ", "0", "+" give positions 1, 3, 3. They are set
    // before the job-text row is removed, so the remaining rows keep their positions.
    int position = 0;
    for (const auto &row : rows) {
        position += TPrintRow::Advance(row->Control());
        row->SetLinePosition(position);
    }
    // The archiving program prints the job text as the page's last line; it is no part of the report.
    if (!rows.empty() && Trim(rows.back()->Text()) == FDocument.JobText())
        rows.pop_back();
    FRows = std::move(rows);
}

const TPrintRow &TPrintPage::Rows(int index) const
{
    // Negative indexes and indexes of RowCount or more raise EListError naming the index.
    if (index < 0 || index >= RowCount())
        throw EListError(Format("List index out of bounds (%d)", {index}));
    return *FRows[static_cast<std::size_t>(index)];
}

std::string TPrintPage::SpoolText() const
{
    std::string text;
    // Every remaining row, blank ones included, gets its control character, its text and CR LF.
    for (const auto &row : FRows) {
        text += row->Control();
        text += row->Text();
        text += CRLF;
    }
    return text;
}

std::string TPrintPage::PageText() const
{
    std::string text;
    int current = 1;
    bool lineWritten = false;
    for (const auto &row : FRows) {
        const int position = row->LinePosition();
        // An over-printed line (bold or underlined on paper) keeps only its first row, on line 1 as on
        // every other line: appended, a bold heading would read twice.
        if (lineWritten && position == current)
            continue;
        for (int line = current; line < position; ++line)
            text += CRLF;
        current = position;
        lineWritten = true;
        text += row->Text();
    }
    return text;
}

} // namespace lumora
