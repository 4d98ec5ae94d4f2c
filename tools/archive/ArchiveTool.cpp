// Option parsing, value checks and the three commands of lumora-archive.
#include "tools/archive/ArchiveTool.h"

#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/StrUtils.h"
#include "tools/archive/ArchiveSchema.h"
#include "tools/archive/ArchiveWriter.h"
#include "tools/archive/OdbcDatabase.h"
#include "tools/archive/ProfileName.h"
#include "tools/archive/ReportGenerator.h"
#include "tools/archive/SpoolReader.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <system_error>

namespace lumora {

namespace {

// Written to err after a usage error or an empty command line, and to out for help.
constexpr std::string_view Usage = R"(usage:
  lumora-archive create DB
      make an empty archive in the SQLite file DB (nothing happens when it is one already)
  lumora-archive add DB --user PROFILE --job TEXT --name SPOOLNAME --form FORM --lines N --width N
                 [--cpi X] [--lpi X] [--date yyyymmdd] [--time hhmmss] [--jobname NAME] [--type TYPE]
                 [--viewed] FILE.spl
      store a spool file (Windows-1252, carriage control in column 1) and print its FID;
      CPI and LPI default to 10 and 6, date and time to now, the file type to SPLF
  lumora-archive generate DB --users N --docs N --pages N [--seed S]
      add synthetic documents: --users users (DEMO, ANNA, QSECOFR, USER004 ...), each with
      --docs documents of --pages pages; the same seed gives the same documents (default 1)
In place of DB, each command takes --odbc CONNECTION-STRING to build the archive in any ODBC data
source through unixODBC, e.g. --odbc "DRIVER={PostgreSQL Unicode};Servername=db;Database=lumora;"
)";

// "--name value" options, "--flag" switches and positional arguments of one command.
class CommandLine
{
public:
    // Any argument that starts with "--" must be a known option or flag; anything else is
    // positional. A value option takes the next argument whatever it looks like, so "--user --job"
    // gives --user the value "--job". A repeated flag is accepted silently, while a repeated value
    // option throws.
    CommandLine(const std::vector<std::string> &args, std::initializer_list<std::string_view> valueOptions,
        std::initializer_list<std::string_view> flags = {})
    {
        const std::set<std::string_view> takesValue(valueOptions);
        const std::set<std::string_view> isFlag(flags);
        // args[0] is the command itself.
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string &arg = args[i];
            if (!arg.starts_with("--")) {
                FPositional.push_back(arg);
            } else if (takesValue.contains(arg)) {
                if (i + 1 == args.size())
                    throw EUsageError("option " + arg + " needs a value");
                // The index moves past the value before the duplicate check, and emplace keeps the
                // first value and reports false when the option is already there.
                if (!FValues.emplace(arg, args[++i]).second)
                    throw EUsageError("option " + arg + " is given twice");
            } else if (isFlag.contains(arg)) {
                FFlags.insert(arg);
            } else {
                throw EUsageError("unknown option '" + arg + "' for " + args[0]);
            }
        }
    }

    const std::vector<std::string> &Positional() const { return FPositional; }
    bool Flag(std::string_view option) const { return FFlags.contains(option); }

    // The transparent std::less<> comparator lets a string_view find a std::string key without
    // building a string.
    std::optional<std::string> Value(std::string_view option) const
    {
        const auto found = FValues.find(option);
        if (found == FValues.end())
            return std::nullopt;
        return found->second;
    }

    std::string Required(std::string_view option) const
    {
        auto value = Value(option);
        if (!value)
            throw EUsageError("missing option " + std::string(option));
        return *value;
    }

private:
    std::map<std::string, std::string, std::less<>> FValues;
    std::set<std::string, std::less<>> FFlags;
    std::vector<std::string> FPositional;
};

