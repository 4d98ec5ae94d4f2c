// The print queue model: the queue of one user profile, its print files, their pages and printed lines,
// and the text functions (archive dates and times, decimals, number normalisation) the outputs share.
#pragma once

#include "client/model/TableFormat.h"
#include "data/dataset/csTables.h"
#include "platform/core/DateTime.h"
#include "platform/core/StringList.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

class TPrintFiles;
class TPrintFile;
class TPrintPage;

// The most pages a print file can have: the row table numbers its pages in FPAGE, a five-digit number
// (NUMERIC(5,0)) that is part of each row's key (FID, FPAGE, FLINE), so no row can belong to a page
// beyond it. A catalog count outside 0 to this is damage, not a document.
inline constexpr int MaxPageCount = 99999;

// The most pages an output reads with one statement while it walks a document: enough that the
// statement's round trips vanish beside the rows, few enough that a failure costs little to repeat.
inline constexpr int PageRangeSize = 64;

using TListChangedEvent = std::function<void(TPrintFiles &sender)>;
using TProgressEvent = std::function<void(TPrintFile &sender)>;

// The catalog columns of one print file as the archive delivers them (text, in the archive's code page).
struct TCatalogRecord
{
    std::string FDATE; // yyyymmdd
    std::string FTIME; // hhmmss, leading zeros may be missing
    std::string FHGHT;
    std::string FWIDTH;
    std::string FPAGES;
    std::string FCPI;
    std::string FLPI;
    std::string FSTAT;
    std::string FTYPE;
    std::string FID;
    std::string FFORM;
    std::string FNAME;
    std::string JOBNAM;
    std::string FTXT;
    std::string USER;
};

// Reads the catalog columns of an open query's current record. The fields are found by name once, on
// the first read, since a listing reads every column of thousands of rows; the reader is good until the
// query closes.
class TCatalogReader
{
public:
    explicit TCatalogReader(const TcsDataset &dataset)
        : FDataset(dataset)
    { }
    TCatalogRecord Read();

private:
    const TcsDataset &FDataset;
    std::vector<const TField *> FFields; // in the order of TCatalogRecord's members
};

// One stored line of a print file as the archive delivers it.
struct TRowRecord
{
    std::string FPAGE;
    std::string FLINE;
    std::string FCTL;
    std::string FROW;
};

// One data row of the table format: where its line lies. Kept as page and row rather than as one
// number "page * 100 + row", which would mix up the rows of a page with more than 100 lines.
struct TDataRow
{
    int PageNumber = 0; // from 1
    int RowIndex = 0; // within the page, from 0
};

// One printed line with its carriage control and the line it lands on.
class TPrintRow
{
public:
    // FPAGE and FLINE that are not integers raise EConvertError "'%s' is not a valid integer value".
    explicit TPrintRow(const TRowRecord &record);
    // The columns FPAGE, FLINE, FCTL and FROW of the dataset's current record.
    explicit TPrintRow(const TcsDataset &dataset);

    // Lines the paper advances before a row with this control is printed: "+" 0, "0" 2, "-" 3, else 1.
    static int Advance(char control) noexcept;

    char Control() const noexcept { return FControl; }
    int LinePosition() const noexcept { return FLinePosition; }
    void SetLinePosition(int position) noexcept { FLinePosition = position; }
    int LineNumber() const noexcept { return FLineNumber; }
    int Page() const noexcept { return FPage; }
    const std::string &Text() const noexcept { return FText; }
    // Position (from 1) of the first non-blank character; 1 for a row of blanks only.
    int FirstColumn() const;
    std::string TextFromFirstColumn() const;

private:
    char FControl = ' ';
    int FLinePosition = 0;
    int FLineNumber = 0;
    int FPage = 0;
    std::string FText;
    mutable int FFirstColumn = -1;
};

