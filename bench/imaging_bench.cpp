// The imaging layer on a preview page rendered at 300 dpi (2520 × 3564, 24-bit): the compressed stream
// container with LZRW1/KH against zlib level 1, compress and decompress in the same run, sizes and the
// speed ratio. Each figure is one function over the same page; add new ones to main().
#include "common/imaging/CompressorStream.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

constexpr int Runs = 15;

// A page as the bitmap holds it: bottom-up rows of B, G, R bytes, each row aligned to 32 bits.
struct TPage
{
    int Width = 0;
    int Height = 0;
    int RowStride = 0;
    std::string Bits;
};

// A report page the way the preview draws it: 66 lines of Courier at 10 characters and 6 lines per
// inch on white, 300 dots per inch.
TPage RenderPage()
{
    QImage canvas(2520, 3564, QImage::Format_RGB32);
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

    const QImage page = canvas.convertToFormat(QImage::Format_BGR888).mirrored();
    TPage result;
    result.Width = page.width();
    result.Height = page.height();
    result.RowStride = ((page.width() * 24 + 31) & ~31) / 8;
    result.Bits.resize(static_cast<std::size_t>(result.RowStride) * page.height());
    for (int y = 0; y < page.height(); ++y)
        std::copy_n(reinterpret_cast<const char *>(page.constScanLine(y)), page.width() * 3,
            result.Bits.data() + static_cast<std::size_t>(y) * result.RowStride);
    return result;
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
    TContainerCoding(const std::string &data, lumora::TCompressionLevel level)
        : FData(data)
        , FLevel(level)
        , FBack(data.size(), '\0')
    { }

    void Run()
    {
        lumora::TMemoryStream stored;
        FCompress = std::min(FCompress, SecondsOf([&] {
            lumora::TCompressorStream writer(stored);
            writer.SetLevel(FLevel);
            writer.SetActive(true);
            writer.SetSize(static_cast<std::int64_t>(FData.size()));
            writer.WriteBuffer(FData.data(), FData.size());
        }));
        FSize = stored.Bytes().size();
        stored.SetPosition(0);
        FDecompress = std::min(FDecompress, SecondsOf([&] {
            lumora::TCompressorStream reader(stored);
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
    lumora::TCompressionLevel FLevel;
    std::string FBack;
    double FCompress = 1e30;
    double FDecompress = 1e30;
    std::size_t FSize = 0;
};

void ContainerFigures(const TPage &page)
{
    TContainerCoding zlib(page.Bits, lumora::TCompressionLevel::cmZLIBfast);
    TContainerCoding lzrw(page.Bits, lumora::TCompressionLevel::cmLZRW1KH);
    // Taking turns, so that both see the same load on a shared machine.
    for (int run = 0; run < Runs; ++run) {
        zlib.Run();
        lzrw.Run();
    }
    std::printf("compressed stream container, compress + decompress, best of %d:\n", Runs);
    zlib.Print("zlib level 1 (CMPH):");
    lzrw.Print("LZRW1/KH (CMPF):");
    std::printf(
        "  LZRW1/KH speed ratio to zlib level 1: %.2f (goal >= 3)\n", zlib.Seconds() / lzrw.Seconds());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    try {
        const TPage page = RenderPage();
        std::printf("page: %d x %d, 24-bit, %zu bytes\n", page.Width, page.Height, page.Bits.size());
        ContainerFigures(page);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "imaging_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