// 24 bytes hold the 20 digits of the largest 64-bit value, so to_chars always succeeds here.
std::string Decimal(std::uint64_t value)
{
    char buffer[24];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Empty text is not all digits, so an empty option value fails every number check.
bool AllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Plain decimal digits only: no sign, blanks or hexadecimal, which a number option never needs.
std::uint64_t ParseWhole(std::string_view option, std::string_view text, std::uint64_t min, std::uint64_t max)
{
    std::uint64_t value = 0;
    const char *end = text.data() + text.size();
    // AllDigits rejects signs and blanks such as "+5", " 5" or "-1". The range check then holds
    // the value between min and max, and the message names both bounds.
    if (!AllDigits(text) || std::from_chars(text.data(), end, value).ptr != end || value < min || value > max)
        throw EConvertError(std::string(option) + ": '" + std::string(text) + "' is not a whole number from "
            + Decimal(min) + " to " + Decimal(max));
    return value;
}

// Every caller passes a positive min and an int max, and the parsed value is no larger than max,
// so casting back to int keeps it.
int ParseCount(std::string_view option, std::string_view text, int min, int max)
{
    return static_cast<int>(
        ParseWhole(option, text, static_cast<std::uint64_t>(min), static_cast<std::uint64_t>(max)));
}

// The eight digits split as year, month and day: 12345678 gives year 1234, month 56 and day 78,
// and IsValidDate decides whether they form a date.
int ParseDate(std::string_view text)
{
    int value = 0;
    if (text.size() != 8 || !AllDigits(text) || !TryStrToInt(text, value)
        || !IsValidDate(value / 10000, value / 100 % 100, value % 100))
        throw EConvertError("--date: '" + std::string(text) + "' is not a date yyyymmdd");
    return value;
}

int ParseTime(std::string_view text)
{
    int value = 0;
    // The hour, minute and second are checked separately: "235959" passes, while "240000" fails on
    // the hour and "126000" fails on the minutes.
    if (text.size() != 6 || !AllDigits(text) || !TryStrToInt(text, value) || value / 10000 > 23
        || value / 100 % 100 > 59 || value % 100 > 59)
        throw EConvertError("--time: '" + std::string(text) + "' is not a time hhmmss");
    return value;
}

// Characters or lines per inch as the iSeries writes them: "15", "12,5" or "7.5".
std::string CheckPitch(std::string_view option, std::string_view text)
{
    // The first comma or point splits the whole part from the fraction. For "12,5" that gives "12"
    // and "5". For "15" there is no separator, so the fraction counts as "0". ",5" and "12," fail
    // because one side is empty, "0,0" fails the non-zero test, and more than five characters fail
    // the length test. The text is returned unchanged, comma included.
    const std::size_t separator = text.find_first_of(",.");
    const std::string_view whole = text.substr(0, separator);
    const std::string_view fraction = separator == std::string_view::npos ? "0" : text.substr(separator + 1);
    const bool nonZero = text.find_first_of("123456789") != std::string_view::npos;
    if (text.size() > 5 || !AllDigits(whole) || !AllDigits(fraction) || !nonZero)
        throw EConvertError(
            std::string(option) + ": '" + std::string(text) + "' is not a number such as 15 or 12,5");
    return std::string(text);
}

// Catalog texts must survive the trip to the client, which reads them in Windows-1252.
std::string CheckText(std::string_view option, std::string_view utf8, std::size_t maxLength)
{
    // A character with no Windows-1252 form does not come back from the round trip as it went in,
    // which is how such text is detected.
    const std::string bytes = Utf8ToCodePage(utf8);
    if (CodePageToUtf8(bytes) != utf8)
        throw EConvertError(std::string(option) + ": the text has characters outside Windows-1252");
    for (char c : bytes) {
        // Bytes below 0x20 and 0x7f are rejected. Windows-1252 uses one byte per character, so the
        // byte count below is the character count.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw EConvertError(std::string(option) + ": the text holds a control character");
    }
    if (bytes.size() > maxLength)
        throw EConvertError(std::string(option) + ": the text is longer than "
            + IntToStr(static_cast<std::int64_t>(maxLength)) + " characters");
    return std::string(utf8);
}

// Uses local time: tm_year counts from 1900 and tm_mon from 0, so the results have the same
// yyyymmdd and hhmmss shape that ParseDate and ParseTime accept.
void CurrentDateAndTime(int &date, int &time)
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    date = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    time = local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec;
}

