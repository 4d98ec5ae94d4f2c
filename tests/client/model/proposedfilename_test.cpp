// The proposed name of a saved document: its parts, and archive values that try to leave the folder.
#include "client/model/LumoraObjects.h"
#include "client/model/ProposedFileName.h"
#include "platform/core/FormatSettings.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// Each test overwrites the global FormatSettings, so the fixture puts back the copy it took at
// construction after every test.
class ProposedFileNameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These date and time settings carry separators, yet the expected names show none. The
        // proposed name takes FDATE and FTIME as the catalog holds them, whatever these settings
        // say.
        FormatSettings.ShortDateFormat = "yyyy/mm/dd";
        FormatSettings.DateSeparator = "-";
        FormatSettings.LongTimeFormat = "hh:nn:ss";
        FormatSettings.TimeSeparator = ":";
    }
    void TearDown() override { FormatSettings = FSaved; }

private:
    // Initialised when the fixture object is built, which happens before SetUp overwrites the
    // settings.
    TFormatSettings FSaved = FormatSettings;
};

TCatalogRecord Catalog(const std::string &name, const std::string &fid)
{
    TCatalogRecord record;
    record.FDATE = "20080514";
    record.FTIME = "134510";
    record.FHGHT = "66";
    record.FWIDTH = "132";
    record.FPAGES = "1";
    record.FID = fid;
    record.FNAME = name;
    return record;
}

// Traced through one case: in "../../etc/passwd" each slash becomes an underscore, giving
// ".._.._etc_passwd", and the leading dot then gets one more underscore in front. The same dots
// inside the FID get no prefix because they do not start the whole name. Each control byte, as in
// "F\r\n1", becomes its own underscore.
TEST_F(ProposedFileNameTest, NameIsSpoolFileNameDateTimeAndFidInOneNameOfTheFolder)
{
    struct Case
    {
        const char *Name;
        std::string SpoolFileName, Fid;
        std::string Expected;
    } const cases[] = {
        {"the parts joined by hyphens", "QPRINT", "0000000042", "QPRINT-20080514-134510-0000000042"},
        {"letters of the code page stay", "FAKTURA\xC5\xC4\xD6", "F1",
            "FAKTURA\xC5\xC4\xD6-20080514-134510-F1"},
        {"a path in the spool file name stays in the folder", "../../etc/passwd", "F1",
            "_.._.._etc_passwd-20080514-134510-F1"},
        {"a path in the FID stays in the folder", "QPRINT", "../../x", "QPRINT-20080514-134510-.._.._x"},
        {"an absolute path becomes a name", "/tmp/x", "F1", "_tmp_x-20080514-134510-F1"},
        {"backslashes and control characters are no part of a name", "A\\B\tC\x7F", "F\r\n1",
            "A_B_C_-20080514-134510-F__1"},
        {"a leading dot would hide the file", ".profile", "F1", "_.profile-20080514-134510-F1"},
    };
    for (const Case &c : cases) {
        // With a null server the name can come only from the catalog record built above.
        const TPrintFile document(nullptr, Catalog(c.SpoolFileName, c.Fid));
        EXPECT_EQ(ProposedFileName(document), c.Expected) << c.Name;
    }
}

// Each storage format maps to its own extension, with the dot included.
TEST_F(ProposedFileNameTest, ExtensionOfEachStorageFormat)
{
    EXPECT_EQ(StorageFormatExtension(sfSpool), ".spl");
    EXPECT_EQ(StorageFormatExtension(sfText), ".txt");
    EXPECT_EQ(StorageFormatExtension(sfPdf), ".pdf");
}

} // namespace
} // namespace lumora
