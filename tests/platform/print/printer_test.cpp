// The printer object against a real CUPS daemon started privately for this test run.
#include "platform/print/CupsPrintSystem.h"
#include "platform/print/Printer.h"
#include "tests/support/ErrorMessageOf.h"

#include "CupsDaemon.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace lumora;

namespace {

// Three queues, listed by CUPS in name order: two with the tray description (one saved with the
// manual feed and landscape as its defaults) and the default printer, a queue without a description.
// The default is deliberately not the first queue.
class PrinterTest : public ::testing::Test
{
protected:
    // One daemon serves the whole suite and its queues are created once, so a test that changes
    // the daemon, as the refresh test does, puts it back itself.
    static void SetUpTestSuite()
    {
        FDaemon = std::make_unique<test::TCupsDaemon>();
        const std::string ppd = LUMORA_FIXTURES "/lumora-bins.ppd";
        FDaemon->Admin({"-p", "Lumora_Bins", "-v", "file:///dev/null", "-P", ppd, "-E"});
        // These -o options save defaults for this queue on top of its description: the Manual slot
        // and orientation 4, which IPP defines as landscape.
        FDaemon->Admin({"-p", "Lumora_Manual", "-v", "file:///dev/null", "-P", ppd, "-o", "InputSlot=Manual",
            "-o", "orientation-requested-default=4", "-E"});
        // Without -P this queue has no description at all.
        FDaemon->Admin({"-p", "Lumora_Plain", "-v", "file:///dev/null", "-E"});
        // The default is set last and is a queue that sorts third, so starting at the default
        // cannot be confused with starting at index 0.
        FDaemon->Admin({"-d", "Lumora_Plain"});
    }
    static void TearDownTestSuite() { FDaemon.reset(); }

    // Each test builds its own printer object, so printer state set in one test does not carry
    // over into the next.
    static TPrinter NewPrinter() { return TPrinter(std::make_unique<TCupsPrintSystem>()); }

    // These are indices into the name-sorted list of the three queues.
    static constexpr int kBins = 0;
    static constexpr int kManual = 1;
    static constexpr int kPlain = 2;
    // Being static inline, the member needs no definition outside the class, and it holds the
    // daemon from SetUpTestSuite until TearDownTestSuite.
    static inline std::unique_ptr<test::TCupsDaemon> FDaemon;
};

} // namespace

TEST_F(PrinterTest, ListsQueuesAndStartsAtTheSystemDefault)
{
    TPrinter printer = NewPrinter();
    EXPECT_EQ(
        printer.Printers(), (std::vector<std::string> {"Lumora_Bins", "Lumora_Manual", "Lumora_Plain"}));
    EXPECT_EQ(printer.DefaultPrinterName(), "Lumora_Plain");
    EXPECT_EQ(printer.DefaultPrinterIndex(), kPlain);
    EXPECT_EQ(printer.PrinterIndex(), kPlain) << "the current printer starts at the default, not the first";
    EXPECT_EQ(printer.PrinterName(), "Lumora_Plain");
    EXPECT_EQ(printer.IndexOf("Lumora_Manual"), kManual);
    EXPECT_EQ(printer.IndexOf("lumora_manual"), -1) << "queue names are compared exactly";
}

TEST_F(PrinterTest, SettingThePrinterIndex)
{
    struct TCase
    {
        const char *Fault;
        int Index;
        std::string Error;
        std::string Current; // after the call
    };
    // The rows run in order on one printer, so the two out-of-range rows still see Lumora_Plain,
    // which the -1 row selected before them.
    const TCase cases[] = {
        {"a valid index selects that printer", kBins, "no exception", "Lumora_Bins"},
        {"-1 goes back to the default", -1, "no exception", "Lumora_Plain"},
        {"one past the end", 3, "Printer index out of range", "Lumora_Plain"},
        {"below -1", -2, "Printer index out of range", "Lumora_Plain"},
    };
    TPrinter printer = NewPrinter();
    for (const TCase &c : cases) {
        EXPECT_EQ(test::ErrorMessageOf<EPrinter>([&] { printer.SetPrinterIndex(c.Index); }), c.Error)
            << c.Fault;
        EXPECT_EQ(printer.PrinterName(), c.Current) << c.Fault;
    }
}

