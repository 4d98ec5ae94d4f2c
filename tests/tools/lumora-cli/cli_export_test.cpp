// lumora-cli export end to end: the executable against odbcserver on a SQLite archive, each format
// read back (the spool file byte for byte, the text under the locale's separators, the PDF through
// poppler), the proposed file name, standard output, and archive values that try to leave the folder.
#include "platform/core/CodePage.h"
#include "platform/core/StrUtils.h"
#include "tests/client/model/ModelTestSupport.h"
#include "tests/tools/lumora-cli/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace lumora {
namespace {

namespace fs = std::filesystem;

using test::ReadWholeFile;
using test::RunProgram;
using test::TArchiveServer;
using test::TDocument;
using test::TModelTempDir;
using test::TRun;

// The invoice every test exports: two pages, Swedish letters, the euro sign and a number with a
// thousands separator. Created 2024-01-15 09:30:15.
const std::vector<test::TLine> FirstPage
    = {{"1", "Kund 17 Räksmörgås AB"}, {"0", "Summa     1.234,56 €"}, {" ", "ÅÄÖ åäö é"}};
// Each line pairs a control with its text; the skip "1" heading SecondPage is what marks page 2 in
// the flat bytes that SpoolBytes builds.
const std::vector<test::TLine> SecondPage = {{"1", "Sida 2"}};

class CliExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The archive document has two pages and a job text that the PDF carries as its title.
        Server.Add(TDocument {.User = "JOHN", .Fid = "F1", .Pages = 2, .JobText = "Faktura åäö"});
        Server.AddPage("JOHN", "F1", 1, FirstPage);
        Server.AddPage("JOHN", "F1", 2, SecondPage);
        // Work is an empty folder inside Dir, so exported files can be listed apart from the
        // out.txt and err.txt that RunProgram writes to Dir itself.
        fs::create_directory(Work);
    }

    // lumora-cli with its arguments, run in `folder` (the work folder unless given) under `locale`.
    TRun Cli(const std::vector<std::string> &args, const std::string &locale = "sv_SE.UTF-8",
        const std::string &folder = {})
    {
        // The shell changes into the folder and exec replaces the shell with the CLI, so the exit
        // code, stdout and stderr are the CLI's own; each argument is passed in single quotes.
        std::string command
            = "cd '" + (folder.empty() ? Work : folder) + "' && exec '" LUMORA_CLI_EXECUTABLE "'";
        for (const std::string &arg : args)
            command += " '" + arg + "'";
        // LUMORA_CONFIG points the CLI at the test archive server, and LC_ALL and LANG both carry
        // the locale so the text format takes its separators from it.
        return RunProgram(Dir.File(""), {"sh", "-c", command},
            {"LUMORA_CONFIG=" + Server.ClientConfig(), "LC_ALL=" + locale, "LANG=" + locale});
    }

    std::string Tool(const std::vector<std::string> &args)
    {
        // Runs a helper tool with the inherited environment; a non-zero exit fails the test, but
        // its stdout is still returned.
        const TRun run = RunProgram(Dir.File(""), args);
        EXPECT_EQ(run.ExitCode, 0) << args[0] << ": " << run.Err;
        return run.Out;
    }
    std::string PdfPageText(const std::string &pdf, int page)
    {
        const std::string number = std::to_string(page);
        // -f and -l name the same page so only that page's text comes back, written to stdout by
        // the final "-".
        return Tool({"pdftotext", "-enc", "UTF-8", "-raw", "-f", number, "-l", number, pdf, "-"});
    }
    std::vector<std::string> WorkFiles() const
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(Work))
            names.push_back(entry.path().filename().string());
        // Sorted so that comparisons do not depend on directory order.
        std::sort(names.begin(), names.end());
        return names;
    }

    TArchiveServer Server;
    TModelTempDir Dir;
    // Work is declared after Dir because it is initialised from it, and members are initialised in
    // declaration order.
    const std::string Work = Dir.File("work");
};

// The spool file as the archive holds the lines: control, text, CR LF, in the archive's code page.
std::string SpoolBytes(const std::vector<std::vector<test::TLine>> &pages)
{
    std::string bytes;
    for (const auto &page : pages) {
        for (const auto &[control, text] : page)
            bytes += Utf8ToCodePage(control + text) + "\r\n";
    }
    return bytes;
}

