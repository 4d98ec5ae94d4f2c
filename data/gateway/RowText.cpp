// Splitting a row text into its values.
#include "data/gateway/RowText.h"

namespace lumora {

namespace {

bool IsSeparatorBlank(char c) noexcept
{
    const auto u = static_cast<unsigned char>(c);
    // Byte 0 is not a separator and stays inside an unquoted value; 0xFF, the NULL marker, is
    // above 0x20 and so is never taken for a blank.
    return u >= 0x01 && u <= 0x20;
}

std::size_t SkipBlanks(std::string_view text, std::size_t pos) noexcept
{
    while (pos < text.size() && IsSeparatorBlank(text[pos]))
        ++pos;
    return pos;
}

// Reads the quoted value whose opening quote is at `pos`; returns the position after the closing quote.
std::size_t ReadQuoted(std::string_view text, std::size_t pos, std::string &value)
{
    ++pos;
    for (;;) {
        const std::size_t quote = text.find('"', pos);
        // Without a closing quote the rest of the text joins the value and parsing stops at the
        // end.
        if (quote == std::string_view::npos) {
            value.append(text.substr(pos));
            return text.size();
        }
        value.append(text.substr(pos, quote - pos));
        // A doubled quote is one literal quote: "a""b" gives a"b and scanning resumes after the
        // pair.
        if (quote + 1 < text.size() && text[quote + 1] == '"') {
            value.push_back('"');
            pos = quote + 2;
        } else {
            return quote + 1;
        }
    }
}

} // namespace

void ParseRowText(std::string_view text, std::vector<std::string> &values)
{
    std::size_t count = 0;
    // Each call takes the next slot, clearing the string already there and growing the vector only
    // once every existing slot is used.
    const auto nextValue = [&]() -> std::string & {
        if (count == values.size())
            values.emplace_back();
        std::string &value = values[count++];
        value.clear();
        return value;
    };

    std::size_t pos = SkipBlanks(text, 0);
    while (pos < text.size()) {
        std::string &value = nextValue();
        if (text[pos] == '"') {
            pos = ReadQuoted(text, pos, value);
        } else {
            const std::size_t start = pos;
            // An unquoted value runs to a comma or blank; a quote inside it is kept as an ordinary
            // byte.
            while (pos < text.size() && text[pos] != ',' && !IsSeparatorBlank(text[pos]))
                ++pos;
            value.assign(text.data() + start, pos - start);
        }
        pos = SkipBlanks(text, pos);
        // One comma, with any blanks around it, separates two values, so "a,,b" gives a, an empty
        // value and b.
        if (pos < text.size() && text[pos] == ',') {
            // Without this "a," would give only a, since the loop ends before another value
            // starts.
            if (pos + 1 == text.size())
                nextValue();
            pos = SkipBlanks(text, pos + 1);
        }
    }
    // Strings left over from a wider earlier row are dropped; empty or all-blank text gives no
    // values.
    values.resize(count);
}

} // namespace lumora
