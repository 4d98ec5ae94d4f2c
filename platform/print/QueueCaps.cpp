// Bin numbering, bin display names and resolution texts of print queues.
#include "platform/print/QueueCaps.h"

#include "platform/core/StrUtils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace lumora {

namespace {

struct TWellKnownSlot
{
    std::string_view Keyword;
    std::uint16_t Number;
};

// Tray keywords of the PostScript printer descriptions that have a standard bin number.
constexpr std::array<TWellKnownSlot, 16> kWellKnownSlots {{
    {"Upper", 1},
    {"OnlyOne", 1},
    {"Lower", 2},
    {"Middle", 3},
    {"Manual", 4},
    {"ManualFeed", 4},
    {"Envelope", 5},
    {"ManualEnvelope", 6},
    {"EnvManual", 6},
    {"Auto", 7},
    {"AutoSelect", 7},
    {"Tractor", 8},
    {"SmallFormat", 9},
    {"LargeFormat", 10},
    {"LargeCapacity", 11},
    {"Cassette", 14},
}};

// Length of the UTF-8 sequence that starts with `lead`; a stray byte counts as one character.
std::size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

bool ParseInt(std::string_view text, int &value)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

} // namespace

std::vector<std::uint16_t> BinNumbers(const std::vector<std::string> &keywords)
{
    std::vector<std::uint16_t> numbers;
    numbers.reserve(keywords.size());
    for (std::size_t position = 0; position < keywords.size(); ++position) {
        std::uint16_t number = 0;
        for (const TWellKnownSlot &slot : kWellKnownSlots)
            if (SameText(slot.Keyword, keywords[position])) {
                number = slot.Number;
                break;
            }
        // Two trays with one number could not be told apart in a saved profile.
        if (number == 0 || std::find(numbers.begin(), numbers.end(), number) != numbers.end()) {
            // More trays than numbers left is absurd; the last number is shared then.
            const std::size_t user = kFirstUserBin + position;
            number = static_cast<std::uint16_t>(user > 0xFFFF ? 0xFFFF : user);
        }
        numbers.push_back(number);
    }
    return numbers;
}

TPrinterOrientation OrientationFromOptions(const std::vector<std::pair<std::string, std::string>> &options)
{
    TPrinterOrientation orientation = TPrinterOrientation::poPortrait;
    for (const auto &[name, value] : options) {
        if (SameText(name, "orientation-requested"))
            orientation = value == "4" || value == "5" ? TPrinterOrientation::poLandscape
                                                       : TPrinterOrientation::poPortrait;
        else if (SameText(name, "landscape"))
            orientation = SameText(value, "false") || SameText(value, "no") || SameText(value, "off")
                ? TPrinterOrientation::poPortrait
                : TPrinterOrientation::poLandscape;
    }
    return orientation;
}

std::string BinDisplayName(std::string_view text, std::string_view keyword)
{
    const std::string name = Trim(text).empty() ? Trim(keyword) : Trim(text);
    std::size_t pos = 0;
    for (std::size_t count = 0; pos < name.size() && count < kMaxBinNameLength; ++count) {
        std::size_t length = SequenceLength(static_cast<unsigned char>(name[pos]));
        // A sequence cut short by the end of the text or by a non-continuation byte is one stray byte.
        for (std::size_t i = 1; i < length; ++i)
            if (pos + i >= name.size() || (static_cast<unsigned char>(name[pos + i]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        pos += length;
    }
    return name.substr(0, pos);
}

std::optional<TResolution> ParseResolution(std::string_view text)
{
    double perInch = 1.0;
    if (text.ends_with("dpi")) {
        text.remove_suffix(3);
    } else if (text.ends_with("dpcm")) {
        text.remove_suffix(4);
        perInch = 2.54;
    } else if (text.ends_with("dpc")) {
        text.remove_suffix(3);
        perInch = 2.54;
    } else {
        return std::nullopt;
    }
    TResolution resolution;
    const std::size_t cross = text.find('x');
    if (cross == std::string_view::npos) {
        if (!ParseInt(text, resolution.X))
            return std::nullopt;
        resolution.Y = resolution.X;
    } else if (!ParseInt(text.substr(0, cross), resolution.X)
        || !ParseInt(text.substr(cross + 1), resolution.Y)) {
        return std::nullopt;
    }
    // Resolutions beyond any real device are refused rather than overflowing page sizes later.
    constexpr int kMaxResolution = 100000;
    if (resolution.X > kMaxResolution || resolution.Y > kMaxResolution)
        return std::nullopt;
    resolution.X = static_cast<int>(resolution.X * perInch + 0.5);
    resolution.Y = static_cast<int>(resolution.Y * perInch + 0.5);
    return resolution;
}

TPaper PaperFromImageableArea(
    double width, double height, double left, double bottom, double right, double top)
{
    constexpr double kMaxSheet = 200 * 72;
    const auto sheetSide = [](double side) {
        return std::isfinite(side) && side > 0 && side <= kMaxSheet;
    };
    TPaper paper;
    if (!sheetSide(width) || !sheetSide(height))
        return paper;
    paper.Width = width;
    paper.Height = height;
    // Each side of the area within the sheet; an area without extent in one direction (or with its
    // corners swapped) marks nothing there, so that direction takes the whole sheet.
    const auto span = [](double low, double high, double limit) {
        const auto cut = [limit](double value) {
            return std::isfinite(value) ? std::clamp(value, 0.0, limit) : 0.0;
        };
        const double from = cut(low);
        const double to = std::isfinite(high) ? cut(high) : limit;
        return to > from ? std::pair {from, to} : std::pair {0.0, limit};
    };
    const auto [x1, x2] = span(left, right, width);
    const auto [y1, y2] = span(bottom, top, height);
    paper.MarginLeft = x1;
    paper.MarginRight = width - x2;
    paper.MarginBottom = y1;
    paper.MarginTop = height - y2;
    return paper;
}

} // namespace lumora
