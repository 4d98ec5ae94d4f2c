// The values of one row as the gateway writes them: comma- or blank-separated, double-quoted when needed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// Splits a row text into `values`, reusing the strings already in the vector so that reading row after
// row of one result set allocates nothing once the widest row has been seen.
//  - bytes 0x01-0x20 separate values just as a comma does; a value holding one of them, a comma or a
//    double quote comes double-quoted, with inner double quotes doubled;
//  - a quoted value without its closing quote runs to the end of the text;
//  - a comma that is the last byte of the text adds one empty value.
void ParseRowText(std::string_view text, std::vector<std::string> &values);

// The gateway's NULL: a value consisting of the single byte 0xFF. Every other value, the empty one
// included, is a value.
inline bool IsNullValue(std::string_view value) noexcept
{
    return value.size() == 1 && value[0] == '\xFF';
}

} // namespace lumora
