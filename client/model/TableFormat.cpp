// The table format of report pages: the ruler, the columns it defines, the data rows and their cells.
#include "client/model/TableFormat.h"

#include "client/model/LumoraObjects.h"
#include "platform/core/AppServices.h"
#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Format.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/StrUtils.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace lumora {

namespace {

// Blank as trimming takes it: the blank and every control character.
bool IsBlankChar(char c) noexcept
{
    return static_cast<unsigned char>(c) <= ' ';
}

bool IsUnderlineChar(char c) noexcept
{
    return c == '=' || c == '-' || c == '_';
}

bool AllBlank(std::string_view text) noexcept
{
    return std::all_of(text.begin(), text.end(), IsBlankChar);
}

std::string_view TrimmedRight(std::string_view text) noexcept
{
    while (!text.empty() && IsBlankChar(text.back()))
        text.remove_suffix(1);
    return text;
}

// `text` from position `first` (from 1) for `count` characters; what lies beyond the text is empty.
std::string_view Span(std::string_view text, int first, int count) noexcept
{
    if (first < 1 || count <= 0 || static_cast<std::size_t>(first - 1) >= text.size())
        return {};
    return text.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(count));
}

// Whether `text` (in `codePage`) contains `word` (UTF-8) in any letter case.
bool ContainsWord(std::string_view text, std::string_view word, int codePage)
{
    const std::string needle = Utf8ToCodePage(word, codePage);
    if (needle.size() > text.size())
        return false;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (SameTextIgnoringCase(text.substr(i, needle.size()), needle, codePage))
            return true;
    }
    return false;
}

[[noreturn]] void RaiseIndexError(int index)
{
    throw EListError(Format("List index out of bounds (%d)", {index}));
}

// The columns of a ruler: one more than it has "I"s, each "I" the border between two. Empty for a
// ruler of more than MaxTableColumns columns.
std::vector<TColumnDef> RulerColumns(std::string_view ruler)
{
    const auto borders = std::count(ruler.begin(), ruler.end(), 'I');
    if (borders + 1 > MaxTableColumns)
        return {};
    std::vector<TColumnDef> columns;
    columns.reserve(static_cast<std::size_t>(borders) + 1);
    columns.emplace_back().FirstPos = 1;
    for (std::size_t i = 0; i < ruler.size(); ++i) {
        if (ruler[i] != 'I')
            continue;
        const int position = static_cast<int>(i) + 1;
        columns.back().LastPos = position - 1;
        columns.emplace_back().FirstPos = position + 1;
    }
    columns.back().LastPos = static_cast<int>(ruler.size()) + 1;
    return columns;
}

// A date as a report prints it: yyyymmdd, or yymmdd with the years below 50 in this century as the
// iSeries' own window puts them. Anything else is the zero date.
TDateTime ReportDate(std::string text)
{
    if (text.size() < 8) {
        const bool thisCentury = text.size() >= 2 && std::isdigit(static_cast<unsigned char>(text[0]))
            && std::isdigit(static_cast<unsigned char>(text[1]))
            && (text[0] - '0') * 10 + (text[1] - '0') < 50;
        text.insert(0, thisCentury ? "20" : "19");
    }
    return ParseArchiveDate(text);
}

} // namespace

int TColumnDef::Width() const noexcept
{
    return FirstPos != 0 && LastPos != 0 && LastPos >= FirstPos ? LastPos - FirstPos + 1 : 0;
}

TColumnAlignment TColumnDef::Alignment() const noexcept
{
    switch (Kind) {
    case ckNumber:
        return TColumnAlignment::taRightJustify;
    case ckDate:
        return TColumnAlignment::taCenter;
    default:
        return TColumnAlignment::taLeftJustify;
    }
}

std::string TColumnDef::DisplayFormat() const
{
    if (Kind == ckDate)
        return FormatSettings.ShortDateFormat;
    if (Kind != ckNumber)
        return {};
    std::string mask;
    if (Decimals < 1)
        mask.assign(static_cast<std::size_t>(Width()), '#');
    else
        mask = std::string(static_cast<std::size_t>(std::max(0, Width() - Decimals - 2)), '#') + "0."
            + std::string(static_cast<std::size_t>(Decimals), '0');
    // A leading comma switches grouping on for the whole number.
    if (!mask.empty())
        mask[0] = ',';
    return mask;
}

bool IsRulerLine(std::string_view line)
{
    if (AllBlank(line))
        return false;
    bool border = false;
    // The last character is not looked at: a ruler whose only "I" closes it has no column border.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const char c = line[i];
        if (c == 'I')
            border = true;
        else if (!IsBlankChar(c) && !IsUnderlineChar(c))
            return false;
    }
    return border;
}

