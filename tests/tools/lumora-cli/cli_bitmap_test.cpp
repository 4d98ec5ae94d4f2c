// lumora-cli bitmap info, convert and scale, end to end: the executable on files built byte by byte.
#include "common/imaging/csImagingObjects.h"
#include "tests/common/imaging/BmpBuilder.h"
#include "tests/tools/lumora-cli/RunProgram.h"
#include "tools/lumora-cli/BitmapCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace lumora {
namespace {

using test::Bytes;
using test::Quad;
using test::RunProgram;
using test::TBmpBuilder;
using test::TRun;

// Each test gets its own fresh folder under /tmp for the files it writes and for the out.txt and
// err.txt that each CLI run leaves there.
class CliBitmapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/cli_bitmap_test_XXXXXX";
        const char *dir = ::mkdtemp(pattern);
        // A failed assertion here ends SetUp, and Google Test then skips the test body, so no test
        // runs against an empty Folder.
        ASSERT_NE(dir, nullptr);
        Folder = dir;
    }
    void TearDown() override
    {
        // The error_code overload of remove_all reports failure instead of throwing, so cleanup
        // cannot raise an exception out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    std::string Write(const std::string &name, const std::string &bytes) const
    {
        const std::string path = Folder + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is handed to the CLI.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    TRun Cli(std::vector<std::string> args) const
    {
        // The executable path comes from the build as LUMORA_CLI_EXECUTABLE; every run writes over
        // the previous out.txt and err.txt in Folder.
        args.insert(args.begin(), LUMORA_CLI_EXECUTABLE);
        return RunProgram(Folder, args);
    }

    std::string Folder;
};

// A 4 x 2 24-bit picture; the blue bytes per stored row are {10, 20, 30, 41} and {50, 60, 70, 81}.
TBmpBuilder Picture24()
{
    TBmpBuilder file;
    file.Width = 4;
    file.Height = 2;
    file.PixelsPerMetre = 11811;
    // Row offsets 0 and 40 give the two stored rows; each pixel is three bytes with blue first,
    // and 4 pixels times 3 bytes make 12, already a multiple of 4, so the rows need no padding.
    for (const int row : {0, 40})
        for (const int blue : {10, 20, 30, 41})
            file.Pixels += Bytes({blue + row, 1, 2});
    return file;
}

TEST_F(CliBitmapTest, InfoDescribesEveryKindOfFile)
{
    // Pixel sizes follow 4-byte row padding: 9 one-bit pixels need 2 bytes, padded to 4, and 3
    // rows give the 12 bytes here; the one-row files below need 4 bytes each for the same reason.
    TBmpBuilder mono;
    mono.Width = 9;
    mono.Height = 3;
    mono.BitCount = 1;
    mono.Colors = Quad(0, 0, 0) + Quad(255, 255, 255);
    mono.Pixels = std::string(12, '\0');
    TBmpBuilder palette;
    palette.Width = 2;
    palette.BitCount = 8;
    palette.Colors = Quad(1, 2, 3);
    palette.Pixels = std::string(4, '\0');
    palette.PixelsPerMetre = 3780;
    TBmpBuilder fields;
    fields.BitCount = 16;
    fields.Compression = BI_BITFIELDS;
    fields.Masks = Bytes({0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0});
    fields.Pixels = std::string(4, '\0');
    // custom starts as a copy of fields, so it keeps BI_BITFIELDS and changes only the bit count
    // and masks; the expected lines show it reported as format=custom while fields reports 16bit.
    TBmpBuilder custom = fields;
    custom.BitCount = 32;
    custom.Masks = Bytes({0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0});
    TBmpBuilder core;
    core.Core = true;
    core.Width = 3;
    core.BitCount = 4;
    core.Colors = std::string(16 * 3, '\x40');
    core.Pixels = std::string(4, '\0');

    struct TCase
    {
        const char *Name;
        std::string File;
        const char *Line;
    };
    // Builder fields left unset appear in the output as their defaults: height 1, and xppm and
    // yppm 0.
    const TCase cases[] = {
        {"mono.bmp", mono.File(), "width=9 height=3 bits=1 format=1bit xppm=0 yppm=0 container=none\n"},
        {"palette.bmp", palette.File(),
            "width=2 height=1 bits=8 format=8bit xppm=3780 yppm=3780 container=none\n"},
        {"fields.bmp", fields.File(), "width=1 height=1 bits=16 format=16bit xppm=0 yppm=0 container=none\n"},
        {"custom.bmp", custom.File(),
            "width=1 height=1 bits=32 format=custom xppm=0 yppm=0 container=none\n"},
        {"core.bmp", core.File(), "width=3 height=1 bits=4 format=4bit xppm=0 yppm=0 container=none\n"},
        {"page.bmp", Picture24().File(),
            "width=4 height=2 bits=24 format=24bit xppm=11811 yppm=11811 container=none\n"},
    };
    // Each file must succeed with exactly one line on stdout and nothing on stderr.
    for (const TCase &c : cases) {
        const TRun run = Cli({"bitmap", "info", Write(c.Name, c.File)});
        EXPECT_EQ(run.ExitCode, 0) << c.Name << ": " << run.Err;
        EXPECT_EQ(run.Out, c.Line) << c.Name;
        EXPECT_EQ(run.Err, "") << c.Name;
    }
}

TEST_F(CliBitmapTest, UnreadableFilesGiveTheirReasonAndExitOne)
{
    const std::string page = Picture24().File();
    // rle reuses the 24-bit pixel bytes and only its header claims 8-bit RLE8 with one palette
    // entry; the expected reason names the compression, not the pixel data.
    TBmpBuilder rle = Picture24();
    rle.BitCount = 8;
    rle.Compression = BI_RLE8;
    rle.Colors = Quad(1, 1, 1);
    struct TCase
    {
        const char *Name;
        std::string File;
        const char *Reason;
    };
    const TCase cases[] = {
        {"cut.bmp", page.substr(0, page.size() - 5), "Bitmap data truncated"},
        {"note.txt", "hello, world", "Not a bitmap file"},
        {"rle.bmp", rle.File(), "Run-length-compressed bitmaps are not supported"},
    };
    for (const TCase &c : cases) {
        const std::string path = Write(c.Name, c.File);
        const TRun run = Cli({"bitmap", "info", path});
        EXPECT_EQ(run.ExitCode, 1) << c.Name;
        EXPECT_EQ(run.Out, "") << c.Name;
        // The path in the message is the one passed on the command line, followed by the reason
        // and a newline.
        EXPECT_EQ(run.Err, path + ": " + c.Reason + "\n");
    }
    const TRun missing = Cli({"bitmap", "info", Folder + "/none.bmp"});
    EXPECT_EQ(missing.ExitCode, 1);
    // A missing file is only checked for exit code 1 and a message that names it, not for the
    // wording.
    EXPECT_NE(missing.Err.find("none.bmp"), std::string::npos) << missing.Err;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CliBitmapTest, ConvertGoesToEveryContainerAndBackByteForByte)
{
    TBmpBuilder palette;
    palette.Width = 3;
    palette.Height = 2;
    palette.BitCount = 8;
    palette.Colors = Quad(1, 2, 3) + Quad(200, 100, 50);
    // Width 3 at 8 bits is 3 bytes padded to 4, so two rows take these 8 bytes; index 1 picks the
    // second palette colour.
    palette.Pixels = Bytes({1, 0, 1, 0, 0, 1, 0, 0});
    palette.PixelsPerMetre = 12000;
    struct TFile
    {
        const char *Name;
        std::string Bytes;
        const char *Info;
    };
    const TFile files[] = {
        {"page.bmp", Picture24().File(), "width=4 height=2 bits=24 format=24bit xppm=11811 yppm=11811"},
        {"palette.bmp", palette.File(), "width=3 height=2 bits=8 format=8bit xppm=12000 yppm=12000"},
    };
    struct TLevel
    {
        const char *Option;
        const char *Container;
    };
    // Each --compression option maps to the four-byte tag stored at offset 18 of the .sp file,
    // checked below after the "SP" magic.
    const TLevel levels[] = {{"lzrw1kh", "CMPF"}, {"zlibfast", "CMPH"}, {"zlibmax", "CMMH"}, {"mix", "CXIM"}};
    for (const TFile &file : files) {
        const std::string bmp = Write(file.Name, file.Bytes);
        for (const TLevel &level : levels) {
            SCOPED_TRACE(std::string(file.Name) + " " + level.Option);
            // Each level writes its own .sp file, while back.bmp is written over in every round.
            const std::string sp = Folder + "/" + level.Option + ".sp";
            TRun run = Cli({"bitmap", "convert", bmp, sp, "--compression", level.Option});
            ASSERT_EQ(run.ExitCode, 0) << run.Err;
            EXPECT_EQ(run.Out + run.Err, "");
            const std::string packed = ReadFile(sp);
            // At least 22 bytes are required so that the 4-byte tag at offset 18 is whole before
            // it is compared.
            ASSERT_GE(packed.size(), 22u);
            EXPECT_EQ(packed.substr(0, 2), "SP");
            EXPECT_EQ(packed.substr(18, 4), level.Container);

            run = Cli({"bitmap", "info", sp});
            EXPECT_EQ(run.ExitCode, 0) << run.Err;
            // info on the compressed file reports the same picture as the BMP; only the container
            // tag differs from none.
            EXPECT_EQ(run.Out, std::string(file.Info) + " container=" + level.Container + "\n");

            // Back without an option: a plain BMP, the same bytes as the file we began with.
            const std::string back = Folder + "/back.bmp";
            run = Cli({"bitmap", "convert", sp, back});
            ASSERT_EQ(run.ExitCode, 0) << run.Err;
            EXPECT_EQ(ReadFile(back), file.Bytes);
            // An explicit none must give the same bytes as leaving the option out.
            run = Cli({"bitmap", "convert", sp, back, "--compression", "none"});
            ASSERT_EQ(run.ExitCode, 0) << run.Err;
            EXPECT_EQ(ReadFile(back), file.Bytes);
        }
    }
}

TEST_F(CliBitmapTest, ConvertRefusesWhatItCannotDoAndWritesNothing)
{
    const std::string page = Write("page.bmp", Picture24().File());
    std::string corrupt = Picture24().File();
    {
        TcsBitmap picture;
        picture.LoadFromFile(page);
        // The library itself writes a valid LZRW1KH .sp file here, and "ABCD" then replaces its
        // container tag at offset 18 with one that none of the levels use.
        picture.SetCompression(TCompressionLevel::cmLZRW1KH);
        picture.SaveToFile(Folder + "/good.sp");
        corrupt = ReadFile(Folder + "/good.sp");
        corrupt.replace(18, 4, "ABCD");
    }
    const std::string unknown = Write("unknown.sp", corrupt);
    const std::string out = Folder + "/o.bmp";
    const std::string usage = std::string(BitmapUsage) + "\n";
    struct TCase
    {
        std::vector<std::string> Args;
        std::string Err;
    };
    // The usage text follows an unknown compression or option or a wrong argument count, but not a
    // missing option value or a failed read; each case must exit 1 with nothing on stdout.
    const TCase cases[] = {
        {{"bitmap", "convert", unknown, out}, unknown + ": Read error, compression header corrupt\n"},
        {{"bitmap", "convert", page, out, "--compression", "lzma"}, "Unknown compression lzma\n" + usage},
        {{"bitmap", "convert", page, out, "--compression"}, "Option --compression needs a value\n"},
        {{"bitmap", "convert", page, out, "--level", "mix"}, "Unknown option --level\n" + usage},
        {{"bitmap", "convert", page}, usage},
        {{"bitmap", "convert", page, out, "third"}, usage},
        {{"bitmap", "info", unknown}, unknown + ": Read error, compression header corrupt\n"},
    };
    for (const TCase &c : cases) {
        const TRun run = Cli(c.Args);
        EXPECT_EQ(run.ExitCode, 1) << c.Err;
        EXPECT_EQ(run.Err, c.Err);
        EXPECT_EQ(run.Out, "");
    }
    // o.bmp is the output named by every case above, so one check covers them all.
    EXPECT_FALSE(std::filesystem::exists(out)) << "nothing is written on failure";

    const TRun run
        = Cli({"bitmap", "convert", page, Folder + "/no/such/folder/o.sp", "--compression", "mix"});
    EXPECT_EQ(run.ExitCode, 1);
    // A folder that does not exist is checked only for the file name appearing in the message.
    EXPECT_NE(run.Err.find("o.sp"), std::string::npos) << run.Err;
}

TEST_F(CliBitmapTest, ScaleWritesA24BitFileWithTheChosenFilter)
{
    const std::string page = Write("page.bmp", Picture24().File());

    // fast: columns 0..2 averaged, the last column takes column 2 alone, and stored row 0 alone.
    TRun run = Cli({"bitmap", "scale", page, Folder + "/fast.bmp", "2", "1", "--filter", "fast"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    TcsBitmap fast;
    fast.LoadFromFile(Folder + "/fast.bmp");
    ASSERT_FALSE(fast.Empty()) << fast.LoadError();
    EXPECT_EQ(fast.PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(fast.Width(), 2);
    ASSERT_EQ(fast.Height(), 1);
    // Byte 0 is the blue of pixel 0 and byte 3 the blue of pixel 1: (10 + 20 + 30) / 3 gives 20,
    // and column 2 alone gives 30 rather than column 3's 41.
    EXPECT_EQ(fast.ScanLine(0)[0], 20);
    EXPECT_EQ(fast.ScanLine(0)[3], 30) << "the last column is one source pixel";

    run = Cli({"bitmap", "scale", page, Folder + "/default.bmp", "2", "1"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    std::ifstream a(Folder + "/fast.bmp", std::ios::binary), b(Folder + "/default.bmp", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
        std::string(std::istreambuf_iterator<char>(b), {}))
        << "a 24-bit picture takes the fast path by default";

    // box halves the width by pairs of source pixels, the first pair mirrored: (20 + 10) / 2 and (20 + 30)
    // / 2.
    run = Cli({"bitmap", "scale", page, Folder + "/box.bmp", "2", "2", "--filter", "box"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    TcsBitmap box;
    box.LoadFromFile(Folder + "/box.bmp");
    ASSERT_FALSE(box.Empty()) << box.LoadError();
    EXPECT_EQ(box.ScanLine(0)[0], 15);
    EXPECT_EQ(box.ScanLine(0)[3], 25);

    // These filters are only checked for reaching the requested 7 x 5 size, which enlarges the 4 x
    // 2 picture in both directions.
    for (const char *filter : {"triangle", "hermite", "bell", "bspline", "lanczos3", "mitchell"}) {
        run = Cli({"bitmap", "scale", page, Folder + "/" + filter + ".bmp", "7", "5", "--filter", filter});
        EXPECT_EQ(run.ExitCode, 0) << filter << ": " << run.Err;
        TcsBitmap scaled;
        scaled.LoadFromFile(Folder + "/" + filter + ".bmp");
        EXPECT_EQ(scaled.Width(), 7) << filter;
        EXPECT_EQ(scaled.Height(), 5) << filter;
    }
}

TEST_F(CliBitmapTest, ScaleRefusesWhatItCannotDo)
{
    const std::string page = Write("page.bmp", Picture24().File());
    TBmpBuilder palette;
    palette.Width = 2;
    palette.BitCount = 8;
    palette.Colors = Quad(1, 2, 3);
    palette.Pixels = std::string(4, '\0');
    const std::string indexed = Write("indexed.bmp", palette.File());
    struct TCase
    {
        std::vector<std::string> Args;
        std::string Err;
    };
    const std::string usage = std::string(BitmapUsage) + "\n";
    // A filter that needs 24 bits names the picture's own format, sizes must be positive whole
    // numbers and the message names the argument, and usage again follows only unknown names and a
    // wrong argument count.
    const TCase cases[] = {
        {{"bitmap", "scale", indexed, Folder + "/o.bmp", "1", "1", "--filter", "fast"},
            "--filter fast needs a 24-bit picture; this one is 8bit\n"},
        {{"bitmap", "scale", page, Folder + "/o.bmp", "1", "1", "--filter", "gauss"},
            "Unknown filter gauss\n" + usage},
        {{"bitmap", "scale", page, Folder + "/o.bmp", "0", "1"},
            "WIDTH: '0' is not a positive whole number\n"},
        {{"bitmap", "scale", page, Folder + "/o.bmp", "2", "x"},
            "HEIGHT: 'x' is not a positive whole number\n"},
        {{"bitmap", "scale", page, Folder + "/o.bmp", "2"}, usage},
        {{"bitmap", "scale", page, Folder + "/o.bmp", "2", "2", "--filter"},
            "Option --filter needs a value\n"},
        {{"bitmap", "scale", page, Folder + "/o.bmp", "2", "2", "--fast"}, "Unknown option --fast\n" + usage},
        {{"bitmap"}, usage},
        {{"bitmap", "info"}, usage},
        {{"bitmap", "show", page}, usage},
    };
    for (const TCase &c : cases) {
        const TRun run = Cli(c.Args);
        EXPECT_EQ(run.ExitCode, 1) << c.Err;
        EXPECT_EQ(run.Err, c.Err);
        EXPECT_EQ(run.Out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(Folder + "/o.bmp")) << "nothing is written on failure";
}

} // namespace
} // namespace lumora
