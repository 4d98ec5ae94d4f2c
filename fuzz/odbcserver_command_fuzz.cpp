// Arbitrary bytes as a command line of the gateway: every parser of client text must take it, and the
// parts must put back together into what the client sent. The same bytes as a row value must read back
// through the row-value syntax as the value itself, and as a connection string of the configuration they
// must give an attribute that is a piece of them. As a catalogue argument the bytes must give a stored name
// no longer than they are, and as a name a data source reports, one of the same length.
#include "fuzz/FuzzCheck.h"
#include "tools/odbcserver/CommandParser.h"
#include "tools/odbcserver/IsolationClause.h"
#include "tools/odbcserver/NameCase.h"
#include "tools/odbcserver/ServerConfig.h"
#include "tools/odbcserver/ValueWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace lumora;

namespace {

using lumora::fuzz::Check;

bool IsSeparator(char c)
{
    return static_cast<unsigned char>(c) >= 0x01 && static_cast<unsigned char>(c) <= 0x20;
}

// Reads the first value of a row text the way the client does.
std::string FirstValue(const std::string &row)
{
    std::size_t i = 0;
    while (i < row.size() && IsSeparator(row[i]))
        ++i;
    std::string value;
    if (i < row.size() && row[i] == '"') {
        for (++i; i < row.size(); ++i) {
            if (row[i] == '"') {
                if (i + 1 < row.size() && row[i + 1] == '"') {
                    value += '"';
                    ++i;
                    continue;
                }
                break;
            }
            value += row[i];
        }
        return value;
    }
    while (i < row.size() && row[i] != ',' && !IsSeparator(row[i]))
        value += row[i++];
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string line(reinterpret_cast<const char *>(data), size);

    const TCommandLine command = ParseCommandLine(line);
    Check(command.Command.find(' ') == std::string::npos);
    if (line.find(' ') != std::string::npos)
        Check(command.Command + " " + command.Argument == line);
    else
        Check(command.Command == line && command.Argument.empty());

    const TOpenArguments open = ParseOpenArguments(command.Argument);
    Check(open.DataSource.find(' ') == std::string::npos && open.UserId.find(' ') == std::string::npos);
    std::string rebuilt = open.DataSource;
    if (command.Argument.find(' ') != std::string::npos)
        rebuilt += " " + open.UserId;
    if (command.Argument.find(' ', open.DataSource.size() + 1) != std::string::npos)
        rebuilt += " " + open.Password;
    Check(rebuilt == command.Argument);

    std::string joined;
    const auto values = SplitExecValues(command.Argument);
    Check(values.empty() == command.Argument.empty());
    for (std::size_t i = 0; i < values.size(); ++i) {
        Check(values[i].find(',') == std::string::npos);
        joined += (i > 0 ? "," : "") + values[i];
    }
    Check(joined == command.Argument);

    const TIndexReference reference = ParseIndexReference(command.Argument);
    Check(reference.Table.find(';') == std::string::npos);

    TSettingLine setting;
    if (ParseSettingLine(line, setting))
        Check(!setting.Name.empty() && setting.Name + "=" + setting.Value == line);

    const std::string stripped = StripIsolationClause(command.Argument);
    Check(command.Argument.compare(0, stripped.size(), stripped) == 0);

    std::string row;
    AppendTextValue(row, line);
    Check(row.find('\0') == std::string::npos);
    std::string expected = line;
    for (char &c : expected)
        c = c == '\0' ? ' ' : c;
    Check(FirstValue(row) == expected);

    if (const auto database = ConnectionAttribute(line, "Database"))
        Check(line.find(*database) != std::string::npos);

    for (const TNameCase nameCase : {TNameCase::AsStored, TNameCase::UpperForLowerFolding}) {
        Check(StoredName(line, nameCase).size() <= line.size());
        Check(ReportedName(line, nameCase).size() == line.size());
        Check(ReportedQualifiedName(line, nameCase).size() == line.size());
    }

    (void)FormatTimestamp(line, TTimestampParts {2024, 12, 31, 23, 59, 58, 999});
    return 0;
}
