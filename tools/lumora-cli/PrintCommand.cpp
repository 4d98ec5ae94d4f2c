// lumora-cli print: a document through PrintDocument on a CUPS printer.
#include "tools/lumora-cli/PrintCommand.h"

#include "client/settings/JobProfile.h"
#include "client/settings/LumoraStore.h"
#include "client/settings/PrintDocument.h"
#include "client/settings/UserParameters.h"
#include "common/persistence/csPropertySaver.h"
#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"
#include "platform/print/Printer.h"
#include "tools/lumora-cli/QueueSession.h"
#include "tools/lumora-cli/TerminalProgress.h"

#include <QGuiApplication>

#include <charconv>
#include <cstdio>
#include <memory>

namespace lumora {

namespace {

const char *const PrintUsage
    = "usage: lumora-cli print USER FID [--printer NAME] [--pages FIRST-LAST] [--copies N]";

// No printer takes more copies of one job than this in one go.
constexpr int MaxCopies = 999;

// Digits only, from 1 to `max`: a sign, blanks or a hexadecimal prefix are no count a user means.
bool ParseCount(std::string_view text, int max, int &value)
{
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos
        && error == std::errc() && stop == end && value >= 1 && value <= max;
}

// Qt's notes about the desktop it starts on (no runtime folder, no screen) are no concern of a
// command whose stderr carries its error message alone.
void QuietQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Pages are drawn with the desktop's fonts, which need a GUI application; a command line has no
// screen, so it runs on the offscreen platform.
class TGuiApplicationScope
{
public:
    TGuiApplicationScope()
        : FPreviousHandler(qInstallMessageHandler(QuietQtMessages))
    {
        if (QCoreApplication::instance())
            return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "lumora-cli";
        static char *argv[] = {name, nullptr};
        FApplication = std::make_unique<QGuiApplication>(argc, argv);
    }
    ~TGuiApplicationScope()
    {
        FApplication.reset();
        qInstallMessageHandler(FPreviousHandler);
    }
    TGuiApplicationScope(const TGuiApplicationScope &) = delete;
    TGuiApplicationScope &operator=(const TGuiApplicationScope &) = delete;

private:
    QtMessageHandler FPreviousHandler;
    std::unique_ptr<QGuiApplication> FApplication;
};

// The number of copies is a setting of the printer object; it goes back when the command ends.
class TCopiesScope
{
public:
    TCopiesScope(TPrinter &printer, int copies)
        : FPrinter(printer)
        , FSaved(printer.Copies())
    {
        FPrinter.SetCopies(copies);
    }
    ~TCopiesScope() { FPrinter.SetCopies(FSaved); }
    TCopiesScope(const TCopiesScope &) = delete;
    TCopiesScope &operator=(const TCopiesScope &) = delete;

private:
    TPrinter &FPrinter;
    int FSaved;
};

// The printer the queue window's print dialog starts on: the job profile's default printer when the
// profile is not empty, else the one the user last printed on; a name that is not installed gives way
// to the system's default.
std::string PreselectedPrinter(TPrintFile &document, const TQueueSession &session, TcsPropertySaver &saver,
    const TUserParameters &parameters, TPrinter &printer)
{
    TJobProfile profile;
    profile.SetSaver(&saver);
    const auto text = [&session](const std::string &bytes) {
        return QString::fromStdString(session.Text(bytes));
    };
    profile.OpenProfile(text(document.JobText()), text(document.SpoolFileName()), text(document.FormType()));
    const std::string name = (profile.IsEmpty() ? parameters.PrinterName() : profile.DefaultPrinterName())
                                 .trimmed()
                                 .toStdString();
    return printer.IndexOf(name) >= 0 ? name : printer.DefaultPrinterName();
}

} // namespace

TPrintOptions ParsePrintOptions(const std::vector<std::string> &args)
{
    const TQueueArgs parsed(args, {"--printer", "--pages", "--copies"}, {}, 2, PrintUsage);
    TPrintOptions options;
    options.User = ProfileArgument(parsed.Positional(0));
    options.FID = parsed.Positional(1);
    if (const std::string *printer = parsed.Value("--printer")) {
        if (Trim(*printer).empty())
            throw Exception("--printer: the printer name is empty");
        options.Printer = Trim(*printer);
    }
    if (const std::string *pages = parsed.Value("--pages")) {
        const std::size_t dash = pages->find('-');
        if (dash == std::string::npos || !ParseCount(pages->substr(0, dash), MaxPageCount, options.FirstPage)
            || !ParseCount(pages->substr(dash + 1), MaxPageCount, options.LastPage)
            || options.FirstPage > options.LastPage)
            throw EConvertError("--pages: '" + *pages + "' is not FIRST-LAST");
    }
    if (const std::string *copies = parsed.Value("--copies"))
        if (!ParseCount(*copies, MaxCopies, options.Copies))
            throw EConvertError(
                "--copies: '" + *copies + "' is not a number from 1 to " + IntToStr(MaxCopies));
    return options;
}

void RunPrint(const TPrintOptions &options, std::ostream &, std::ostream &err)
{
    const TGuiApplicationScope application;
    TQueueSession session(err);
    session.LoadQueue(options.User, {});
    TPrintFile &document = session.Document(options.FID);
    int firstPage = 1;
    int lastPage = document.PageCount();
    if (options.FirstPage > 0) {
        if (options.LastPage > document.PageCount())
            throw Exception("Pages " + IntToStr(options.FirstPage) + "-" + IntToStr(options.LastPage)
                + " are outside document " + options.FID
                + (document.PageCount() > 0 ? ", which has pages 1 to " + IntToStr(document.PageCount())
                                            : ", which has no pages"));
        firstPage = options.FirstPage;
        lastPage = options.LastPage;
    }

    // The queue window's settings: the user's print font and the job profiles.
    QObject owner;
    owner.setObjectName(QStringLiteral("PrintFilesForm"));
    auto *saver = new TcsPropertySaver(&owner);
    UseLumoraStore(*saver);
    TPrinter &printer = Printer();
    printer.Refresh();
    TUserParameters parameters(printer, FixedPitchFontFaces);
    saver->LoadObject(parameters, "UserProperties");

    std::string printerName = options.Printer;
    if (printerName.empty())
        printerName = PreselectedPrinter(document, session, *saver, parameters, printer);
    else if (printer.IndexOf(printerName) < 0)
        throw Exception("Printer " + printerName + " is not installed");
    if (printerName.empty())
        throw Exception("No printer is installed");

    const TCurrentPrinterGuard current(printer, printer.IndexOf(printerName));
    const TCopiesScope copies(printer, options.Copies);
    const TTerminalProgress progress(document, err);
    PrintDocument(document, firstPage, lastPage, parameters.GetPrintFontName(),
        QString::fromStdString(printerName), saver, printer);
}

} // namespace lumora