TEST_F(PrinterTest, GuardRestoresTheCurrentPrinterAlsoOnError)
{
    TPrinter printer = NewPrinter();
    {
        // The guard selects index kBins when it is built. On leaving the scope it selects the
        // printer that was current before, even though kManual was chosen inside.
        const TCurrentPrinterGuard guard(printer, kBins);
        EXPECT_EQ(printer.PrinterName(), "Lumora_Bins");
        printer.SetPrinterIndex(kManual);
    }
    EXPECT_EQ(printer.PrinterName(), "Lumora_Plain");
    EXPECT_THROW(
        {
            const TCurrentPrinterGuard guard(printer, kManual);
            throw std::runtime_error("job failed");
        },
        std::runtime_error);
    EXPECT_EQ(printer.PrinterName(), "Lumora_Plain") << "restored while unwinding";
    // An index the guard cannot select makes its constructor raise the range error, and the
    // current printer stays the default.
    EXPECT_EQ(test::ErrorMessageOf<EPrinter>([&] { const TCurrentPrinterGuard guard(printer, 7); }),
        "Printer index out of range");
    EXPECT_EQ(printer.PrinterName(), "Lumora_Plain");
}

TEST_F(PrinterTest, BinsDefaultBinResolutionAndOrientationPerQueue)
{
    struct TCase
    {
        int Index;
        std::vector<TPaperBin> Bins;
        std::uint16_t DefaultBin;
        TResolution Resolution;
        TPrinterOrientation Orientation;
    };
    // The numbers are 4 for the manual feed and 256 upward for trays numbered by their position in
    // the description.
    const std::vector<TPaperBin> trays {
        {"Tray 1", 256, "Tray1"}, {"Tray 2", 257, "Tray2"}, {"Manual Feed", 4, "Manual"}};
    // Lumora_Bins takes its default bin, 257, from the description, while Lumora_Manual saved
    // Manual, so its default bin is 4.
    const TCase cases[] = {
        {kBins, trays, 257, {600, 600}, TPrinterOrientation::poPortrait},
        // The queue's saved choices, not the description's defaults.
        {kManual, trays, 4, {600, 600}, TPrinterOrientation::poLandscape},
        // No description: no trays, and a resolution to draw for all the same.
        {kPlain, {}, 0, {300, 300}, TPrinterOrientation::poPortrait},
    };
    // One printer walks through all three queues, so each row also checks that a queue switch
    // loads that queue's own bins and defaults.
    TPrinter printer = NewPrinter();
    for (const TCase &c : cases) {
        printer.SetPrinterIndex(c.Index);
        const std::string queue = printer.PrinterName();
        EXPECT_EQ(printer.Bins(), c.Bins) << queue;
        EXPECT_EQ(printer.DefaultBin(), c.DefaultBin) << queue;
        EXPECT_EQ(printer.PaperSource(), c.DefaultBin)
            << queue << ": a fresh device mode uses the default bin";
        EXPECT_EQ(printer.Resolution(), c.Resolution) << queue;
        EXPECT_EQ(printer.Orientation(), c.Orientation) << queue;
    }
}

TEST_F(PrinterTest, PaperSourceReachesTheJobOptions)
{
    struct TCase
    {
        const char *Fault;
        std::uint16_t Source;
        std::string InputSlot;
    };
    // Both 0 and 999 are kept as the paper source, but neither adds an InputSlot to the job
    // options.
    const TCase cases[] = {
        {"a standard-numbered tray", 4, "Manual"},
        {"a tray numbered by position", 256, "Tray1"},
        {"0 leaves the queue's default tray", 0, ""},
        {"a number of no tray of this queue is kept but not sent", 999, ""},
    };
    TPrinter printer = NewPrinter();
    printer.SetPrinterIndex(kBins);
    for (const TCase &c : cases) {
        printer.SetPaperSource(c.Source);
        EXPECT_EQ(printer.PaperSource(), c.Source) << c.Fault;
        const TJobOptions job = printer.JobOptions();
        EXPECT_EQ(job.Printer, "Lumora_Bins") << c.Fault;
        EXPECT_EQ(job.InputSlot, c.InputSlot) << c.Fault;
    }
    // The copy count and collation travel to the job options together with the queue and the slot.
    printer.SetCopies(3);
    printer.SetCollate(true);
    EXPECT_EQ(printer.JobOptions().Copies, 3);
    EXPECT_TRUE(printer.JobOptions().Collate);
    printer.SetCopies(0);
    EXPECT_EQ(printer.Copies(), 1) << "a job prints at least once";
}

