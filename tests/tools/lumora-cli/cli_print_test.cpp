// lumora-cli print end to end: the executable against odbcserver on an archive that lumora-archive built
// from a spool fixture, with Lumora's settings in a private store, printing through a private CUPS daemon
// whose queues write each job's PDF into a file.
#include "platform/core/SettingsStore.h"
#include "platform/core/StrUtils.h"
#include "tests/platform/print/PdfQueue.h"
#include "tests/support/ServerProcess.h"
#include "tests/tools/lumora-cli/RunProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace lumora {
namespace {

using test::PdfTexts;
using test::PdfWords;
using test::RunProgram;
using test::TPdfPage;
using test::TPdfQueue;
using test::TRun;
using test::TServerProcess;

constexpr const char *TrayQueue = "Lumora_Tray";
const std::string Job = "Kundlista Malmö & Umeå";
const std::string LumoraKey = "\\Software\\BRASTA\\GUI\\Lumora";
const std::string ProfileKey = LumoraKey + "\\" + Job + "-KUNDLISTA-*STD";

void WriteValues(const std::string &key, const std::vector<std::pair<std::string, std::string>> &values)
{
    TSettingsStore store;
    if (!store.OpenKey(key, true))
        throw std::runtime_error("cannot open " + key);
    for (const auto &[name, value] : values)
        store.WriteString(name, value);
}

void DeleteKey(const std::string &key)
{
    TSettingsStore store;
    store.DeleteKey(key);
}

class CliPrintTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        try {
            Queue = std::make_unique<TPdfQueue>(std::vector<std::string> {TrayQueue});
            Folder = Queue->Dir() + "/cli";
            std::filesystem::create_directories(Folder);
            // The settings store and the job files of the command, private to this run.
            ::setenv("XDG_CONFIG_HOME", (Folder + "/config").c_str(), 1);
            ::setenv("TMPDIR", Folder.c_str(), 1);
            const std::string archive = Folder + "/archive.db";
            Check(
                RunProgram(Folder, {LUMORA_ARCHIVE_EXECUTABLE, "create", archive}), "lumora-archive create");
            const TRun added = RunProgram(Folder,
                {LUMORA_ARCHIVE_EXECUTABLE, "add", archive, "--user", "OLLE", "--job", Job, "--name",
                    "KUNDLISTA", "--form", "*STD", "--lines", "66", "--width", "132", "--date", "20240601",
                    "--time", "080000", std::string(LUMORA_FIXTURES) + "/kundlista.spl"});
            Check(added, "lumora-archive add");
            Fid = Trim(added.Out);
            const std::string serverConfig = Folder + "/odbcserver.ini";
            std::ofstream(serverConfig) << test::ArchiveServerConfig(archive);
            Server = std::make_unique<TServerProcess>(ODBCSERVER_EXECUTABLE, serverConfig);
            Config = Folder + "/lumora.ini";
            std::ofstream(Config, std::ios::binary)
                << "[Lumora]\r\nODBCServer=" << Server->Address() << ":" << Server->Port() << "\r\n";
        } catch (const std::exception &error) {
            StartError = error.what();
        }
    }

    static void TearDownTestSuite()
    {
        Server.reset();
        Queue.reset();
    }

    void SetUp() override
    {
        if (!StartError.empty())
            GTEST_FAIL() << "no daemon, server or archive: " << StartError;
        // The user last printed on the tray queue, with the face of the archive's name.
        WriteValues(
            LumoraKey + "\\UserProperties", {{"FontName", "Courier New"}, {"PrinterName", TrayQueue}});
    }

    void TearDown() override { DeleteKey(ProfileKey); }

    static void Check(const TRun &run, const std::string &what)
    {
        if (run.ExitCode != 0)
            throw std::runtime_error(what + ": " + run.Err);
    }

    static TRun Cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), LUMORA_CLI_EXECUTABLE);
        return RunProgram(Folder, args, {"LUMORA_CONFIG=" + Config});
    }

    static inline std::unique_ptr<TPdfQueue> Queue;
    static inline std::unique_ptr<TServerProcess> Server;
    static inline std::string Folder;
    static inline std::string Config;
    static inline std::string Fid;
    static inline std::string StartError;
};

// Without a profile: plainly on the printer the user last printed on, every page, one copy, the job
// titled with the document's job text, the user's face really embedded.
TEST_F(CliPrintTest, PrintsPlainlyOnTheUsersPrinter)
{
    const int jobs = TPdfQueue::JobCount();
    const TRun run = Cli({"print", "olle", Fid});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "") << "no progress when stderr is no terminal";
    ASSERT_EQ(TPdfQueue::JobCount(), jobs + 1);
    const std::string pdf = Queue->TakeOutput(jobs + 1, "plain.pdf", TrayQueue);
    EXPECT_EQ(PdfWords(pdf).size(), 2u);
    EXPECT_EQ(test::EmbeddedFonts(pdf), std::vector<std::string> {"LiberationMono"});
    EXPECT_EQ(TPdfQueue::JobAttribute(jobs + 1, "job-name"), Job);
    EXPECT_EQ(TPdfQueue::JobAttribute(jobs + 1, "copies"), "1");
}

