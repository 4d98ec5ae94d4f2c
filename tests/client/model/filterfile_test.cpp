// The table view's filter file: its lines, a missing file, and the size limit.
#include "client/model/FilterFile.h"
#include "platform/core/Exceptions.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace lumora {
namespace {

using test::FailsWith;

class FilterFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the trailing XXXXXX in place, so the pattern must be a writable buffer,
        // and afterwards it holds the name of the folder just made.
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-filter-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
    }
    // Removes the folder together with every file the test wrote into it.
    void TearDown() override { std::filesystem::remove_all(Dir); }

    std::string Write(const std::string &bytes)
    {
        // Each call writes to the same name, so every case overwrites the bytes of the case before
        // it.
        const std::string name = Dir + "/Lumora.gft";
        // Binary mode keeps "\r\n" exactly as given. The temporary stream is flushed and closed at
        // the end of the statement, before the name is returned and read.
        std::ofstream(name, std::ios::binary) << bytes;
        return name;
    }

    std::string Dir;
};

TEST_F(FilterFileTest, LinesOfTheFile)
{
    struct
    {
        const char *Name;
        std::string Bytes;
        std::vector<std::string> Lines;
    } const cases[] = {
        {"CR LF lines", "Summa\r\nTotalt\r\n", {"Summa", "Totalt"}},
        {"LF lines and no final break", "Summa\nTotalt", {"Summa", "Totalt"}},
        {"an empty line stays (it matches nothing)", "Summa\r\n\r\nTotalt\r\n", {"Summa", "", "Totalt"}},
        {"blanks belong to the text", " Summa \r\n", {" Summa "}},
        {"an empty file is no filter", "", {}},
        {"exactly the limit is read", std::string(MaxFilterFileSize, 'x'),
            {std::string(MaxFilterFileSize, 'x')}},
    };
    for (const auto &c : cases) {
        const std::optional<TStringList> lines = ReadFilterFile(Write(c.Bytes));
        // Any file that exists, an empty one included, gives a value; only a missing file gives
        // none.
        ASSERT_TRUE(lines.has_value()) << c.Name;
        EXPECT_EQ(std::vector<std::string>(lines->begin(), lines->end()), c.Lines) << c.Name;
    }
}

TEST_F(FilterFileTest, AMissingFileIsNoneAndABigOneAnError)
{
    EXPECT_FALSE(ReadFilterFile(Dir + "/saknas.gft").has_value());
    const std::string big = Write(std::string(MaxFilterFileSize + 1, 'x'));
    EXPECT_TRUE(FailsWith<EInOutError>([&] { (void)ReadFilterFile(big); },
        "Cannot read file \"" + big + "\". A filter file holds at most 65536 bytes"));
    // A directory exists but cannot be read as a file, so it fails with the system's reason
    // instead of counting as missing.
    EXPECT_TRUE(FailsWith<EInOutError>(
        [&] { (void)ReadFilterFile(Dir); }, "Cannot read file \"" + Dir + "\". Is a directory"));
}

} // namespace
} // namespace lumora
