// What a print queue offers: its paper bins, default bin, resolution and default orientation.
#pragma once

#include "platform/core/Exceptions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora {

// A printer could not be selected, or a queue's description could not be read.
class EPrinter : public Exception
{
    using Exception::Exception;
};

enum class TPrinterOrientation { poPortrait, poLandscape };

// Bin numbers follow the Windows device-mode convention, so that numbers stored in job profiles keep
// their meaning: the well-known trays have fixed small numbers, every other tray gets one from 256 up.
constexpr std::uint16_t kFirstUserBin = 256;

// The most characters a bin's display name has (the size of a bin-name slot of a printer driver).
constexpr std::size_t kMaxBinNameLength = 24;

struct TPaperBin
{
    std::string Name; // display name, UTF-8, at most kMaxBinNameLength characters
    std::uint16_t Number = 0;
    std::string Keyword; // the queue's own name for the tray, sent with a job to select it

    bool operator==(const TPaperBin &) const = default;
};

struct TResolution
{
    int X = 0;
    int Y = 0;

    bool operator==(const TResolution &) const = default;
};

// A queue that reports nothing about its resolution is drawn for at this many dots per inch.
constexpr int kFallbackResolution = 300;

// A sheet and the part of it the printer can mark, in points (72 to the inch) of the portrait sheet.
struct TPaper
{
    double Width = 595; // A4
    double Height = 842;
    double MarginLeft = 0;
    double MarginTop = 0;
    double MarginRight = 0;
    double MarginBottom = 0;

    bool operator==(const TPaper &) const = default;
};

// The sheet of a printer description's page size, given in PostScript terms: its size and its imageable
// area (llx lly urx ury from the bottom left corner). A size no sheet has (not positive, over 200
// inches, not a number) gives A4; an area outside the sheet or turned inside out is cut to the sheet,
// so that margins are never negative and never overlap.
TPaper PaperFromImageableArea(
    double width, double height, double left, double bottom, double right, double top);

struct TQueueCaps
{
    std::vector<TPaperBin> Bins;
    std::uint16_t DefaultBin = 0; // 0 when the queue has no bins
    TResolution Resolution {kFallbackResolution, kFallbackResolution};
    TPrinterOrientation Orientation = TPrinterOrientation::poPortrait;
    TPaper Paper; // the default page size; a queue without a description prints on the whole A4 sheet
};

// The bin numbers of a queue's trays, given their keywords in the queue's order. A well-known tray has
// its standard number unless an earlier tray took it; every other tray has 256 + its position.
std::vector<std::uint16_t> BinNumbers(const std::vector<std::string> &keywords);

// The display name of a tray: its translated text, or the keyword when there is none, cut to
// kMaxBinNameLength characters without splitting a UTF-8 sequence.
std::string BinDisplayName(std::string_view text, std::string_view keyword);

// Landscape when the queue's or the user's saved options ask for it ("orientation-requested" 4 or 5, or
// a "landscape" option that is not switched off).
TPrinterOrientation OrientationFromOptions(const std::vector<std::pair<std::string, std::string>> &options);

// "600dpi", "300x600dpi" or "600dpi" with a "dpc" unit; nothing for a text that is none of these.
std::optional<TResolution> ParseResolution(std::string_view text);

} // namespace lumora