TEST_F(CliPrintTest, PrinterPagesAndCopiesFromTheCommandLine)
{
    const int jobs = TPdfQueue::JobCount();
    const TRun run
        = Cli({"print", "OLLE", Fid, "--printer", TPdfQueue::Name, "--pages", "2-2", "--copies", "3"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::string pdf = Queue->TakeOutput(jobs + 1, "range.pdf", TPdfQueue::Name);
    EXPECT_EQ(PdfWords(pdf).size(), 1u);
    EXPECT_EQ(TPdfQueue::JobAttribute(jobs + 1, "copies"), "3");
}

// With a job profile: its default printer is preselected over the user's, and its tray, offset and
// OCR line apply.
TEST_F(CliPrintTest, JobProfileChoosesPrinterTrayAndOcrLine)
{
    WriteValues(ProfileKey, {{"DefaultPrinterName", TPdfQueue::Name}});
    WriteValues(ProfileKey + "\\" + TPdfQueue::Name,
        {{"UseOCRFont", "TRUE"}, {"LeftOffset", "10"}, {"TopOffset", "0"}, {"PaperSource", "4"},
            {"Oriantation", "0"}});
    const int jobs = TPdfQueue::JobCount();
    const TRun run = Cli({"print", "OLLE", Fid});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::string pdf = Queue->TakeOutput(jobs + 1, "profile.pdf", TPdfQueue::Name);
    EXPECT_EQ(TPdfQueue::JobAttribute(jobs + 1, "InputSlot"), "Manual");
    const std::vector<TPdfPage> pages = PdfWords(pdf);
    ASSERT_EQ(pages.size(), 2u);
    // 10 mm at 600 dpi is 240 pixels; nothing of the page starts left of it.
    for (const auto &word : pages[0].Words)
        EXPECT_GE(word.XMin, 18 + 240 * 72.0 / 600 - 0.5) << word.Text;
    // The OCR face on each page's last row, and only there.
    std::map<int, int> lowestMono;
    std::map<int, int> highestOcr;
    for (const test::TPdfText &text : PdfTexts(pdf)) {
        if (text.Font == "OCRB")
            highestOcr[text.Page]
                = highestOcr.contains(text.Page) ? std::min(highestOcr[text.Page], text.Top) : text.Top;
        else
            lowestMono[text.Page] = std::max(lowestMono[text.Page], text.Top);
    }
    ASSERT_EQ(highestOcr.size(), 2u) << "an OCR line on both pages";
    for (const auto &[page, top] : highestOcr)
        EXPECT_GE(top, lowestMono[page]) << "page " << page << ": an OCR row above another row";
}

// On a terminal the pages count up in place on stderr; `script` gives the command one.
TEST_F(CliPrintTest, ATerminalSeesThePagesCountUp)
{
    const int jobs = TPdfQueue::JobCount();
    const TRun run = RunProgram(Folder,
        {"script", "-qec", "exec '" LUMORA_CLI_EXECUTABLE "' print OLLE " + Fid, "/dev/null"},
        {"LUMORA_CONFIG=" + Config});
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("\rPage 1 of 2\rPage 2 of 2\r\n"), std::string::npos) << run.Out;
    EXPECT_EQ(PdfWords(Queue->TakeOutput(jobs + 1, "terminal.pdf", TrayQueue)).size(), 2u);
}

TEST_F(CliPrintTest, ErrorsAreTheMessageAloneAndSendNothing)
{
    struct TCase
    {
        const char *Fault;
        std::vector<std::string> Args;
        std::string Message;
    };
    const TCase cases[] = {
        {"a printer that is not installed", {"print", "OLLE", Fid, "--printer", "Nowhere"},
            "Printer Nowhere is not installed"},
        {"pages beyond the document", {"print", "OLLE", Fid, "--pages", "2-3"},
            "Pages 2-3 are outside document " + Fid + ", which has pages 1 to 2"},
        {"a document not in the queue", {"print", "OLLE", "999999"},
            "Document 999999 is not in the queue of OLLE"},
    };
    const int jobs = TPdfQueue::JobCount();
    for (const TCase &c : cases) {
        const TRun run = Cli(c.Args);
        EXPECT_EQ(run.ExitCode, 1) << c.Fault;
        EXPECT_EQ(run.Err, c.Message + "\n") << c.Fault;
        EXPECT_EQ(run.Out, "") << c.Fault;
    }
    EXPECT_EQ(TPdfQueue::JobCount(), jobs);
}

} // namespace
} // namespace lumora
