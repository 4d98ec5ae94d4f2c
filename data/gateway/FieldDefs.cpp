// The field definitions of a gateway result set and the reader of their document.
#include "data/gateway/FieldDefs.h"

#include "data/gateway/GatewayErrors.h"
#include "data/gateway/XMLParser.h"
#include "platform/core/StrUtils.h"

namespace lumora {

int TFieldDefs::IndexOf(std::string_view key) const
{
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        if (SameText(FEntries[i].Key, key))
            return static_cast<int>(i);
    }
    return -1;
}

TODBCField &TFieldDefs::Add(std::string key, std::unique_ptr<TODBCField> field)
{
    FEntries.push_back({std::move(key), std::move(field)});
    return *FEntries.back().Field;
}

namespace {

// Reads the children of one field element up to its end tag or the end of the document.
void ReadFieldChildren(TXMLParser &parser, TFieldDefs &defs, int index)
{
    TODBCField &field = defs.Field(index);
    while (!parser.AtEnd()) {
        const std::string tag = parser.NextTag();
        if (SameText(tag, "/field"))
            break;
        if (SameText(tag, "name")) {
            field.Name = parser.ReadText();
            defs.SetKey(index, field.Name);
        } else if (SameText(tag, "size")) {
            field.Size = StrToInt(parser.ReadText());
        } else if (SameText(tag, "required")) {
            field.Required = SameText(parser.ReadText(), "true");
        } else if (SameText(tag, "readonly")) {
            field.ReadOnly = SameText(parser.ReadText(), "true");
        } else if (SameText(tag, "datatype")) {
            field.DataType = parser.ReadText();
        } else if (SameText(tag, "origin")) {
            field.Origin = parser.ReadText();
        } else {
            parser.ReadText(); // an unknown child is read and ignored, but must be closed like the others
        }
        if (!parser.AtEnd() && !SameText(parser.NextTag(), "/" + tag))
            throw EXMLParseException("Malformed request, tag\"" + tag + "\" has no ending tag:");
    }
}

} // namespace

void ReadFieldDefsDocument(std::string document, TFieldDefs &defs)
{
    TXMLParser parser(std::move(document));
    if (!parser.FindTag("fielddefs"))
        throw EODBCError("Unknown fieldefs class");
    // Reading runs to the end of the document: a field after the closing "fielddefs" is still read.
    while (!parser.AtEnd()) {
        if (!SameText(parser.NextTag(), "field"))
            continue;
        defs.Add(parser.ReadText(), std::make_unique<TODBCField>());
        // A field left unclosed runs to the end of the document and keeps what it read.
        ReadFieldChildren(parser, defs, defs.Count() - 1);
    }
}

} // namespace lumora