// Fixed notation with two decimals, so 1.234 seconds prints as "1.23".
std::string FixedTwo(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

// The archive is the file named first, or the ODBC data source of --odbc; `arguments` is how many
// positional arguments the command takes besides an archive file.
class ArchiveTarget
{
public:
    // With arguments = 1, as for add, a file archive needs two positionals (archive and spool
    // file) and --odbc needs one. --odbc with two positionals gets the "not both" message; any
    // other count gets wrongCount.
    ArchiveTarget(const CommandLine &line, std::size_t arguments, std::string_view wrongCount)
        : FConnectionString(line.Value("--odbc"))
    {
        const std::size_t given = line.Positional().size();
        if (FConnectionString && given == arguments + 1)
            throw EUsageError("give the archive either as a file or with --odbc, not both");
        if (given != arguments + (FConnectionString ? 0 : 1))
            throw EUsageError(std::string(wrongCount));
        if (!FConnectionString)
            FPath = line.Positional()[0];
    }

    // The positional arguments after the archive file.
    std::size_t FirstArgument() const { return FConnectionString ? 0 : 1; }

    // A path goes to the SQLite form of CreateArchive. A connection string opens an ODBC database,
    // and its Name is used in the message.
    void Create(std::ostream &out) const
    {
        if (!FConnectionString) {
            CreateArchive(FPath);
            out << "Archive " << FPath << " is ready\n";
            return;
        }
        OdbcDatabase db(*FConnectionString);
        CreateArchive(db);
        out << "Archive " << db.Name() << " is ready\n";
    }

    // The existing archive, opened for writing.
    std::unique_ptr<ArchiveDatabase> Open() const
    {
        // OpenArchive already checks the file, so only the ODBC branch runs CheckArchive here.
        if (!FConnectionString)
            return OpenArchive(FPath);
        auto db = std::make_unique<OdbcDatabase>(*FConnectionString);
        CheckArchive(*db);
        return db;
    }

private:
    std::optional<std::string> FConnectionString;
    std::string FPath;
};

int CreateCommand(const std::vector<std::string> &args, std::ostream &out)
{
    const CommandLine line(args, {"--odbc"});
    const ArchiveTarget archive(line, 0, "create needs exactly one archive file");
    archive.Create(out);
    return 0;
}

// Date and time are set to now first and then replaced one at a time, so --date alone keeps the
// current time of day. The user goes through RowTableName, as EnsureRowTable requires of a row
// table name.
DocumentInfo DocumentOptions(const CommandLine &line)
{
    DocumentInfo info;
    info.User = RowTableName(line.Required("--user"));
    info.JobText = CheckText("--job", line.Required("--job"), MaxJobTextLength);
    info.SpoolName = CheckText("--name", line.Required("--name"), MaxObjectNameLength);
    info.FormType = CheckText("--form", line.Required("--form"), MaxObjectNameLength);
    // At most 255 lines per page; the width limit is the widest row text the row table holds.
    info.Lines = ParseCount("--lines", line.Required("--lines"), 1, 255);
    info.Width = ParseCount("--width", line.Required("--width"), 1, static_cast<int>(MaxRowTextLength));
    if (auto cpi = line.Value("--cpi"))
        info.Cpi = CheckPitch("--cpi", *cpi);
    if (auto lpi = line.Value("--lpi"))
        info.Lpi = CheckPitch("--lpi", *lpi);
    if (auto jobName = line.Value("--jobname"))
        info.JobName = CheckText("--jobname", *jobName, MaxJobNameLength);
    if (auto type = line.Value("--type"))
        info.FileType = CheckText("--type", *type, MaxObjectNameLength);
    if (line.Flag("--viewed"))
        info.Status = "V";
    CurrentDateAndTime(info.Date, info.Time);
    if (auto date = line.Value("--date"))
        info.Date = ParseDate(*date);
    if (auto time = line.Value("--time"))
        info.Time = ParseTime(*time);
    return info;
}

int AddCommand(const std::vector<std::string> &args, std::ostream &out)
{
    const CommandLine line(args,
        {"--user", "--job", "--name", "--form", "--lines", "--width", "--cpi", "--lpi", "--date", "--time",
            "--jobname", "--type", "--odbc"},
        {"--viewed"});
    const ArchiveTarget target(line, 1, "add needs the archive and one spool file");
    const std::string &spoolPath = line.Positional()[target.FirstArgument()];
    // Every option is checked before anything is opened, so a mistake never leaves half a document.
    const DocumentInfo info = DocumentOptions(line);

    // A directory is reported with EISDIR before the stream is opened. errno is copied right after
    // a failed open because later calls may change it.
    std::error_code error;
    if (std::filesystem::is_directory(spoolPath, error))
        throw EInOutError("Cannot read spool file " + spoolPath + ": it is a directory", EISDIR);
    std::ifstream spool(spoolPath, std::ios::binary);
    if (!spool) {
        const int code = errno;
        throw EInOutError(
            "Cannot open spool file " + spoolPath + ": " + std::generic_category().message(code), code);
    }

    // The archive is opened only after all options and the spool file have passed their checks.
    const auto archive = target.Open();
    // The writer prepares its statements before the transaction begins. Destruction runs in
    // reverse order, so the transaction rolls back while the writer and the archive still exist.
    // If Add throws, the FID counter's advance and every inserted row are undone with it.
    ArchiveWriter writer(*archive);
    ArchiveTransaction transaction(*archive);
    SpoolReader reader(spool, spoolPath);
    const StoredDocument stored = writer.Add(info, reader);
    transaction.Commit();
    // The FID is printed only once the commit has succeeded.
    out << stored.Fid << "\n";
    return 0;
}

int GenerateCommand(const std::vector<std::string> &args, std::ostream &out)
{
    const CommandLine line(args, {"--users", "--docs", "--pages", "--seed", "--odbc"});
    const ArchiveTarget target(line, 0, "generate needs exactly one archive file");
    GenerateOptions options;
    options.Users = ParseCount("--users", line.Required("--users"), 1, 99999);
    options.DocumentsPerUser = ParseCount("--docs", line.Required("--docs"), 1, 1'000'000);
    // The page limit comes from SpoolReader, so generated documents stay within what a spool file
    // may hold.
    options.PagesPerDocument = ParseCount("--pages", line.Required("--pages"), 1, SpoolReader::MaxPages);
    if (auto seed = line.Value("--seed"))
        options.Seed = ParseWhole("--seed", *seed, 0, UINT64_MAX);

    const auto archive = target.Open();
    const auto started = std::chrono::steady_clock::now();
    const GenerateSummary summary = GenerateDocuments(*archive, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Seconds are clamped to one microsecond so that an instant run never divides by zero; the
    // rate is cut to a whole number.
    const auto rowsPerSecond
        = static_cast<std::int64_t>(static_cast<double>(summary.Rows) / std::max(seconds, 1e-6));
    out << "Generated " << IntToStr(summary.Users) << " users, " << IntToStr(summary.Documents)
        << " documents, " << IntToStr(summary.Pages) << " pages, " << IntToStr(summary.Rows) << " rows in "
        << FixedTwo(seconds) << " s (" << IntToStr(rowsPerSecond) << " rows/s)\n";
    return 0;
}

} // namespace

int RunArchiveTool(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    if (args.empty()) {
        err << Usage;
        return 1;
    }
    const std::string &command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        out << Usage;
        return 0;
    }
    // EUsageError is caught before the Exception handler so that usage errors still print the
    // usage text; reversing the handlers would hide it. An unknown command is thrown as
    // EUsageError for the same reason.
    try {
        if (command == "create")
            return CreateCommand(args, out);
        if (command == "add")
            return AddCommand(args, out);
        if (command == "generate")
            return GenerateCommand(args, out);
        throw EUsageError("unknown command '" + command + "'");
    } catch (const EUsageError &e) {
        err << "lumora-archive: " << e.Message() << "\n" << Usage;
    } catch (const Exception &e) {
        err << "lumora-archive: " << e.Message() << "\n";
    } catch (const std::exception &e) {
        err << "lumora-archive: " << e.what() << "\n";
    }
    return 1;
}

} // namespace lumora
