/*
 * Tests SpoolReader by feeding byte strings through an in-memory stream and flattening every row
 * it yields into one string, so each table row compares the whole outcome at once. The first table
 * covers how line ends, the control byte and page skips turn bytes into numbered rows. The second
 * covers input the reader refuses, each time with an EConvertError whose message names the file,
 * the line and the limit passed.
 */
#include "platform/core/Exceptions.h"
#include "tools/archive/SpoolReader.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace lumora;

namespace {

// Rows as "page.line[control]text|" so a table row shows the whole expected outcome.
std::string ReadAll(const std::string &bytes)
{
    std::istringstream in(bytes);
    // The name given here is the one that every refusal message quotes as "test.spl".
    SpoolReader reader(in, "test.spl");
    std::string result;
    SpoolRow row;
    // Next fills the same row each time and returns false at the end, so a refusal thrown mid-file
    // discards the rows read so far.
    while (reader.Next(row))
        result += std::to_string(row.Page) + "." + std::to_string(row.Line) + "[" + row.Control + "]"
            + row.Text + "|";
    return result;
}

// The widest cases hold a control byte plus 378 text bytes; the limit counts the text only, so the
// next test refuses 379 text bytes.
TEST(SpoolReader, SplitsRowsAndPages)
{
    const struct
    {
        const char *fault;
        std::string bytes;
        std::string rows;
    } cases[] = {
        {"CR LF and LF end lines alike", "1A\r\n B\n 0C\r\n", "1.1[1]A|1.2[ ]B|1.3[ ]0C|"},
        {"a last line without a line end is lost", "1A\r\n B", "1.1[1]A|1.2[ ]B|"},
        {"a final line end adds a row", "1A\r\n", "1.1[1]A|"},
        {"a first row without skip must still start page 1", " A\r\n1B\r\n C\r\n",
            "1.1[ ]A|2.1[1]B|2.2[ ]C|"},
        {"a skip on the first row opens an empty page 1", "1A\r\n", "1.1[1]A|"},
        {"each skip starts a page, even an empty one", "1A\r\n1\r\n1C\r\n", "1.1[1]A|2.1[1]|3.1[1]C|"},
        {"controls other than 1 never start a page", "1A\r\n0B\r\n-C\r\n+D\r\n2E\r\n",
            "1.1[1]A|1.2[0]B|1.3[-]C|1.4[+]D|1.5[2]E|"},
        {"an empty line is a blank row", "1A\r\n\r\n\n B\r\n", "1.1[1]A|1.2[ ]|1.3[ ]|1.4[ ]B|"},
        {"trailing blanks and a stray CR are data", "1A  \r\n B\rC \r\n", "1.1[1]A  |1.2[ ]B\rC |"},
        {"only the one CR before LF is a line end", " A\r\r\n", "1.1[ ]A\r|"},
        {"Windows-1252 bytes pass unchanged", "1\xE5\xE4\xF6\xC5\xC4\xD6\x80\r\n",
            "1.1[1]\xE5\xE4\xF6\xC5\xC4\xD6\x80|"},
        {"the widest row fits", "1" + std::string(378, 'x') + "\r\n", "1.1[1]" + std::string(378, 'x') + "|"},
        {"the widest row fits without CR", "1" + std::string(378, 'x') + "\n",
            "1.1[1]" + std::string(378, 'x') + "|"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReadAll(c.bytes), c.rows) << c.fault;
}

TEST(SpoolReader, RefusesWhatTheArchiveCannotHold)
{
    std::string manyPages;
    for (int i = 0; i < 100000; ++i)
        manyPages += "1\n";
    // The empty-line case works because a first row without a skip still opens page 1, so all
    // 100000 blank rows land there and row 100000 is one too many.
    const struct
    {
        const char *fault;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"an empty file", "", "Spool file test.spl holds no printed rows"},
        {"a row one byte too wide", "1" + std::string(379, 'x') + "\r\n",
            "Spool file test.spl, line 1: the row is longer than 378 characters"},
        {"a too wide row counts its line", "1A\r\n " + std::string(379, 'x'),
            "Spool file test.spl, line 2: the row is longer than 378 characters"},
        // Refused as soon as the limit passes, not after reading the rest of the file into the row.
        {"a file without line ends", std::string(1 << 20, 'x'),
            "Spool file test.spl, line 1: the row is longer than 378 characters"},
        {"a NUL in a row", std::string("1A\r\n B\0C\r\n", 10),
            "Spool file test.spl, line 2: the row holds a NUL byte"},
        {"a NUL as control", std::string("\0A\r\n", 4),
            "Spool file test.spl, line 1: the row holds a NUL byte"},
        {"more pages than FPAGES holds", manyPages,
            "Spool file test.spl, line 100000: more than 99999 pages"},
        {"more rows on a page than FLINE holds", std::string(100000, '\n'),
            "Spool file test.spl, line 100000: more than 99999 rows on page 1"},
    };
    // A case that throws nothing is reported by ADD_FAILURE and the loop goes on; an exception of
    // another type leaves the loop and fails the whole test.
    for (const auto &c : cases) {
        try {
            ReadAll(c.bytes);
            ADD_FAILURE() << c.fault << ": no exception";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), c.message) << c.fault;
        }
    }
}

} // namespace