TEST_F(CliExportTest, EachFormatHoldsTheDocument)
{
    const TRun spool = Cli({"export", "JOHN", "F1", "--format", "spool", "-o", "faktura.spl"});
    ASSERT_EQ(spool.ExitCode, 0) << spool.Err;
    EXPECT_EQ(spool.Out, "") << "a named file needs no name printed";
    EXPECT_EQ(spool.Err, "") << "no progress when stderr is no terminal";
    EXPECT_EQ(ReadWholeFile(Work + "/faktura.spl"), SpoolBytes({FirstPage, SecondPage}));

    // The text in the user's locale: numbers without thousands separators and with the locale's
    // decimal separator, one blank further right for each separator removed.
    struct TCase
    {
        const char *Locale;
        const char *Sum;
    } const cases[] = {
        {"sv_SE.UTF-8", "Summa      1234,56 €"},
        {"C", "Summa      1234.56 €"},
    };
    for (const TCase &c : cases) {
        const TRun text = Cli({"export", "JOHN", "F1", "--format", "text", "-o", "faktura.txt"}, c.Locale);
        ASSERT_EQ(text.ExitCode, 0) << c.Locale << ": " << text.Err;
        // The blank line after the first row sits where the Summa row has the "0" control; "Summa
        // 1.234,56 €" has 5 blanks, and dropping its one separator makes 6.
        EXPECT_EQ(ReadWholeFile(Work + "/faktura.txt"),
            Utf8ToCodePage(
                "Kund 17 Räksmörgås AB\r\n\r\n" + std::string(c.Sum) + "\r\nÅÄÖ åäö é\r\nSida 2\r\n"))
            << c.Locale;
    }

    const TRun pdf = Cli({"export", "JOHN", "F1", "--format", "pdf", "-o", "faktura.pdf"});
    ASSERT_EQ(pdf.ExitCode, 0) << pdf.Err;
    const std::string first = PdfPageText(Work + "/faktura.pdf", 1);
    EXPECT_NE(first.find("Kund 17 Räksmörgås AB"), std::string::npos) << first;
    // Unlike the text format, the PDF keeps the archive's number as it is, thousands separator
    // included.
    EXPECT_NE(first.find("Summa 1.234,56 €"), std::string::npos) << first;
    EXPECT_NE(first.find("ÅÄÖ åäö é"), std::string::npos) << first;
    EXPECT_EQ(Trim(PdfPageText(Work + "/faktura.pdf", 2)), "Sida 2");
    // pdfinfo shows the job text as the document title.
    EXPECT_NE(
        Tool({"pdfinfo", Work + "/faktura.pdf"}).find("Title:           Faktura åäö"), std::string::npos);
}

TEST_F(CliExportTest, WithoutAFileTheProposedNameInTheCurrentFolderIsWrittenAndPrinted)
{
    struct TCase
    {
        const char *Format;
        const char *Name;
    } const cases[] = {
        {"spool", "QPRINT-20240115-093015-F1.spl"},
        {"text", "QPRINT-20240115-093015-F1.txt"},
        {"pdf", "QPRINT-20240115-093015-F1.pdf"},
    };
    for (const TCase &c : cases) {
        const TRun run = Cli({"export", "JOHN", "F1", "--format", c.Format});
        ASSERT_EQ(run.ExitCode, 0) << c.Format << ": " << run.Err;
        // The name joins the spool file name, the creation date and time and the FID with hyphens
        // and adds the format's extension; only that name is printed.
        EXPECT_EQ(run.Out, std::string(c.Name) + "\n");
        EXPECT_TRUE(fs::is_regular_file(Work + "/" + c.Name)) << c.Name;
    }
    EXPECT_EQ(ReadWholeFile(Work + "/QPRINT-20240115-093015-F1.spl"), SpoolBytes({FirstPage, SecondPage}));
    // The three formats give three distinct files in one folder because their extensions differ.
    EXPECT_EQ(WorkFiles().size(), 3u);
}

// The spool file name and the FID come from the archive: whatever they hold, the file lands in the
// current folder under one plain name.
TEST_F(CliExportTest, ArchiveValuesWithPathsStayInTheCurrentFolder)
{
    Server.Add(TDocument {.User = "JOHN", .Fid = "../../x", .Date = 20240116, .Pages = 1});
    Server.AddPage("JOHN", "../../x", 1, SecondPage);
    // FNAME holds the spool file name that starts the proposed name, so both parts of it now carry
    // path separators.
    Server.Execute("UPDATE CATALOG SET FNAME = '../../evil' WHERE FID = '../../x'");
    const std::string below = Work + "/a/b";
    fs::create_directories(below);
    const TRun run = Cli({"export", "JOHN", "../../x", "--format", "spool"}, "sv_SE.UTF-8", below);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    // '../../evil' becomes '_.._.._evil' and '../../x' becomes '.._.._x': no slash is left, so the
    // name is one entry in the current folder.
    const std::string name = "_.._.._evil-20240116-093015-.._.._x.spl";
    EXPECT_EQ(run.Out, name + "\n");
    EXPECT_EQ(ReadWholeFile(below + "/" + name), SpoolBytes({SecondPage}));
    std::vector<std::string> everything;
    // Walking all of Dir shows nothing was written outside work/a/b apart from RunProgram's own
    // output files.
    for (const auto &entry : fs::recursive_directory_iterator(Dir.File("")))
        everything.push_back(fs::relative(entry.path(), Dir.File("")).string());
    std::sort(everything.begin(), everything.end());
    const std::vector<std::string> expected {
        "err.txt", "out.txt", "work", "work/a", "work/a/b", "work/a/b/" + name};
    EXPECT_EQ(everything, expected);
}

