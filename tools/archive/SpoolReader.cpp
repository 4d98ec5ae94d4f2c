// Line splitting and page numbering of spool files, with the bounds of the archive's row tables.
#include "tools/archive/SpoolReader.h"

#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"
#include "tools/archive/ArchiveSchema.h"

#include <streambuf>

namespace lumora {

SpoolReader::SpoolReader(std::istream &in, std::string name)
    : FIn(in)
    , FName(std::move(name))
{ }

void SpoolReader::Fail(const std::string &problem) const
{
    throw EConvertError("Spool file " + FName + ", line " + IntToStr(FFileLine) + ": " + problem);
}

bool SpoolReader::ReadLine(std::string &line)
{
    line.clear();
    std::streambuf *buffer = FIn.rdbuf();
    // Control, text and CR: anything longer is refused before it is held, so a file without line
    // ends cannot make us read it whole into one row.
    constexpr std::size_t MaxLineBytes = 1 + MaxRowTextLength + 1;
    bool any = false;
    for (;;) {
        const auto c = buffer->sbumpc();
        if (std::char_traits<char>::eq_int_type(c, std::char_traits<char>::eof()))
            break;
        any = true;
        const char ch = std::char_traits<char>::to_char_type(c);
        if (ch == '\n')
            break;
        if (line.size() == MaxLineBytes) {
            ++FFileLine;
            Fail("the row is longer than " + IntToStr(MaxRowTextLength) + " characters");
        }
        line += ch;
    }
    if (!any)
        return false;
    ++FFileLine;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > 1 + MaxRowTextLength)
        Fail("the row is longer than " + IntToStr(MaxRowTextLength) + " characters");
    return true;
}

bool SpoolReader::Next(SpoolRow &row)
{
    std::string line;
    if (!ReadLine(line)) {
        if (FPage == 0)
            throw EConvertError("Spool file " + FName + " holds no printed rows");
        return false;
    }
    // A NUL cannot travel as text to the client, and no printer file holds one.
    if (line.find('\0') != std::string::npos)
        Fail("the row holds a NUL byte");
    const char control = line.empty() ? ' ' : line.front();
    if (FPage == 0 || control == '1') {
        if (FPage == MaxPages)
            Fail("more than " + IntToStr(MaxPages) + " pages");
        ++FPage;
        FLine = 0;
    }
    if (FLine == MaxRowsPerPage)
        Fail("more than " + IntToStr(MaxRowsPerPage) + " rows on page " + IntToStr(FPage));
    ++FLine;
    row.Page = FPage;
    row.Line = FLine;
    row.Control = control;
    row.Text = line.empty() ? std::string() : line.substr(1);
    return true;
}

} // namespace lumora