// One page of a print file: its rows in line order, each placed on its line.
class TPrintPage
{
public:
    // Loads the page's rows through the document's owner (an empty page when the document has no
    // owner, no valid row table, or no stored rows).
    TPrintPage(TPrintFile &document, int pageNumber);
    // Places the given rows as a loaded page would be placed (for pages built without a server).
    TPrintPage(TPrintFile &document, int pageNumber, const std::vector<TRowRecord> &rows);
    // Pages `firstPage` to `lastPage` (numbers from 1) read with one statement, one page for each
    // number, each placed as a page loaded alone would be. A failure returns none of them.
    static std::vector<std::unique_ptr<TPrintPage>> LoadRange(
        TPrintFile &document, int firstPage, int lastPage);
    // Sorts rows of several pages into pages `firstPage` to `lastPage`, keeping their order within
    // each page. A row of any other page is damage a range statement cannot return and is left out.
    static std::vector<std::unique_ptr<TPrintPage>> PlaceRange(
        TPrintFile &document, int firstPage, int lastPage, std::vector<std::unique_ptr<TPrintRow>> rows);
    ~TPrintPage();
    TPrintPage(const TPrintPage &) = delete;
    TPrintPage &operator=(const TPrintPage &) = delete;

    TPrintFile &Document() const noexcept { return FDocument; }
    int PageNumber() const noexcept { return FPageNumber; }
    int RowCount() const noexcept { return static_cast<int>(FRows.size()); }
    // A bad index raises EListError "List index out of bounds (%d)".
    const TPrintRow &Rows(int index) const;

    // Every row as control, text, CR LF: the page as it was spooled.
    std::string SpoolText() const;
    // The page as plain lines: empty lines for skipped ones, over-printed rows left out.
    std::string PageText() const;

private:
    TPrintPage(TPrintFile &document, int pageNumber, std::vector<std::unique_ptr<TPrintRow>> rows);
    void Place(std::vector<std::unique_ptr<TPrintRow>> rows);

    TPrintFile &FDocument;
    int FPageNumber;
    std::vector<std::unique_ptr<TPrintRow>> FRows;
};

// One archived print file: its catalog columns, its pages (loaded on first use) and the table-format
// state that the table analysis keeps on it.
class TPrintFile
{
public:
    // From the current record of the owner's query (the listing). Non-numeric FHGHT, FWIDTH or FPAGES
    // and invalid FCPI or FLPI raise EConvertError. An FPAGES outside 0 to MaxPageCount does not raise
    // here, so the rest of the queue still lists: the document gets no pages and PageCountError.
    explicit TPrintFile(TPrintFiles &owner);
    // From given columns; `owner` may be null for a document whose pages are assigned by SetPage.
    TPrintFile(TPrintFiles *owner, const TCatalogRecord &record);
    ~TPrintFile();
    TPrintFile(const TPrintFile &) = delete;
    TPrintFile &operator=(const TPrintFile &) = delete;

    TPrintFiles *Owner() const noexcept { return FOwner; }
    // Raised once per page by the outputs and the table analysis; set and cleared by the caller.
    TProgressEvent OnProgress;

    TDateTime Created() const noexcept { return FCreated; }
    int PageHeight() const noexcept { return FPageHeight; }
    int PageWidth() const noexcept { return FPageWidth; }
    // Always within 0 to MaxPageCount; 0 when the archive's count was refused (see PageCountError).
    int PageCount() const noexcept { return FPageCount; }
    // Why the archive's page count was refused; empty for a sound document.
    const std::string &PageCountError() const noexcept { return FPageCountError; }
    double CharsPerInch() const noexcept { return FCharsPerInch; }
    double LinesPerInch() const noexcept { return FLinesPerInch; }
    const std::string &Status() const noexcept { return FStatus; }
    const std::string &FileType() const noexcept { return FFileType; }
    const std::string &FID() const noexcept { return FFID; }
    const std::string &FormType() const noexcept { return FFormType; }
    const std::string &SpoolFileName() const noexcept { return FSpoolFileName; }
    const std::string &JobName() const noexcept { return FJobName; }
    // FTXT, or the job name when FTXT is empty.
    const std::string &JobText() const noexcept { return FJobText; }
    const std::string &UserName() const noexcept { return FUserName; }

    // More than 55 lines per page.
    bool IsPortrait() const noexcept { return FPageHeight > 55; }
    bool IsViewed() const noexcept { return FStatus == "V"; }
    // Through the owner (which writes the catalog); without an owner only the document changes.
    void SetStatus(const std::string &status);

