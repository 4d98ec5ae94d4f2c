// Tray numbering and naming, resolution texts, job options and printer descriptions read from files.
#include "platform/print/CupsPrintSystem.h"
#include "platform/print/Printer.h"
#include "platform/print/QueueCaps.h"
#include "tests/support/ErrorMessageOf.h"

#include <gtest/gtest.h>

#include <limits>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace lumora;

namespace {

// A uniquely named folder under the system temp path that is removed with everything in it when
// the object dies. Copying is deleted, so only one object ever removes a given folder.
class TTempDir
{
public:
    TTempDir()
    {
        // mkdtemp needs the last six characters to be XXXXXX and replaces them in place, so the
        // pattern has to be a writable buffer. On failure it returns null and the constructor
        // throws.
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-caps-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~TTempDir() { std::filesystem::remove_all(FPath); }
    TTempDir(const TTempDir &) = delete;
    TTempDir &operator=(const TTempDir &) = delete;

    // Overwrites any file of the same name, in binary mode so line ends stay byte for byte. The
    // stream is a temporary, so it is flushed and closed at the end of the statement, before the
    // path is returned.
    std::string Write(const std::string &name, const std::string &text) const
    {
        const std::filesystem::path path = FPath / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::string Path() const { return FPath.string(); }

private:
    std::filesystem::path FPath;
};

// A small printer description around the given tray and resolution lines.
std::string Ppd(const std::string &body)
{
    // The header lines each end in a newline, and body follows straight after them, so every line
    // of body must bring its own line end.
    return "*PPD-Adobe: \"4.3\"\n"
           "*FormatVersion: \"4.3\"\n"
           "*FileVersion: \"1.0\"\n"
           "*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n"
           "*PCFileName: \"LUMCAPS.PPD\"\n"
           "*Manufacturer: \"Lumora\"\n"
           "*Product: \"(Lumora Caps)\"\n"
           "*ModelName: \"Lumora Caps\"\n"
           "*ShortNickName: \"Lumora Caps\"\n"
           "*NickName: \"Lumora Caps\"\n"
           "*PSVersion: \"(3010.000) 0\"\n"
        + body;
}

} // namespace

// The cases show the rule. A keyword with a standard number keeps it, compared without case. Any
// other keyword gets 256 plus its index in the whole list, so in {"Auto", "Tray1"} Tray1 sits at
// index 1 and gets 257. A keyword whose standard number an earlier tray already took also counts
// by position.
TEST(BinNumbers, WellKnownTraysKeepTheirNumbersOthersCountFrom256)
{
    struct TCase
    {
        const char *Fault;
        std::vector<std::string> Keywords;
        std::vector<std::uint16_t> Numbers;
    };
    const TCase cases[] = {
        {"user trays numbered by position, manual feed standard", {"Tray1", "Tray2", "Manual"},
            {256, 257, 4}},
        {"keywords compared without case", {"upper", "LOWER", "autoselect"}, {1, 2, 7}},
        {"position counts the well-known trays too", {"Auto", "Tray1"}, {7, 257}},
        {"a second tray with a taken standard number would be ambiguous", {"Manual", "ManualFeed"}, {4, 257}},
        {"no trays", {}, {}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(BinNumbers(c.Keywords), c.Numbers) << c.Fault;
}

TEST(BinNumbers, AHugeTrayListStaysWithinSixteenBits)
{
    // Every entry is the same non-standard keyword, so entry i would be numbered 256 + i. Index
    // 65279 reaches exactly 65535, and the later indexes must stay there rather than wrap.
    std::vector<std::string> keywords(70000, "Tray");
    const std::vector<std::uint16_t> numbers = BinNumbers(keywords);
    EXPECT_EQ(numbers[65279], 65535);
    EXPECT_EQ(numbers.back(), 65535) << "numbers past 16 bits must not wrap round onto small bins";
}

// The name is the trimmed text, or the keyword when the text is blank, cut to 24 characters where
// a multi-byte sequence counts as one. For example, three two-byte sequences plus 22 x make 25
// characters, so one x goes. A sequence cut short counts each stray byte as one character: 23 x
// plus two bytes is 25, so only the first of those bytes is kept.
TEST(BinDisplayName, CutToTwentyFourCharactersWithoutSplittingLetters)
{
    struct TCase
    {
        const char *Fault;
        std::string Text;
        std::string Keyword;
        std::string Expected;
    };
    const TCase cases[] = {
        {"text preferred to keyword", "Tray 1", "Tray1", "Tray 1"},
        {"blank text falls back to keyword", "  ", "Tray1", "Tray1"},
        {"blanks trimmed", " Manual Feed ", "Manual", "Manual Feed"},
        {"exactly 24 kept", "ABCDEFGHIJKLMNOPQRSTUVWX", "k", "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {"25 cut to 24", "ABCDEFGHIJKLMNOPQRSTUVWXY", "k", "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {"two-byte letters counted as one", "\xC3\xA5\xC3\xA4\xC3\xB6" + std::string(22, 'x'), "k",
            "\xC3\xA5\xC3\xA4\xC3\xB6" + std::string(21, 'x')},
        {"a letter at the cut is kept whole", std::string(23, 'x') + "\xE2\x82\xAC" + "y", "k",
            std::string(23, 'x') + "\xE2\x82\xAC"},
        {"a cut-short sequence counts as one stray byte", std::string(23, 'x') + "\xE2\x82", "k",
            std::string(23, 'x') + "\xE2"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(BinDisplayName(c.Text, c.Keyword), c.Expected) << c.Fault;
}

// The dpcm and dpc units are turned into dpi and rounded to nearest: 118 × 2.54 = 299.72 gives
// 300, and 236 × 2.54 = 599.44 gives 599. The case is rejected when a number or the unit is
// missing, or when a value is zero, negative, empty, too large for its type or as large as 100001.
// Three axes are rejected too.
TEST(ParseResolution, UnitsAxesAndJunk)
{
    struct TCase
    {
        const char *Text;
        std::optional<TResolution> Expected;
    };
    const TCase cases[] = {
        {"600dpi", TResolution {600, 600}},
        {"300x600dpi", TResolution {300, 600}},
        {"118dpcm", TResolution {300, 300}},
        {"118x236dpc", TResolution {300, 599}},
        {"dpi", std::nullopt},
        {"600", std::nullopt},
        {"0dpi", std::nullopt},
        {"-300dpi", std::nullopt},
        {"600xdpi", std::nullopt},
        {"600x600x600dpi", std::nullopt},
        {"99999999999dpi", std::nullopt},
        {"100001dpi", std::nullopt},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ParseResolution(c.Text), c.Expected) << c.Text;
}

// Options are read in order, and each one that carries an orientation overrides the ones before
// it. A bare landscape option means on, and "false" or "no" means off. The last case shows the
// queue's orientation-requested 4 undone by a later "landscape=no".
TEST(OrientationFromOptions, LastWordWins)
{
    using TOptions = std::vector<std::pair<std::string, std::string>>;
    struct TCase
    {
        const char *Fault;
        TOptions Options;
        TPrinterOrientation Expected;
    };
    const TCase cases[] = {
        {"no options is portrait", {}, TPrinterOrientation::poPortrait},
        {"IPP landscape", {{"orientation-requested", "4"}}, TPrinterOrientation::poLandscape},
        {"IPP reverse landscape", {{"orientation-requested", "5"}}, TPrinterOrientation::poLandscape},
        {"IPP portrait", {{"orientation-requested", "3"}}, TPrinterOrientation::poPortrait},
        {"bare landscape option", {{"landscape", ""}}, TPrinterOrientation::poLandscape},
        {"landscape switched off", {{"landscape", "false"}}, TPrinterOrientation::poPortrait},
        {"user's option after the queue's", {{"orientation-requested", "4"}, {"landscape", "no"}},
            TPrinterOrientation::poPortrait},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(OrientationFromOptions(c.Options), c.Expected) << c.Fault;
}

// copies and collate are always sent, in that order, with collate as "true" or "false". InputSlot
// comes first only when a tray was set, since an empty one means the queue's own default.
TEST(JobOptions, SystemOptionsCarryTrayCopiesAndCollation)
{
    TJobOptions job;
    job.Printer = "Lp1";
    EXPECT_EQ(job.SystemOptions(),
        (std::vector<std::pair<std::string, std::string>> {{"copies", "1"}, {"collate", "false"}}))
        << "no tray option when the queue's default tray is wanted";
    job.InputSlot = "Tray2";
    job.Copies = 3;
    job.Collate = true;
    EXPECT_EQ(job.SystemOptions(),
        (std::vector<std::pair<std::string, std::string>> {
            {"InputSlot", "Tray2"}, {"copies", "3"}, {"collate", "true"}}));
}

// Each bin is display text, number and keyword, numbered by the BinNumbers rule. The paper is
// width, height, then the left, top, right and bottom margins: 842 − 806 = 36 on top and 595 − 577
// = 18 on the right.
TEST(ReadPpdCaps, FixtureTraysDefaultAndResolution)
{
    const TQueueCaps caps = ReadPpdCaps(LUMORA_FIXTURES "/lumora-bins.ppd");
    const std::vector<TPaperBin> expected {
        {"Tray 1", 256, "Tray1"}, {"Tray 2", 257, "Tray2"}, {"Manual Feed", 4, "Manual"}};
    EXPECT_EQ(caps.Bins, expected);
    EXPECT_EQ(caps.DefaultBin, 257);
    EXPECT_EQ(caps.Resolution, (TResolution {600, 600}));
    // A4 with the imageable area "18 36 577 806".
    EXPECT_EQ(caps.Paper, (TPaper {595, 842, 18, 36, 18, 36}));
}

// Margins come from the area's corners. On 612 × 792 with the area 10 20 600 780, the left margin
// is 10, the top 792 − 780 = 12, the right 612 − 600 = 12 and the bottom 20. A zero, infinite or
// over 14400-point size gives the default paper. A corner outside the sheet, corners swapped
// across, or NaN puts that side on the edge.
TEST(PaperFromImageableArea, DamagedSizesAndAreasStayOnTheSheet)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase
    {
        const char *Fault;
        double Width, Height, Left, Bottom, Right, Top;
        TPaper Paper;
    };
    const TCase cases[] = {
        {"margins from the area's corners", 612, 792, 10, 20, 600, 780, {612, 792, 10, 12, 12, 20}},
        {"no size: A4, whole sheet", 0, 0, 0, 0, 0, 0, {}},
        {"a sheet over 200 inches is no sheet", 14401, 842, 18, 36, 577, 806, {}},
        {"an infinite size", inf, 842, 18, 36, 577, 806, {}},
        {"an area outside the sheet is cut to it", 595, 842, -50, -50, 900, 900, {595, 842, 0, 0, 0, 0}},
        {"corners swapped: the whole sheet across", 595, 842, 577, 36, 18, 806, {595, 842, 0, 36, 0, 36}},
        {"not a number: that side on the edge", 595, 842, nan, 36, nan, 806, {595, 842, 0, 36, 0, 36}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(PaperFromImageableArea(c.Width, c.Height, c.Left, c.Bottom, c.Right, c.Top), c.Paper)
            << c.Fault;
}

// A saved InputSlot that matches a tray keyword moves the default to that tray's number. Any other
// saved value, or other options, leave the description's own default.
TEST(ReadPpdCaps, SavedOptionsMoveTheDefaultTray)
{
    struct TCase
    {
        const char *Fault;
        TOptionList Options;
        std::uint16_t DefaultBin;
    };
    const TCase cases[] = {
        {"the description's default without options", {}, 257},
        {"a saved tray choice wins", {{"InputSlot", "Manual"}}, 4},
        {"an unknown tray leaves the default", {{"InputSlot", "Tray9"}}, 257},
        {"unrelated options ignored", {{"printer-info", "x"}, {"copies", "2"}}, 257},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ReadPpdCaps(LUMORA_FIXTURES "/lumora-bins.ppd", c.Options).DefaultBin, c.DefaultBin)
            << c.Fault;
}

// Every case writes the same case.ppd, replacing the previous one before it is read. Upper is a
// standard keyword, so it keeps number 1. Big is not, so it gets 256. "High Capacity Input Feed"
// is the first 24 characters of its text.
TEST(ReadPpdCaps, DescriptionsWithoutTraysOrWithOddOnes)
{
    const TTempDir dir;
    struct TCase
    {
        const char *Fault;
        std::string Body;
        std::vector<TPaperBin> Bins;
        std::uint16_t DefaultBin;
        TResolution Resolution;
    };
    const TCase cases[] = {
        {"no trays, no resolution: empty list, default 0, fallback resolution", "", {}, 0, {300, 300}},
        {"tray without text uses its keyword; the chosen resolution, not the first",
            "*OpenUI *InputSlot: PickOne\n*DefaultInputSlot: Upper\n*InputSlot Upper: \"\"\n*CloseUI: "
            "*InputSlot\n"
            "*OpenUI *Resolution: PickOne\n*DefaultResolution: 300x600dpi\n*Resolution 600dpi/Fine: \"\"\n"
            "*Resolution 300x600dpi/Draft: \"\"\n*CloseUI: *Resolution\n",
            {{"Upper", 1, "Upper"}}, 1, {300, 600}},
        {"long tray texts cut to 24 characters",
            "*OpenUI *InputSlot: PickOne\n*DefaultInputSlot: Big\n"
            "*InputSlot Big/High Capacity Input Feeder 3000: \"\"\n*CloseUI: *InputSlot\n",
            {{"High Capacity Input Feed", 256, "Big"}}, 256, {300, 300}},
        {"a nonsense resolution keeps the fallback", "*DefaultResolution: lots\n", {}, 0, {300, 300}},
    };
    for (const TCase &c : cases) {
        const TQueueCaps caps = ReadPpdCaps(dir.Write("case.ppd", Ppd(c.Body)));
        EXPECT_EQ(caps.Bins, c.Bins) << c.Fault;
        EXPECT_EQ(caps.DefaultBin, c.DefaultBin) << c.Fault;
        EXPECT_EQ(caps.Resolution, c.Resolution) << c.Fault;
    }
}

// A file that is not a printer description and a file that does not exist both raise EPrinter with
// the same message, naming the path.
TEST(ReadPpdCaps, NotADescriptionIsAnError)
{
    const TTempDir dir;
    const std::string garbage = dir.Write("garbage.ppd", "%!PS-Adobe-3.0\nshowpage\n");
    EXPECT_EQ(test::ErrorMessageOf<EPrinter>([&] { ReadPpdCaps(garbage); }),
        "The printer description " + garbage + " cannot be read");
    const std::string missing = dir.Path() + "/missing.ppd";
    EXPECT_EQ(test::ErrorMessageOf<EPrinter>([&] { ReadPpdCaps(missing); }),
        "The printer description " + missing + " cannot be read");
}

// With no reachable server a machine simply has no printers: nothing is current, and asking the
// current printer for its settings is the invalid-printer error.
TEST(CupsPrintSystem, UnreachableServerMeansNoPrinters)
{
    // The settings point CUPS at a socket that does not exist, and its config and home at an empty
    // folder, so nothing from the machine is found. These variables stay set for the rest of the
    // process.
    const TTempDir dir;
    ::setenv("CUPS_SERVER", (dir.Path() + "/no-such.sock").c_str(), 1);
    ::setenv("CUPS_SERVERROOT", dir.Path().c_str(), 1);
    ::setenv("HOME", dir.Path().c_str(), 1);
    TPrinter printer(std::make_unique<TCupsPrintSystem>());
    EXPECT_TRUE(printer.Printers().empty());
    EXPECT_EQ(printer.PrinterIndex(), -1);
    EXPECT_EQ(printer.PrinterName(), "");
    EXPECT_EQ(printer.DefaultPrinterName(), "");
    // With no printers, an index of -1 is accepted, but 0 is out of range.
    printer.SetPrinterIndex(-1);
    EXPECT_EQ(
        test::ErrorMessageOf<EPrinter>([&] { printer.SetPrinterIndex(0); }), "Printer index out of range");
    EXPECT_EQ(test::ErrorMessageOf<EPrinter>([&] { printer.Bins(); }), "Printer selected is not valid");
    EXPECT_EQ(
        test::ErrorMessageOf<EPrinter>([&] { printer.SetPaperSource(1); }), "Printer selected is not valid");
    EXPECT_EQ(test::ErrorMessageOf<EPrinter>([&] { printer.Resolution(); }), "Printer selected is not valid");
}
