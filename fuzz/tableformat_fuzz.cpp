// Arbitrary bytes as the archived lines of a report (spool form: the first byte of a line is its carriage
// control, "1" starts a page): the table analysis and every cell of every data row must end, stay in
// bounds and keep each text cell a part of its line.
#include "client/model/LumoraObjects.h"
#include "fuzz/FuzzCheck.h"
#include "platform/core/FormatSettings.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace lumora;

namespace {

using lumora::fuzz::Check;

// A few pages are enough to reach every rule; more only slow the fuzzer down.
constexpr std::size_t MaxPages = 6;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FormatSettings.DecimalSeparator = ",";
    FormatSettings.ThousandSeparator = ".";
    FormatSettings.ShortDateFormat = "yyyy-mm-dd";
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    std::vector<std::vector<TRowRecord>> pages;
    std::size_t longest = 0;
    std::string firstText;
    for (std::size_t start = 0; start < input.size();) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;
        if (pages.empty() || line.starts_with('1')) {
            if (pages.size() == MaxPages)
                break;
            pages.emplace_back();
        }
        const std::string text(line.empty() ? std::string_view {} : line.substr(1));
        if (firstText.empty())
            firstText = text.substr(0, 4);
        longest = std::max(longest, text.size());
        pages.back().push_back(TRowRecord {std::to_string(pages.size()),
            std::to_string(pages.back().size() + 1), std::string(line.substr(0, 1)), text});
    }
    TCatalogRecord record;
    record.FDATE = "20240514";
    record.FHGHT = "66";
    record.FWIDTH = "132";
    record.FPAGES = std::to_string(pages.size());
    record.FTXT = "JOBB";
    TPrintFile document(nullptr, record);
    for (std::size_t i = 0; i < pages.size(); ++i)
        document.SetPage(
            static_cast<int>(i), std::make_unique<TPrintPage>(document, static_cast<int>(i) + 1, pages[i]));

    for (int pass = 0; pass < 2; ++pass) {
        const int columns = document.ColumnCount();
        Check(columns <= MaxTableColumns);
        const int rows = document.DataRowCount();
        for (int r = 0; r < rows; ++r) {
            const TDataRow &place = document.DataRows[static_cast<std::size_t>(r)];
            const std::string &line = document.GetPage(place.PageNumber - 1).Rows(place.RowIndex).Text();
            (void)document.IsOverprintRow(r);
            for (int c = 0; c < columns; ++c) {
                const TColumnDef &column = document.GetColumn(c);
                Check(column.Width() >= 0);
                (void)column.DisplayFormat();
                const std::string cell = document.CellText(r, c);
                Check(cell.size() <= std::max<std::size_t>(longest + 1, 32));
                if (column.Kind == ckText)
                    Check(line.find(cell) != std::string::npos);
                double value = 0;
                if (column.Kind == ckNumber && CellNumber(cell, value))
                    (void)FormatColumnNumber(column, value);
            }
        }
        // The second pass collects the rows again without the lines holding the first line's start.
        document.ExclusionStrings.Add(firstText);
        document.Reanalyse();
    }
    return 0;
}