    // Index from 0. Loads the page on first use (a failed load leaves the slot empty for a later try).
    // A document whose page count was refused raises EDatabaseError with PageCountError for any index;
    // otherwise a bad index raises EListError "List index out of bounds (%d)".
    TPrintPage &GetPage(int index);
    // GetPage for an output that walks the pages in order up to `lastIndex`: a page not loaded yet is
    // read with the pages after it up to `lastIndex`, at most PageRangeSize in all and none that is
    // held already, in one statement. A failed read stores none of them.
    TPrintPage &GetPageAhead(int index, int lastIndex);
    bool PageLoaded(int index) const;
    // Puts a page built elsewhere in its slot (index = page number - 1); a bad index raises EListError.
    void SetPage(int index, std::unique_ptr<TPrintPage> page);
    // The code page of the archive's text: the database's, or the default without one.
    int CodePage() const;

    // The table format of the document's report pages. ColumnCount, GetColumn and DataRowCount analyse
    // the pages on first use (every page is read, OnProgress raised once per page; a failed read passes
    // on and leaves the document unanalysed for a later try). Texts are in the archive's code page.
    int ColumnCount();
    // A bad index raises EListError "List index out of bounds (%d)".
    const TColumnDef &GetColumn(int index);
    int DataRowCount();
    // The cell of data row `row` in column `column` (both from 0; a bad index raises EListError): the
    // column's span of the line, widened over a value that runs on to the right, empty when the value
    // to its left runs into it. Numbers read as "-1234,50" (the locale's decimal separator, the sign in
    // front), dates as the locale's short date.
    std::string CellText(int row, int column);
    // The date a date column's cell shows; false for a cell of another column, one of 5 characters
    // or fewer (shown as it stands) and one that is no valid date (shown as the zero date).
    [[nodiscard]] bool CellDate(int row, int column, TDateTime &value);
    // The data row's line prints over the line before it (carriage control "+").
    bool IsOverprintRow(int row);
    // Collects the data rows again with the current ExclusionStrings; the columns stay.
    void Reanalyse();

    // Lines that contain any of these texts (letter case counting; an empty text matches nothing) are
    // no data rows; set by whoever shows the table.
    TStringList ExclusionStrings;
    // The last collection left out a line for an exclusion string.
    bool RowsExcluded = false;
    bool TableAnalysed = false;
    std::vector<TColumnDef> Columns;
    std::vector<TDataRow> DataRows;
    // The ruler's page number (from 1), and the row index from which each page's lines are data
    // candidates (the one below the ruler); -1 without a ruler.
    int RulerPage = -1;
    int FirstDataRow = -1;

private:
    friend class TPrintFiles;
    void AnalyseTable();
    bool FindRuler();
    void ScanRows();
    bool ScanRow(std::string_view text);
    const TPrintRow &DataRowLine(int row);
    std::string CellSpan(int row, int column);
    void Assign(const TCatalogRecord &record);
    void AssignPageCount(const std::string &text);
    void CheckPageIndex(int index) const;

    TPrintFiles *FOwner;
    TDateTime FCreated = 0;
    int FPageHeight = 0;
    int FPageWidth = 0;
    int FPageCount = 0;
    std::string FPageCountError;
    double FCharsPerInch = 10;
    double FLinesPerInch = 6;
    std::string FStatus;
    std::string FFileType;
    std::string FFID;
    std::string FFormType;
    std::string FSpoolFileName;
    std::string FJobName;
    std::string FJobText;
    // Only the pages loaded so far (by index from 0): memory follows what was read, not the count the
    // catalog row claims.
    std::map<int, std::unique_ptr<TPrintPage>> FPages;
    std::string FUserName;
};

// The queue of one user profile: its documents from the archive's catalog, the administrator's user
// list, deletion and status changes. Every statement runs on the one query the model owns.
class TPrintFiles
{
public:
    // Presets the iSeries data source to "LUMORA" and binds the query to the iSeries database (which
    // connects it; the database manager handles a failed connection).
    TPrintFiles();
    ~TPrintFiles();
    TPrintFiles(const TPrintFiles &) = delete;
    TPrintFiles &operator=(const TPrintFiles &) = delete;

