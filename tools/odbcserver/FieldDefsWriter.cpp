// The field-definitions document that describes a result set to the client.
#include "tools/odbcserver/FieldDefsWriter.h"

#include "platform/core/StrUtils.h"

namespace lumora {

namespace {

// The client's reader takes element text up to the next "<" and decodes no entities, and every line
// of a reply is trimmed and must stay one line; so "<" becomes "?" (as for any character the wire
// cannot carry) and control bytes become blanks.
std::string ElementText(const std::string &text)
{
    std::string out = text;
    for (char &c : out) {
        if (c == '<')
            c = '?';
        else if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F')
            c = ' ';
    }
    return out;
}

const char *BoolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

std::vector<std::string> FieldDefsLines(const std::vector<TFieldDef> &fields, TNameCase nameCase)
{
    std::vector<std::string> lines;
    lines.reserve(fields.size() + 2);
    lines.emplace_back("<fielddefs>");
    for (const TFieldDef &field : fields) {
        const std::string name = ElementText(ReportedName(field.Name, nameCase));
        std::string line = "<field>" + name;
        line += "<name>" + name + "</name>";
        line += "<size>" + IntToStr(field.Size) + "</size>";
        line += "<datatype>" + ElementText(field.DataType) + "</datatype>";
        line += std::string("<required>") + BoolText(field.Required) + "</required>";
        line += std::string("<readonly>") + BoolText(field.ReadOnly) + "</readonly>";
        line += "<origin>" + ElementText(ReportedQualifiedName(field.Origin, nameCase)) + "</origin>";
        line += "</field>";
        lines.push_back(std::move(line));
    }
    lines.emplace_back("</fielddefs>");
    return lines;
}

std::string FieldDefsDocument(const std::vector<TFieldDef> &fields, TNameCase nameCase)
{
    std::string document;
    for (const std::string &line : FieldDefsLines(fields, nameCase)) {
        document += line;
        document += "\r\n";
    }
    return document;
}

} // namespace lumora
