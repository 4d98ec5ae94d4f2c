// The imaging layer on a preview page rendered at 300 dpi (2520 × 3564, 24-bit), each figure against a
// named peer in the same run: the compressed stream container with LZRW1/KH against zlib level 1
// (compress and decompress, sizes and the speed ratio), and the reduction to 700 × 990 for the preview
// with Stretch24 and ResampleTo (Lanczos3) against QImage::scaled with smooth transformation, once on the
// same 24-bit data and once on the page already in Qt's fastest format, RGB32 (the conversion not
// counted). Each figure is one function over the same page; add new ones to main().
#include "common/imaging/BitmapQt.h"
#include "common/imaging/CompressorStream.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

using namespace lumora;

namespace {

constexpr int PageWidth = 2520;
constexpr int PageHeight = 3564;
constexpr int ViewWidth = 700;
constexpr int ViewHeight = 990;
constexpr int ContainerRuns = 15;
constexpr int StretchRuns = 15;
constexpr int LanczosRuns = 3;

// A report page the way the preview draws it: 66 lines of Courier at 10 characters and 6 lines per
// inch on white, 300 dots per inch, held as the preview hands it over (bottom-up B, G, R rows).
void RenderPage(TcsBitmap &page)
{
    QImage canvas(PageWidth, PageHeight, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(42);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int line = 0; line < 66; ++line) {
        QString text;
        if (line == 0)
            text
                = QStringLiteral("BRASTA AB                         HUVUDBOK PER KONTO               Sida 1");
        else if (line == 2)
            text = QString(72, QLatin1Char('-'));
        else if (line % 11 != 5)
            text = QStringLiteral("%1  Kundfordringar Malm\u00f6   I %2 I %3-I")
                       .arg(4010 + line * 7)
                       .arg(12345.67 + line * 311.5, 12, 'f', 2)
                       .arg(1234.0 + line * 17.25, 10, 'f', 2);
        painter.drawText(90, 100 + 50 * line, text);
    }
    painter.end();
    AssignGraphic(page, canvas, 1);
    if (page.PixelFormat() != TPixelFormat::pf24bit)
        throw std::runtime_error("the page did not become a 24-bit bitmap");
}

double SecondsOf(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One coding of the page into a container in memory and back, as saving and loading an "SP" file does;
// the best time of each half is kept over the runs.
class TContainerCoding
{
public:
    TContainerCoding(const std::string &data, TCompressionLevel level)
        : FData(data)
        , FLevel(level)
        , FBack(data.size(), '\0')
    { }

    void Run()
    {
        TMemoryStream stored;
        FCompress = std::min(FCompress, SecondsOf([&] {
            TCompressorStream writer(stored);
            writer.SetLevel(FLevel);
            writer.SetActive(true);
            writer.SetSize(static_cast<std::int64_t>(FData.size()));
            writer.WriteBuffer(FData.data(), FData.size());
        }));
        FSize = stored.Bytes().size();
        stored.SetPosition(0);
        FDecompress = std::min(FDecompress, SecondsOf([&] {
            TCompressorStream reader(stored);
            reader.SetActive(true);
            if (reader.Size() != static_cast<std::int64_t>(FData.size()))
                throw std::runtime_error("the container announces another size");
            reader.ReadBuffer(FBack.data(), FBack.size());
        }));
        // A broken coder must not look fast.
        if (FBack != FData)
            throw std::runtime_error("the container did not give the page back");
    }

    double Seconds() const { return FCompress + FDecompress; }

    void Print(const char *name) const
    {
        std::printf("  %-20s %.3f s (compress %.3f, decompress %.3f)  %9zu bytes (%.2f%% of the page)\n",
            name, Seconds(), FCompress, FDecompress, FSize, 100.0 * FSize / FData.size());
    }

private:
    const std::string &FData;
    TCompressionLevel FLevel;
    std::string FBack;
    double FCompress = 1e30;
    double FDecompress = 1e30;
    std::size_t FSize = 0;
};

void ContainerFigures(const TcsBitmap &page)
{
    const std::string bits(reinterpret_cast<const char *>(page.Bits()), page.BitsSize());
    TContainerCoding zlib(bits, TCompressionLevel::cmZLIBfast);
    TContainerCoding lzrw(bits, TCompressionLevel::cmLZRW1KH);
    // Taking turns, so that both see the same load on a shared machine.
    for (int run = 0; run < ContainerRuns; ++run) {
        zlib.Run();
        lzrw.Run();
    }
    std::printf("compressed stream container, compress + decompress, best of %d:\n", ContainerRuns);
    zlib.Print("zlib level 1 (CMPH):");
    lzrw.Print("LZRW1/KH (CMPF):");
    std::printf(
        "  LZRW1/KH speed ratio to zlib level 1: %.2f (goal >= 3)\n", zlib.Seconds() / lzrw.Seconds());
}

void StretchFigures(TcsBitmap &page)
{
    const QImage page24 = StorageImage(page); // the same bytes, no copy
    const QImage page32 = page24.convertToFormat(QImage::Format_RGB32);
    TcsBitmap view(ViewWidth, ViewHeight, TPixelFormat::pf24bit);
    std::uint64_t keep = 0;

    // The contenders take turns, so that a busy moment of the machine falls on all of them alike.
    double stretch = 1e9, lanczos = 1e9, qt24 = 1e9, qt32 = 1e9;
    for (int run = 0; run < StretchRuns; ++run) {
        stretch = std::min(stretch, SecondsOf([&] { page.Stretch24(view); }));
        qt24 = std::min(qt24, SecondsOf([&] {
            keep += page24.scaled(ViewWidth, ViewHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .sizeInBytes();
        }));
        qt32 = std::min(qt32, SecondsOf([&] {
            keep += page32.scaled(ViewWidth, ViewHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .sizeInBytes();
        }));
        if (run < LanczosRuns)
            lanczos = std::min(lanczos,
                SecondsOf([&] { page.ResampleTo(view, FindResampleFilter("Lanczos3")->Filter, 3.0); }));
    }
    if (keep == 0)
        throw std::runtime_error("Qt scaled nothing");
    std::printf("reduced to %d x %d, best of %d runs (Lanczos3 %d); Qt spreads its smooth scaling over its "
                "thread pool, Stretch24 makes its two halves on two cores, ResampleTo runs on one:\n",
        ViewWidth, ViewHeight, StretchRuns, LanczosRuns);
    std::printf("  QImage::scaled smooth, 24-bit:   %8.1f ms\n", qt24 * 1e3);
    std::printf("  QImage::scaled smooth, RGB32:    %8.1f ms\n", qt32 * 1e3);
    std::printf("  Stretch24:                       %8.1f ms  %5.2fx faster than Qt on 24-bit (goal >= 3)\n",
        stretch * 1e3, qt24 / stretch);
    std::printf("                                               %5.2fx of Qt's time on RGB32 (goal <= 1)\n",
        stretch / qt32);
    std::printf("  ResampleTo Lanczos3:             %8.1f ms  %5.2fx of Qt's time on 24-bit\n", lanczos * 1e3,
        lanczos / qt24);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    try {
        TcsBitmap page;
        RenderPage(page);
        std::printf("page: %d x %d, 24-bit, %zu bytes\n", page.Width(), page.Height(), page.BitsSize());
        ContainerFigures(page);
        StretchFigures(page);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "imaging_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
