// CSV fields and lines.
#include "tools/lumora-cli/CsvWriter.h"

namespace lumora {

std::string CsvField(const std::optional<std::string> &value)
{
    if (!value)
        return {};
    const std::string &text = *value;
    // The empty text skips this early return and is quoted as two quotes, which keeps it apart
    // from NULL, written as nothing above.
    if (!text.empty() && text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        // Each inner quote is doubled, so a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

void WriteCsvLine(std::ostream &out, const std::vector<std::optional<std::string>> &fields)
{
    // The line is built whole and goes to the stream in one insertion.
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += CsvField(fields[i]);
    }
    line += "\r\n";
    out << line;
}

} // namespace lumora