bool TestValue(TColumnDef &column, std::string_view cell)
{
    if (AllBlank(cell))
        return true;
    ++column.TextCount;
    std::string d = NormalizeNumbers(cell);
    if (!d.empty() && d.back() == '-')
        d.back() = ' ';
    const std::string &separator = FormatSettings.DecimalSeparator;
    std::size_t decimalAt = std::string::npos;
    if (!separator.empty()) {
        decimalAt = d.find(separator);
        if (decimalAt != std::string::npos)
            d.replace(decimalAt, separator.size(), ".");
    }
    std::string digits;
    std::copy_if(d.begin(), d.end(), std::back_inserter(digits), [](char c) { return !IsBlankChar(c); });
    static const TFormatSettings dotNotation = [] {
        TFormatSettings settings;
        settings.DecimalSeparator = ".";
        return settings;
    }();
    double value = 0;
    const bool number = TryStrToFloat(digits, value, dotNotation);
    if (number)
        column.HasNumber = true;
    // Numbers stand right-aligned in their column; a value at the column's left edge is a code or a
    // date, not an amount.
    if (number && IsBlankChar(d.front())) {
        if (decimalAt != std::string::npos) {
            column.TextCount = std::max(0, column.TextCount - 1);
            ++column.NumberCount;
            column.Kind = ckNumber;
            const std::size_t last = TrimmedRight(d).size() - 1;
            column.Decimals = std::max(0, static_cast<int>(last) - static_cast<int>(decimalAt));
        }
        return true;
    }
    if (column.Kind == ckText)
        return true;
    // Under a number or date column a line of "=", "-" or "_" is an underline: the total below it
    // is no data row either.
    return !std::all_of(d.begin(), d.end(), [](char c) { return IsBlankChar(c) || IsUnderlineChar(c); });
}

void FinaliseKind(TColumnDef &column, int codePage)
{
    const auto named = [&column, codePage](std::string_view word) {
        return ContainsWord(column.Name, word, codePage);
    };
    if (column.HasNumber
        && (named("datum") || named("dat") || named("dag")
            || (named("bokfört") && !named("värde") && !named("belopp"))))
        column.Kind = ckDate;
    const int counted = column.TextCount + column.NumberCount;
    if (column.Kind == ckNumber && counted > 9 && static_cast<double>(column.TextCount) / counted > 0.6)
        column.Kind = ckText;
}

bool CellNumber(std::string_view cellText, double &value)
{
    return TryStrToFloat(cellText, value, FormatSettings);
}

std::string FormatColumnNumber(const TColumnDef &column, double value)
{
    // A double holds no more digits than this; a wider "decimal part" is damage, not precision.
    const int decimals = std::clamp(column.Decimals, 0, 15);
    const double scale = std::pow(10.0, decimals);
    // Rounded first, so that the sum of many cents prints as the cents it is; a value too large to
    // scale has no digits after the point to round anyway.
    double rounded = std::isfinite(value * scale) ? std::round(value * scale) / scale : value;
    if (rounded == 0)
        rounded = 0; // no "-0"
    return FormatFloat(
        decimals > 0 ? "0." + std::string(static_cast<std::size_t>(decimals), '0') : "0", rounded);
}

int TPrintFile::ColumnCount()
{
    if (!TableAnalysed)
        AnalyseTable();
    return static_cast<int>(Columns.size());
}

const TColumnDef &TPrintFile::GetColumn(int index)
{
    if (!TableAnalysed)
        AnalyseTable();
    if (index < 0 || index >= static_cast<int>(Columns.size()))
        RaiseIndexError(index);
    return Columns[static_cast<std::size_t>(index)];
}

int TPrintFile::DataRowCount()
{
    if (!TableAnalysed)
        AnalyseTable();
    return static_cast<int>(DataRows.size());
}

void TPrintFile::Reanalyse()
{
    if (!TableAnalysed) {
        AnalyseTable();
        return;
    }
    const TWaitCursorGuard cursor;
    ScanRows();
}

void TPrintFile::AnalyseTable()
{
    TableAnalysed = true;
    const TWaitCursorGuard cursor;
    try {
        if (FindRuler())
            ScanRows();
    } catch (...) {
        // A page that failed to load leaves no half-built table behind; the next request tries again.
        TableAnalysed = false;
        Columns.clear();
        DataRows.clear();
        RowsExcluded = false;
        RulerPage = -1;
        FirstDataRow = -1;
        throw;
    }
}

bool TPrintFile::FindRuler()
{
    const int searched = std::min(3, FPageCount);
    for (int index = 0; index < searched; ++index) {
        const TPrintPage &page = GetPageAhead(index, searched - 1);
        for (int r = 0; r < page.RowCount(); ++r) {
            const std::string &ruler = page.Rows(r).Text();
            if (!IsRulerLine(ruler))
                continue;
            std::vector<TColumnDef> columns = RulerColumns(ruler);
            if (columns.empty())
                continue;
            if (r > 0) {
                const std::string &heading = page.Rows(r - 1).Text();
                for (TColumnDef &column : columns)
                    column.Name = Trim(Span(heading, column.FirstPos, column.Width()));
            }
            Columns = std::move(columns);
            RulerPage = index + 1;
            FirstDataRow = r + 1;
            return true;
        }
    }
    return false;
}