TEST_F(PrinterTest, DeviceModeBelongsToTheCurrentPrinter)
{
    TPrinter printer = NewPrinter();
    // The changed source and orientation live in the device mode of the current queue.
    printer.SetPrinterIndex(kBins);
    printer.SetPaperSource(4);
    printer.SetOrientation(TPrinterOrientation::poLandscape);
    printer.SetPrinterIndex(kBins);
    EXPECT_EQ(printer.PaperSource(), 4) << "selecting the current printer again keeps its device mode";
    EXPECT_EQ(printer.Orientation(), TPrinterOrientation::poLandscape);
    // Switching to another queue and back rebuilds the device mode from the description, so 257
    // and portrait return.
    printer.SetPrinterIndex(kManual);
    printer.SetPrinterIndex(kBins);
    EXPECT_EQ(printer.PaperSource(), 257) << "another printer starts afresh from its queue's defaults";
    EXPECT_EQ(printer.Orientation(), TPrinterOrientation::poPortrait);
}

TEST_F(PrinterTest, PaperSourceGuardWritesThePreviousSourceBack)
{
    TPrinter printer = NewPrinter();
    printer.SetPrinterIndex(kBins);
    {
        // Inside the scope, source 256 maps to the slot keyword Tray1. Leaving the scope puts back
        // 257, the source the printer had before.
        const TPaperSourceGuard guard(printer, 256);
        EXPECT_EQ(printer.JobOptions().InputSlot, "Tray1");
    }
    EXPECT_EQ(printer.PaperSource(), 257);
    printer.SetPaperSource(0);
    EXPECT_THROW(
        {
            const TPaperSourceGuard guard(printer, 4);
            throw std::runtime_error("job failed");
        },
        std::runtime_error);
    EXPECT_EQ(printer.PaperSource(), 0) << "0 is written back unchanged, also while unwinding";
}

TEST_F(PrinterTest, RefreshSeesNewAndDeletedQueues)
{
    TPrinter printer = NewPrinter();
    printer.SetPrinterIndex(kManual);
    // The queue is added straight through the daemon, so the printer object keeps the list it has
    // already read.
    FDaemon->Admin({"-p", "Lumora_Added", "-v", "file:///dev/null", "-E"});
    EXPECT_EQ(printer.Printers().size(), 3U) << "the list is read once, until refreshed";
    printer.Refresh();
    EXPECT_EQ(printer.Printers(),
        (std::vector<std::string> {"Lumora_Added", "Lumora_Bins", "Lumora_Manual", "Lumora_Plain"}));
    EXPECT_EQ(printer.PrinterName(), "Lumora_Manual") << "the current printer is kept by name, not by index";
    // Lumora_Added sorts first, which moves Lumora_Manual from index 1 to index 2.
    EXPECT_EQ(printer.PrinterIndex(), 2);

    // Index 0 is now Lumora_Added, which is deleted next while it is still the current printer.
    printer.SetPrinterIndex(0);
    FDaemon->Admin({"-x", "Lumora_Added"});
    // Asking for the bins of a queue the daemon no longer has raises EPrinter even before any
    // refresh.
    EXPECT_EQ(test::ErrorMessageOf<EPrinter>([&] { printer.Bins(); }), "Printer selected is not valid")
        << "a queue deleted behind the list's back";
    printer.Refresh();
    EXPECT_EQ(printer.PrinterName(), "Lumora_Plain")
        << "a vanished current printer falls back to the default";
    // After the refresh the list is back to three queues, so the default sits at index 2 again.
    EXPECT_EQ(printer.DefaultPrinterIndex(), kPlain);
}
