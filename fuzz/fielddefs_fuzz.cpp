// Arbitrary bytes as a field-definitions document: the tag reader must walk every document to its end,
// and reading the fields must end with entries or one of the documented errors.
#include "data/gateway/FieldDefs.h"
#include "data/gateway/GatewayErrors.h"
#include "data/gateway/XMLParser.h"
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace lumora;

namespace {

using lumora::fuzz::Check;

bool IsNameChar(char c)
{
    return c == '/' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string document(reinterpret_cast<const char *>(data), size);

    // Every NextTag either consumes a byte or reaches the end, so the walk ends within `size` steps.
    TXMLParser parser(document);
    std::size_t steps = 0;
    while (!parser.AtEnd()) {
        const std::string tag = parser.NextTag();
        for (char c : tag)
            Check(IsNameChar(c));
        const std::string text = parser.ReadText();
        Check(text.find('<') == std::string::npos);
        Check(++steps <= size);
    }

    TFieldDefs defs;
    try {
        ReadFieldDefsDocument(document, defs);
    } catch (const EODBCError &) {
    } catch (const EXMLParseException &) {
    } catch (const EConvertError &) { }
    for (int i = 0; i < defs.Count(); ++i)
        Check(defs.IndexOf(defs.Key(i)) <= i);
    return 0;
}
