// Switching pages in the preview window: a 132-column ledger page already read from the archive is
// drawn as an A4 sheet at 300 dpi, reduced to the window's page view and shown, against the same steps
// done the plain Qt way (QPainter into a QImage, QImage::scaled smooth, a label showing the pixmap) in
// the same run. Prints the time of each step and the ratio of the whole switch.
#include "ArchiveBenchSupport.h"
#include "GatewayBenchSupport.h"
#include "client/model/LumoraObjects.h"
#include "client/preview/PageImage.h"
#include "client/preview/PrintFilePreview.h"
#include "common/imaging/csImagingFramework.h"
#include "common/imaging/csImagingObjects.h"
#include "data/services/dbServices.h"
#include "platform/print/CupsPrintSystem.h"
#include "platform/print/Printer.h"
#include "platform/print/PrinterFonts.h"
#include "platform/qt/QtAppServices.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

using namespace lumora::bench;

namespace {

constexpr const char *User = "BENCH";
constexpr int Pages = 8;
constexpr int RowsPerPage = 66;
constexpr int RowWidth = 132;
// Page switches timed per way; each step's median counts.
constexpr int Switches = 24;

void BuildArchive(const fs::path &db)
{
    lumora::DocumentInfo info;
    info.User = User;
    info.JobText = "Huvudbok";
    info.SpoolName = "QPRINT";
    info.FormType = "*STD";
    info.Lines = RowsPerPage;
    info.Width = RowWidth;
    info.Cpi = "15";
    info.Lpi = "8";
    info.Date = 20240517;
    info.Time = 134510;
    TGeneratedRows rows(
        Pages, RowsPerPage, [](int page, int line) { return LedgerRow(page, line, RowWidth); });
    StoreOneDocument(db, info, rows);
}

double Milliseconds(std::chrono::steady_clock::time_point start)
{
    return Seconds(start) * 1000.0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The time of each step of one way of switching pages, one entry per switch.
struct TSteps
{
    std::vector<double> Load, Draw, Reduce, Show;

    double Total() const { return Median(Load) + Median(Draw) + Median(Reduce) + Median(Show); }
};

// The preview's own steps, the ones its page switch runs: the cached page, the 300 dpi sheet with the
// fitted font and pitch, the reduction by the viewer's transformer, the paint of the page view.
TSteps TimePreview(
    lumora::TPrintFilePreviewForm &window, lumora::TPrintFile &document, const std::string &font)
{
    TSteps steps;
    for (int i = 0; i < Switches; ++i) {
        auto start = std::chrono::steady_clock::now();
        const lumora::TPrintPage &page = document.GetPage(i % Pages);
        steps.Load.push_back(Milliseconds(start));

        start = std::chrono::steady_clock::now();
        lumora::TcsBitmap &bitmap = window.Container().Bitmap();
        lumora::SizePageBitmap(bitmap, &document, lumora::PreviewResolution);
        lumora::RenderPageBitmap(bitmap, page, lumora::PreviewResolution, font);
        steps.Draw.push_back(Milliseconds(start));

        start = std::chrono::steady_clock::now();
        bitmap.Changed();
        steps.Reduce.push_back(Milliseconds(start));

        start = std::chrono::steady_clock::now();
        window.Viewer().Scroller()->ImageControl()->repaint();
        steps.Show.push_back(Milliseconds(start));
    }
    return steps;
}

// The bare steps: the same rows at the same places in the same face on a white QImage of the same size,
// QImage::scaled smooth to the same output size, a label showing the pixmap.
TSteps TimePlainQt(lumora::TPrintFile &document, const lumora::TPageLayout &layout, const std::string &font,
    QSize sheet, QSize output)
{
    QLabel label;
    label.resize(output);
    label.show();
    QFont face(QString::fromStdString(lumora::ResolvePrinterFont(font)));
    face.setPixelSize(layout.FontHeight);
    // One sheet for every switch, so that the plain way pays no allocation of fresh memory per page.
    QImage picture(sheet, QImage::Format_RGB32);
    TSteps steps;
    for (int i = 0; i < Switches; ++i) {
        auto start = std::chrono::steady_clock::now();
        const lumora::TPrintPage &page = document.GetPage(i % Pages);
        steps.Load.push_back(Milliseconds(start));

        start = std::chrono::steady_clock::now();
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            painter.setFont(face);
            painter.setPen(Qt::black);
            const int ascent = painter.fontMetrics().ascent();
            for (int row = 0; row < page.RowCount(); ++row) {
                const lumora::TPrintRow &line = page.Rows(row);
                painter.drawText(layout.Margin,
                    layout.Margin + layout.LinePitch * (line.LinePosition() - 1) + ascent,
                    QString::fromLatin1(line.Text().data(), qsizetype(line.Text().size())));
            }
        }
        steps.Draw.push_back(Milliseconds(start));

        start = std::chrono::steady_clock::now();
        label.setPixmap(
            QPixmap::fromImage(picture.scaled(output, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        steps.Reduce.push_back(Milliseconds(start));

        start = std::chrono::steady_clock::now();
        label.repaint();
        steps.Show.push_back(Milliseconds(start));
    }
    return steps;
}

void PrintSteps(const char *way, const TSteps &steps)
{
    std::printf("  %-26s load %7.3f ms  draw %7.2f ms  reduce %7.2f ms  show %6.2f ms  = %7.2f ms\n", way,
        Median(steps.Load), Median(steps.Draw), Median(steps.Reduce), Median(steps.Show), steps.Total());
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    try {
        const fs::path dir = MakeBenchDir();
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        const fs::path db = dir / "archive.db";
        BuildArchive(db);
        const fs::path serverIni = dir / "odbcserver.ini";
        std::ofstream(serverIni) << "[Server]\nListen=127.0.0.1\nStripIsolationClause=1\n[DataSources]\n"
                                    "LUMORA=DRIVER={SQLite3};Database="
                                 << db.string() << ";StepAPI=1;NoCreat=1;\n";
        Server server(LUMORA_ODBCSERVER, serverIni);
        const fs::path config = dir / "lumora.ini";
        std::ofstream(config) << "[Lumora]\nODBCServer=127.0.0.1:" << server.Port() << "\n";
        ::setenv("LUMORA_CONFIG", config.c_str(), 1);

        QApplication application(argc, argv);
        lumora::TQtAppServices services;
        lumora::SetAppServices(&services);
        int result = 0;
        {
            lumora::TPrintFiles model;
            model.SetUser(User);
            model.Reload();
            lumora::TPrintFile &document = *model.Items(0);
            for (int i = 0; i < Pages; ++i)
                document.GetPageAhead(i, Pages - 1);

            lumora::TPrinter printer {std::make_unique<lumora::TCupsPrintSystem>()};
            auto window = lumora::CreateForm<lumora::TPrintFilePreviewForm>(printer);
            window->SetDocument(&document);
            window->show();
            QApplication::processEvents();
            const auto *fonts = window->findChild<QComboBox *>(QStringLiteral("cbFontName"));
            const std::string font = fonts ? fonts->currentText().toStdString() : std::string();

            lumora::TcsBitmap sheet;
            lumora::SizePageBitmap(sheet, &document, lumora::PreviewResolution);
            const lumora::TPageLayout layout
                = lumora::RenderPageBitmap(sheet, document.GetPage(0), lumora::PreviewResolution, font);
            const lumora::TImageRect &output = window->Viewer().Scroller()->Scaler().OutputRect();
            const QSize outputSize(output.Width(), output.Height());

            TimePreview(*window, document, font); // warms the glyph caches of both ways
            const TSteps preview = TimePreview(*window, document, font);
            TimePlainQt(document, layout, font, QSize(sheet.Width(), sheet.Height()), outputSize);
            const TSteps plain
                = TimePlainQt(document, layout, font, QSize(sheet.Width(), sheet.Height()), outputSize);

            std::printf("page switch of a %d-column page, %d × %d pixels at %d dpi shown as %d × %d "
                        "(median of %d switches):\n",
                RowWidth, sheet.Width(), sheet.Height(), lumora::PreviewResolution, outputSize.width(),
                outputSize.height(), Switches);
            PrintSteps("preview window", preview);
            PrintSteps("plain Qt", plain);
            std::printf("  ratio preview / plain Qt %.2f (goal <= 1)\n", preview.Total() / plain.Total());
        }
        lumora::ShutDownDatabaseManager();
        lumora::SetAppServices(nullptr);
        return result;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "preview_bench: %s\n", error.what());
        return 1;
    }
}