TEST_F(CliExportTest, DashWritesToStandardOutput)
{
    const TRun spool = Cli({"export", "JOHN", "F1", "--format", "spool", "-o", "-"});
    ASSERT_EQ(spool.ExitCode, 0) << spool.Err;
    // Spool bytes on stdout are compared whole; the PDF is saved to a file in Dir only so that
    // pdftotext can read it.
    EXPECT_EQ(spool.Out, SpoolBytes({FirstPage, SecondPage}));

    const TRun pdf = Cli({"export", "JOHN", "F1", "--format", "pdf", "-o", "-"});
    ASSERT_EQ(pdf.ExitCode, 0) << pdf.Err;
    const std::string piped = Dir.File("piped.pdf");
    std::ofstream(piped, std::ios::binary) << pdf.Out;
    EXPECT_NE(PdfPageText(piped, 1).find("Summa 1.234,56 €"), std::string::npos);
    EXPECT_TRUE(WorkFiles().empty()) << "nothing is written to a file";
}

// On a terminal the pages count up in place on stderr; `script` gives the command one.
TEST_F(CliExportTest, ATerminalSeesThePagesCountUp)
{
    const std::string command = "cd '" + Work
        + "' && exec '" LUMORA_CLI_EXECUTABLE "' export JOHN F1 --format spool -o faktura.spl";
    // script -qec runs the command on a pseudo-terminal and copies what the terminal shows to its
    // own stdout, so the progress lands in run.Out, not run.Err.
    const TRun run = RunProgram(Dir.File(""), {"script", "-qec", command, "/dev/null"},
        {"LUMORA_CONFIG=" + Server.ClientConfig(), "LC_ALL=sv_SE.UTF-8"});
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    // Each count starts with CR so the next one overwrites it in place, and a final CR LF ends the
    // line.
    EXPECT_NE(run.Out.find("\rPage 1 of 2\rPage 2 of 2\r\n"), std::string::npos) << run.Out;
    EXPECT_EQ(ReadWholeFile(Work + "/faktura.spl"), SpoolBytes({FirstPage, SecondPage}));
}

TEST_F(CliExportTest, FailuresPrintTheMessageAloneExitOneAndWriteNothing)
{
    // old.pdf exists before the failures so the test can show that a failing export naming it
    // leaves it untouched.
    std::ofstream(Work + "/old.pdf") << "the previous file";
    struct TCase
    {
        const char *Fault;
        std::vector<std::string> Args;
        std::string Message;
    } const cases[] = {
        {"an FID that is not in the queue", {"export", "JOHN", "F9", "--format", "pdf"},
            "Document F9 is not in the queue of JOHN"},
        {"another user's queue", {"export", "ANNA", "F1", "--format", "pdf", "-o", "old.pdf"},
            "Document F1 is not in the queue of ANNA"},
        {"a format that does not exist", {"export", "JOHN", "F1", "--format", "doc"},
            "--format: 'doc' is not spool, text or pdf"},
        {"a folder that does not exist", {"export", "JOHN", "F1", "--format", "pdf", "-o", "missing/f.pdf"},
            "Cannot create file \"missing/f.pdf\". No such file or directory"},
    };
    for (const TCase &c : cases) {
        const TRun run = Cli(c.Args);
        EXPECT_EQ(run.ExitCode, 1) << c.Fault;
        EXPECT_EQ(run.Out, "") << c.Fault;
        EXPECT_EQ(run.Err, c.Message + "\n") << c.Fault;
    }
    // After all four failures the folder still holds only old.pdf, with its first content.
    EXPECT_EQ(WorkFiles(), std::vector<std::string> {"old.pdf"});
    EXPECT_EQ(ReadWholeFile(Work + "/old.pdf"), "the previous file");
}

} // namespace
} // namespace lumora