void TPrintFile::ScanRows()
{
    DataRows.clear();
    RowsExcluded = false;
    if (Columns.empty() || RulerPage < 1)
        return;
    // Set again after each line it skipped: a rejected line (an underline) takes the next one (its
    // total) with it.
    bool takeNext = true;
    for (int number = RulerPage; number <= FPageCount; ++number) {
        const TPrintPage &page = GetPageAhead(number - 1, FPageCount - 1);
        for (int r = FirstDataRow; r < page.RowCount(); ++r) {
            const std::string_view text = TrimmedRight(page.Rows(r).Text());
            if (text.empty())
                continue;
            const bool excluded
                = std::any_of(ExclusionStrings.begin(), ExclusionStrings.end(), [text](const std::string &s) {
                      return !s.empty() && text.find(s) != std::string_view::npos;
                  });
            if (excluded) {
                RowsExcluded = true;
                continue;
            }
            if (!takeNext) {
                takeNext = true;
                continue;
            }
            takeNext = ScanRow(text);
            if (takeNext)
                DataRows.push_back(TDataRow {number, r});
        }
        if (OnProgress)
            OnProgress(*this);
        AppServices().ProcessMessages();
    }
    const int codePage = CodePage();
    for (TColumnDef &column : Columns)
        FinaliseKind(column, codePage);
}

bool TPrintFile::ScanRow(std::string_view text)
{
    bool take = true;
    for (TColumnDef &column : Columns) {
        if (static_cast<int>(text.size()) < column.FirstPos)
            break;
        // Every cell is counted, also after the line was rejected.
        const bool fits = TestValue(column, Span(text, column.FirstPos, column.Width()));
        take = take && fits;
    }
    return take;
}

const TPrintRow &TPrintFile::DataRowLine(int row)
{
    if (row < 0 || row >= static_cast<int>(DataRows.size()))
        RaiseIndexError(row);
    const TDataRow &place = DataRows[static_cast<std::size_t>(row)];
    return GetPage(place.PageNumber - 1).Rows(place.RowIndex);
}

bool TPrintFile::IsOverprintRow(int row)
{
    return DataRowLine(row).Control() == '+';
}

std::string TPrintFile::CellSpan(int row, int column)
{
    const std::string_view t = TrimmedRight(DataRowLine(row).Text());
    if (column < 0 || column >= static_cast<int>(Columns.size()))
        RaiseIndexError(column);
    const TColumnDef &def = Columns[static_cast<std::size_t>(column)];
    const int n = static_cast<int>(t.size());
    const int f = def.FirstPos;
    int w = def.Width();
    // Positions count from 1; anything beyond the text reads as a blank.
    const auto blankAt = [t, n](int position) {
        return position < 1 || position > n || IsBlankChar(t[position - 1]);
    };
    // A number's trailing minus printed in the gap after its column: the sign, not a value running on.
    const auto signAt = [t, n, &blankAt](int position) {
        return position > 1 && position <= n && t[position - 1] == '-'
            && std::isdigit(static_cast<unsigned char>(t[position - 2])) && blankAt(position + 1);
    };
    // The value of the column to the left runs into this one: it belongs to that column.
    if (f > 1 && f - 1 < n && !blankAt(f - 1)
        && !(column > 0 && Columns[static_cast<std::size_t>(column) - 1].Kind == ckNumber && signAt(f - 1)))
        return {};
    if (def.Kind == ckNumber && signAt(f + w)) {
        ++w;
    } else {
        // A value that runs on to the right is taken whole, up to and with the line's last character.
        const int startWidth = w;
        while (f + w <= n && !blankAt(f + w))
            ++w;
        if (w > startWidth) {
            // Running over into the next column takes that column's whole span, and on while the
            // value still runs on at its end.
            for (std::size_t j = static_cast<std::size_t>(column) + 1; j < Columns.size(); ++j) {
                const int end = Columns[j].FirstPos + Columns[j].Width();
                while (f + w <= n && f + w < end)
                    ++w;
                if (blankAt(f + w))
                    break;
            }
        }
    }
    return Trim(Span(t, f, w));
}

std::string TPrintFile::CellText(int row, int column)
{
    std::string text = CellSpan(row, column);
    const std::uint8_t kind = Columns[static_cast<std::size_t>(column)].Kind;
    if (kind == ckNumber) {
        text = NormalizeNumbers(text);
        std::replace(text.begin(), text.end(), '*', ' ');
        if (!text.empty() && text.back() == '-') {
            text.pop_back();
            text.insert(text.begin(), '-');
        }
    } else if (kind == ckDate && text.size() > 5) {
        text = Utf8ToCodePage(DateToStr(ReportDate(text)), CodePage());
    }
    return text;
}

bool TPrintFile::CellDate(int row, int column, TDateTime &value)
{
    const std::string text = CellSpan(row, column);
    if (Columns[static_cast<std::size_t>(column)].Kind != ckDate || text.size() <= 5)
        return false;
    value = ReportDate(text);
    return value != 0;
}

} // namespace lumora
