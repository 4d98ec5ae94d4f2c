// CSV output by RFC 4180, keeping NULL (an empty field) apart from the empty text (two quotes).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// One field: quoted, with inner quotes doubled, when it holds a comma, a quote or a line break, and
// always when it is the empty text; NULL is written as nothing.
std::string CsvField(const std::optional<std::string> &value);
// The fields joined by commas, ended by CR LF as the RFC writes it.
void WriteCsvLine(std::ostream &out, const std::vector<std::optional<std::string>> &fields);

} // namespace lumora
