// Arbitrary bytes as a row text: splitting must end, and the values written back in the gateway's
// quoting must split into the same values again.
#include "data/gateway/RowText.h"
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace lumora;

namespace {

using lumora::fuzz::Check;

bool NeedsQuotes(std::string_view value)
{
    if (value.empty())
        return true;
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 0x01 && u <= 0x20) || c == ',' || c == '"')
            return true;
    }
    return false;
}

// Writes values as the gateway does: quoted when needed, inner quotes doubled, comma-separated.
std::string Join(const std::vector<std::string> &values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ',';
        if (!NeedsQuotes(values[i])) {
            text += values[i];
            continue;
        }
        text += '"';
        for (char c : values[i]) {
            if (c == '"')
                text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> values;
    ParseRowText(text, values);
    // Every value but a trailing empty one takes at least one byte of the text.
    Check(values.size() <= size + 1);

    std::vector<std::string> again {"left over", "from an earlier row"};
    ParseRowText(Join(values), again);
    Check(again == values);
    return 0;
}
