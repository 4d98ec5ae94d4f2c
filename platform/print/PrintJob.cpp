// Print jobs on CUPS: QPainter on a PDF at the printer's resolution, submitted when the job ends.
#include "platform/print/PrintJob.h"

#include "platform/core/Exceptions.h"
#include "platform/print/PainterCanvas.h"
#include "platform/print/Printer.h"
#include "platform/print/PrinterFonts.h"
#include "platform/qt/SingleInstance.h"

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace lumora {

namespace {

// The queue's margins on the page as it is drawn. A landscape page is turned a quarter counter-clockwise
// onto the sheet (as CUPS turns it): its top lies along the sheet's left edge, its left along the bottom.
QMarginsF PageMargins(const TPaper &paper, TPrinterOrientation orientation)
{
    if (orientation == TPrinterOrientation::poLandscape)
        return {paper.MarginBottom, paper.MarginLeft, paper.MarginTop, paper.MarginRight};
    return {paper.MarginLeft, paper.MarginTop, paper.MarginRight, paper.MarginBottom};
}

// A temporary file only this user can reach; removed when the job is gone, submitted or not.
class TJobFile
{
public:
    TJobFile()
    {
        std::string pattern = PrivateChannelFolder() + "/print-XXXXXX.pdf";
        const int fd = ::mkstemps(pattern.data(), 4);
        if (fd < 0)
            throw EPrinter(
                "Cannot create a print file in " + PrivateChannelFolder() + ": " + std::strerror(errno));
        FPath = pattern;
        if (!FFile.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            ::unlink(FPath.c_str());
            throw EPrinter("Cannot write the print file " + FPath);
        }
    }
    ~TJobFile()
    {
        FFile.close();
        ::unlink(FPath.c_str());
    }
    TJobFile(const TJobFile &) = delete;
    TJobFile &operator=(const TJobFile &) = delete;

    QFile &File() { return FFile; }
    const std::string &Path() const { return FPath; }

private:
    std::string FPath;
    QFile FFile;
};

struct TCupsOptions
{
    int Count = 0;
    cups_option_t *Options = nullptr;
    ~TCupsOptions() { cupsFreeOptions(Count, Options); }
};

} // namespace

struct TPrintJob::TState
{
    TState(TPrinter &printer, const std::string &title, int codePage)
        : Options(printer.JobOptions())
        , Title(title)
        , Writer(&File.File())
    {
        const TPrinterOrientation orientation = printer.Orientation();
        const TPaper paper = printer.Paper();
        // One resolution for both directions: the layouts measure both in the vertical one.
        const int dpi = std::max(printer.Resolution().Y, 1);
        Writer.setResolution(dpi);
        Writer.setTitle(QString::fromStdString(title));
        Writer.setCreator(QStringLiteral("Lumora"));
        const QPageSize size(
            QSizeF(paper.Width, paper.Height), QPageSize::Point, QString(), QPageSize::ExactMatch);
        const QPageLayout layout(size,
            orientation == TPrinterOrientation::poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait,
            PageMargins(paper, orientation), QPageLayout::Point);
        if (!Writer.setPageLayout(layout))
            throw EPrinter("The page layout of printer " + Options.Printer + " cannot be used");
        if (!Painter.begin(&Writer))
            throw EPrinter("Cannot begin the print job on " + Options.Printer);
        Canvas.emplace(Painter, Writer.width(), Writer.height(), dpi, codePage, [this] {
            if (!Writer.newPage())
                throw EPrinter("Cannot start a new page of the print job");
        });
    }

    TJobOptions Options;
    std::string Title;
    TJobFile File;
    QPdfWriter Writer;
    QPainter Painter;
    std::optional<TPainterCanvas> Canvas;
    bool Ended = false;
};

TPrintJob::TPrintJob(TPrinter &printer, const std::string &title, int codePage)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw EPrinter("Printing needs a running QGuiApplication");
    if (printer.PrinterIndex() < 0)
        throw EPrinter("Printer selected is not valid");
    FState = std::make_unique<TState>(printer, title, codePage);
}

// Nothing has reached CUPS before EndDoc, so a job left unfinished is cancelled by dropping its file.
TPrintJob::~TPrintJob()
{
    if (FState && FState->Painter.isActive())
        FState->Painter.end();
}

TOutputCanvas &TPrintJob::Canvas()
{
    return *FState->Canvas;
}

int TPrintJob::EndDoc()
{
    TState &state = *FState;
    if (state.Ended)
        throw EPrinter("The print job has ended already");
    state.Ended = true;
    const bool finished = state.Painter.end();
    state.File.File().close();
    if (!finished || state.File.File().error() != QFileDevice::NoError)
        throw EPrinter("Cannot write the print file " + state.File.Path());

    TCupsOptions options;
    for (const auto &[name, value] : state.Options.SystemOptions())
        options.Count = cupsAddOption(name.c_str(), value.c_str(), options.Count, &options.Options);
    // A queue instance ("name/instance") is a client-side set of defaults; the server knows the queue.
    const std::string queue = state.Options.Printer.substr(0, state.Options.Printer.find('/'));
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.c_str(), state.File.Path().c_str(),
        state.Title.c_str(), options.Count, options.Options);
    if (job <= 0)
        throw EPrinter("Printer " + state.Options.Printer + " refused the job: " + cupsLastErrorString());
    return job;
}

} // namespace lumora
