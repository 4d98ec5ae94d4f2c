// The table format of report pages: the columns a report's ruler line defines, and the tests that
// decide each column's kind and each line's place in the table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumora {

// What a column holds; the values are those the table view and the export switch on.
enum TColumnKind : std::uint8_t { ckText = 0, ckNumber = 2, ckDate = 3 };

enum class TColumnAlignment { taLeftJustify, taRightJustify, taCenter };

// The most columns a ruler may define. An iSeries line is at most 378 characters wide, so a real
// ruler has far fewer; a longer one is damage, and each cell's widening walks the columns to its right.
inline constexpr int MaxTableColumns = 1000;

// One column of the table format, with character positions counted from 1. Filled by the table
// analysis of TPrintFile; the view and the export read Name, Kind, Width, Alignment and DisplayFormat.
struct TColumnDef
{
    // Digits after the decimal separator of the column's numbers (of the last number seen).
    int Decimals = 0;
    // The heading above the ruler, blanks trimmed, in the archive's code page.
    std::string Name;
    std::uint8_t Kind = ckText;
    int LastPos = 0;
    int FirstPos = 0;
    bool Visible = true;
    // Non-empty values that were not decimal numbers, and decimal numbers, seen by the analysis.
    int TextCount = 0;
    int NumberCount = 0;
    // Some value read as a number.
    bool HasNumber = false;

    // Characters from FirstPos to LastPos; 0 unless both are set and in order.
    int Width() const noexcept;
    // Text left, number right, date centred.
    TColumnAlignment Alignment() const noexcept;
    // Text: empty. Date: the locale's short date format. Number: a float mask ("#" optional digit,
    // "0" digit, "." decimal place, a leading "," grouping on) as wide as the column with Decimals
    // digits: Width 10 and Decimals 2 give ",#####0.00".
    std::string DisplayFormat() const;
};

// A line of "-", "=" or "_" with at least one "I" before its last character (which is not looked at),
// and nothing else but blanks.
bool IsRulerLine(std::string_view line);

// Counts one cell of a line into its column and says whether the line may still be a data row. A
// right-aligned decimal number makes the column a number column; a cell of only "=", "-" and "_"
// under a number or date column (an underline) rejects the line.
bool TestValue(TColumnDef &column, std::string_view cell);

// The column's kind once every line was counted: a heading that names a date ("datum", "dat", "dag",
// or "bokfört" without "värde" or "belopp", in any letter case) over values read as numbers makes a
// date column; a number column of more than 9 values of which more than 60 % were words turns back
// to text. `codePage` is the archive's, in which Name is written.
void FinaliseKind(TColumnDef &column, int codePage);

// A number column's value as a number cell's text writes it (the locale's decimal separator, no
// grouping, "-" in front); false for an empty or unreadable text.
[[nodiscard]] bool CellNumber(std::string_view cellText, double &value);
// A sum of the column written as its cells are: the column's decimals, the locale's decimal
// separator, no grouping, "-" in front.
std::string FormatColumnNumber(const TColumnDef &column, double value);

} // namespace lumora