    // The query's database is connected (connecting it when needed; a failure raises) and a user is set.
    bool IsReady();
    // 0 when not ready; the first call loads the list (Refresh).
    int Count();
    // Null when not ready; the first call loads the list. A bad index raises EListError
    // "List index out of bounds (%d)".
    TPrintFile *Items(int index);
    // -1 when not ready, not loaded or not found.
    int IndexOfFID(std::string_view fid);
    // True once a list is held (after the first load).
    bool Loaded() const noexcept { return FDocuments != nullptr; }

    const std::string &User() const noexcept { return FUser; }
    // Upper-cased; a different user forces the next reload to replace the list.
    void SetUser(std::string_view name);
    // Empty, or "FDATE<=" followed by eight digits; anything else raises EConvertError
    // "Invalid date filter: %s".
    const std::string &DateFilter() const noexcept { return FDateFilter; }
    void SetDateFilter(const std::string &filter);
    // The filter for the documents created up to and including `day`.
    static std::string DateFilterFor(TDateTime day);

    bool ForceReload() const noexcept { return FForceReload; }
    void SetForceReload(bool value) noexcept { FForceReload = value; }
    bool NotifyEnabled() const noexcept { return FNotifyEnabled; }
    // Switching notifications on raises OnListChanged once.
    void SetNotify(bool value);
    // Raises OnListChanged when it is assigned and notifications are enabled.
    void NotifyChange();
    TListChangedEvent OnListChanged;

    // The administrator's user list: entries "005 - JOHN" (count, then the user from position 7),
    // ordered by user or by count descending, limited by the date filter.
    void FillUserList(TStringList &list, bool byUser);
    // Reload; one retry after RetryDelay; a second error is passed on only while the main window is visible.
    void Refresh();
    // Lists the user's documents; replaces the held list when a reload is forced or the fresh list
    // differs from the held one in any FID or status, position for position.
    void Reload();
    // How many documents the last Reload brought into the held list whose FID was not held before: 0
    // when it changed nothing or only removed documents. Delete sets it to 0.
    int ArrivedCount() const noexcept { return FArrivedCount; }
    // Deletes the document's catalog entry (matched as the listing matches it) and its rows in one
    // transaction, then drops it from the list. A catalog entry that is no longer there raises
    // EDatabaseError and changes nothing.
    void Delete(TPrintFile *document);
    // Writes FSTAT when `status` differs from the document's ("V" viewed, " " not viewed).
    void SetStatus(TPrintFile &document, const std::string &status);

    // The current user's row table; empty when the user is no valid profile name or is named like the
    // catalog. Such a user has no queue: nothing is sent for it.
    std::string RowTableName() const;
    TcsQuery &Query() noexcept { return *FQuery; }
    // The code page of the archive's text, as the query's database reads it.
    int CodePage() const;

    // The wait before Refresh retries a failed reload.
    std::chrono::milliseconds RetryDelay {1000};

private:
    using TDocumentList = std::vector<std::unique_ptr<TPrintFile>>;

    TcsCustomDatabase *Database() const;
    void EnsureLoaded();
    void ClearDocuments();

    std::unique_ptr<TDocumentList> FDocuments;
    int FArrivedCount = 0;
    std::string FUser;
    std::string FDateFilter;
    std::unique_ptr<TcsQuery> FQuery;
    bool FForceReload = true;
    bool FNotifyEnabled = true;
};

// FDATE yyyymmdd; anything that is no valid date gives 0.
TDateTime ParseArchiveDate(std::string_view text);
// FTIME hhmmss (leading zeros may be missing); anything that is no valid time gives 0.
TDateTime ParseArchiveTime(std::string_view text);
// Blanks trimmed; empty gives `defaultValue`; "," and "." both read as the decimal separator. Anything
// else raises EConvertError "'%s' is not a valid floating point value".
double ParseDecimal(std::string_view text, double defaultValue);
// Numbers in a printed line with their thousands separators removed and the decimal separator made the
// program's; blanks in front of each number keep the columns to its right in place.
std::string NormalizeNumbers(std::string_view text);
// The date and time of a proposed file name: the date-time as the locale writes it, without any "-"
// or ":", its first blank made a "-" (with Swedish settings eight date digits, "-", six time digits).
std::string CompactDateTime(TDateTime value);

} // namespace lumora
