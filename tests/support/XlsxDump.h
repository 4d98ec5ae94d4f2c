// What openpyxl reads from an .xlsx file: cells with their type, value, number format and font, the
// column widths and the auto-filter. Runs tests/support/xlsx_dump.py (Debian's python3 with openpyxl).
#pragma once

#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef XLSX_DUMP_SCRIPT
#error "XLSX_DUMP_SCRIPT must name tests/support/xlsx_dump.py"
#endif

namespace lumora::test {

struct TXlsxReadCell
{
    // "s" text, "n" number, "d" date (Value is YYYY-MM-DD), "b" boolean.
    std::string Type;
    std::string Value;
    std::string NumberFormat;
    // ARGB, "-" for the default.
    std::string FontColour;
    bool Bold = false;
};

struct TXlsxRead
{
    int MaxRow = 0;
    int MaxColumn = 0;
    std::string AutoFilter;
    std::map<std::string, double> Widths;
    std::map<std::string, TXlsxReadCell> Cells;

    // The cell at a reference such as "B3"; an empty cell has Type "".
    TXlsxReadCell Cell(const std::string &ref) const
    {
        const auto found = Cells.find(ref);
        return found == Cells.end() ? TXlsxReadCell() : found->second;
    }
};

inline TXlsxRead ReadXlsx(const std::string &fileName)
{
    const std::string command = std::string(XLSX_DUMP_SCRIPT) + " '" + fileName + "' 2>&1";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, read);
    if (::pclose(pipe) != 0)
        throw std::runtime_error(command + " failed: " + output);

    TXlsxRead result;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        if (fields.empty())
            continue;
        if (fields[0] == "size" && fields.size() == 3) {
            result.MaxRow = std::stoi(fields[1]);
            result.MaxColumn = std::stoi(fields[2]);
        } else if (fields[0] == "autofilter" && fields.size() == 2) {
            result.AutoFilter = fields[1];
        } else if (fields[0] == "width" && fields.size() == 3) {
            result.Widths[fields[1]] = std::stod(fields[2]);
        } else if (fields[0] == "cell" && fields.size() == 7) {
            result.Cells[fields[1]] = {fields[2], fields[3], fields[4], fields[5], fields[6] == "1"};
        } else {
            throw std::runtime_error("unexpected line from xlsx_dump.py: " + line);
        }
    }
    return result;
}

} // namespace lumora::test
