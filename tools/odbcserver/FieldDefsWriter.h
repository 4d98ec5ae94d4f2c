// The field-definitions document that describes a result set to the client.
#pragma once

#include "tools/odbcserver/NameCase.h"

#include <string>
#include <vector>

namespace lumora {

struct TFieldDef
{
    std::string Name;
    int Size = 0;
    std::string DataType;
    bool Required = false;
    bool ReadOnly = false;
    std::string Origin;
};

// The document as lines: "<fielddefs>", one line per field, "</fielddefs>". Each line can travel as one
// line of a multi-line reply, and the lines joined by CR LF are the document sent after "info". Names
// and origins travel in `nameCase`.
std::vector<std::string> FieldDefsLines(
    const std::vector<TFieldDef> &fields, TNameCase nameCase = TNameCase::AsStored);
std::string FieldDefsDocument(const std::vector<TFieldDef> &fields, TNameCase nameCase = TNameCase::AsStored);

} // namespace lumora
