// lumora-cli bitmap info, convert and scale.
#include "tools/lumora-cli/BitmapCommand.h"

#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"

#include <string_view>

namespace lumora {

namespace {

// The command line's filter names, and the kernels' own.
struct TFilterName
{
    // The spelling accepted after --filter.
    const char *Option;
    // The name given to FindResampleFilter.
    const char *Kernel;
};
constexpr TFilterName FilterNames[] = {
    {"box", "Box"},
    {"triangle", "Triangle"},
    {"hermite", "Hermite"},
    {"bell", "Bell"},
    {"bspline", "B-Spline"},
    {"lanczos3", "Lanczos3"},
    {"mitchell", "Mitchell"},
};
// "fast" is not in FilterNames. Instead of a kernel it selects Stretch24, which takes only 24-bit
// sources.
constexpr const char *FastFilter = "fast";

// The command line's compression names, and what info calls each container.
struct TCompressionName
{
    TCompressionLevel Level;
    const char *Option;
    const char *Container;
};
// The first entry is the default for convert. ContainerName searches this table by Level.
constexpr TCompressionName CompressionNames[] = {
    {TCompressionLevel::cmNone, "none", "none"},
    {TCompressionLevel::cmLZRW1KH, "lzrw1kh", "CMPF"},
    {TCompressionLevel::cmZLIBfast, "zlibfast", "CMPH"},
    {TCompressionLevel::cmZLIBmax, "zlibmax", "CMMH"},
    {TCompressionLevel::cmMix, "mix", "CXIM"},
};

// A load fails in one of two ways: a compressor exception, rethrown with the file name, or a
// bitmap left empty, reported with its LoadError.
void LoadBitmap(TcsBitmap &bitmap, const std::string &fileName)
{
    try {
        bitmap.LoadFromFile(fileName);
    } catch (const ECompressorException &error) {
        throw Exception(fileName + ": " + error.Message());
    }
    if (bitmap.Empty())
        throw Exception(fileName + ": " + bitmap.LoadError());
}

void Convert(const std::vector<std::string> &args)
{
    std::vector<std::string> positional;
    // Without --compression the output is a plain BMP.
    const TCompressionName *compression = &CompressionNames[0];
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--compression") {
            if (i + 1 >= args.size())
                throw Exception("Option --compression needs a value");
            const std::string &name = args[++i];
            // A repeated --compression is looked up again, so the last one wins.
            compression = nullptr;
            for (const TCompressionName &candidate : CompressionNames)
                if (name == candidate.Option)
                    compression = &candidate;
            if (!compression)
                throw Exception("Unknown compression " + name + "\n" + BitmapUsage);
        } else if (args[i].starts_with("--")) {
            throw Exception("Unknown option " + args[i] + "\n" + BitmapUsage);
        } else {
            positional.push_back(args[i]);
        }
    }
    // Options may sit between the files: "in.bmp --compression mix out.bmp" gives IN and OUT.
    if (positional.size() != 2)
        throw Exception(BitmapUsage);
    TcsBitmap bitmap;
    LoadBitmap(bitmap, positional[0]);
    bitmap.SetCompression(compression->Level);
    bitmap.SaveToFile(positional[1]);
}

int SizeArgument(const char *name, const std::string &text)
{
    int value = 0;
    // This rejects "0", "-5" and "12px" alike, so the target size is at least 1×1.
    if (!TryStrToInt(text, value) || value <= 0)
        throw EConvertError(std::string(name) + ": '" + text + "' is not a positive whole number");
    return value;
}

void Scale(const std::vector<std::string> &args)
{
    std::vector<std::string> positional;
    std::string filter;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--filter") {
            if (i + 1 >= args.size())
                throw Exception("Option --filter needs a value");
            filter = args[++i];
        } else if (args[i].starts_with("--")) {
            throw Exception("Unknown option " + args[i] + "\n" + BitmapUsage);
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 4)
        throw Exception(BitmapUsage);
    // The sizes are checked before any file is loaded, so a bad WIDTH fails without reading IN.
    const int width = SizeArgument("WIDTH", positional[2]);
    const int height = SizeArgument("HEIGHT", positional[3]);
    const TResampleFilter *kernel = nullptr;
    // An empty filter and "fast" skip the lookup. Any other name must match a FilterNames entry
    // and a kernel FindResampleFilter returns, or the usage is raised.
    if (!filter.empty() && filter != FastFilter) {
        for (const TFilterName &name : FilterNames) {
            if (filter == name.Option)
                kernel = FindResampleFilter(name.Kernel);
        }
        if (!kernel)
            throw Exception("Unknown filter " + filter + "\n" + BitmapUsage);
    }

    TcsBitmap source;
    LoadBitmap(source, positional[0]);
    // The output is 24-bit whatever the source format is.
    TcsBitmap dest(width, height, TPixelFormat::pf24bit);
    if (filter == FastFilter) {
        if (source.PixelFormat() != TPixelFormat::pf24bit)
            throw Exception("--filter fast needs a 24-bit picture; this one is "
                + std::string(PixelFormatName(source.PixelFormat())));
        source.Stretch24(dest);
    } else if (kernel) {
        source.ResampleTo(dest, kernel->Filter, kernel->Support);
    } else {
        // With no --filter, StretchTo does the scaling.
        source.StretchTo(dest);
    }
    dest.SaveToFile(positional[1]);
}

} // namespace

const char *PixelFormatName(TPixelFormat format) noexcept
{
    constexpr const char *names[]
        = {"device", "1bit", "4bit", "8bit", "15bit", "16bit", "24bit", "32bit", "custom"};
    // The array is indexed by the enum's value, so its order must follow TPixelFormat's: device is
    // 0 and custom is 8.
    return names[static_cast<int>(format)];
}

std::string BitmapInfoLine(const TcsBitmap &bitmap)
{
    const TBitmapInfoHeader *header = bitmap.InfoHeader();
    // bits and both resolutions come from the BMP info header, and the container from the format
    // the file was loaded from.
    return "width=" + IntToStr(bitmap.Width()) + " height=" + IntToStr(bitmap.Height())
        + " bits=" + IntToStr(header->biBitCount) + " format=" + PixelFormatName(bitmap.PixelFormat())
        + " xppm=" + IntToStr(header->biXPelsPerMeter) + " yppm=" + IntToStr(header->biYPelsPerMeter)
        + " container=" + ContainerName(bitmap.LoadedCompression());
}

const char *ContainerName(TCompressionLevel level) noexcept
{
    for (const TCompressionName &name : CompressionNames)
        if (name.Level == level)
            return name.Container;
    // Any level not in CompressionNames is shown as a plain BMP.
    return "none";
}

void RunBitmap(const std::vector<std::string> &args, std::ostream &out)
{
    const std::string_view command = args.empty() ? std::string_view() : std::string_view(args[0]);
    // info needs exactly one file. Any other count falls through to the usage.
    if (command == "info" && args.size() == 2) {
        TcsBitmap bitmap;
        LoadBitmap(bitmap, args[1]);
        out << BitmapInfoLine(bitmap) << '\n';
    } else if (command == "convert") {
        // The subcommand word is dropped, so Convert and Scale see only their own arguments.
        Convert(std::vector<std::string>(args.begin() + 1, args.end()));
    } else if (command == "scale") {
        Scale(std::vector<std::string>(args.begin() + 1, args.end()));
    } else {
        throw Exception(BitmapUsage);
    }
}

} // namespace lumora
