// Names of a data source that folds unquoted identifiers to lower case, in the case the client expects.
#include "tools/odbcserver/NameCase.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// Under UpperForLowerFolding a name is raised only when it holds no capital, since a capital can
// only be there if the name was quoted. Signs and bytes outside the ASCII letters, such as 0xE5,
// stay as they are. AsStored returns the name untouched.
TEST(NameCaseTest, ReportedNamesAreUpperCaseOnlyWhereTheDataSourceFolded)
{
    const struct
    {
        const char *Name;
        TNameCase Case;
        const char *Reported;
        const char *Catches;
    } cases[] = {
        {"kund_namn", TNameCase::UpperForLowerFolding, "KUND_NAMN", "a folded name"},
        {"Mixed", TNameCase::UpperForLowerFolding, "Mixed", "a capital shows the name was quoted"},
        {"?column?", TNameCase::UpperForLowerFolding, "?COLUMN?", "signs stay"},
        {"m\xE5nad", TNameCase::UpperForLowerFolding, "M\xE5NAD", "code page bytes stay as they are"},
        {"kund", TNameCase::AsStored, "kund", "a data source that does not fold"},
        {"", TNameCase::UpperForLowerFolding, "", "an empty name"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReportedName(c.Name, c.Case), c.Reported) << c.Catches;
    EXPECT_EQ(ReportedQualifiedName("kund.id", TNameCase::UpperForLowerFolding), "KUND.ID");
    // A qualified name is split at the dot and each part is decided on its own, so "CamelTable"
    // keeps its case while "plain" is raised.
    EXPECT_EQ(ReportedQualifiedName("CamelTable.plain", TNameCase::UpperForLowerFolding), "CamelTable.PLAIN")
        << "each part on its own";
    EXPECT_EQ(ReportedQualifiedName("", TNameCase::UpperForLowerFolding), "");
}

// The opposite direction, for names the client sends. Under folding, unquoted names and patterns
// are lowered. A name in double quotes is taken literally under either setting, with the outer
// quotes removed and a doubled quote reduced to one. A lone quote character is no quoted name and
// comes back unchanged.
TEST(NameCaseTest, StoredNamesAreFoldedUnlessQuoted)
{
    const struct
    {
        const char *Name;
        TNameCase Case;
        const char *Stored;
        const char *Catches;
    } cases[] = {
        {"KUND_NAMN", TNameCase::UpperForLowerFolding, "kund_namn", "folded as the data source folds"},
        {"K%", TNameCase::UpperForLowerFolding, "k%", "a pattern"},
        {"\"CamelTable\"", TNameCase::UpperForLowerFolding, "CamelTable", "quoted: as written"},
        {"\"ODD\"\"NAME\"", TNameCase::AsStored, "ODD\"NAME", "a doubled quote stands for one"},
        {"\"", TNameCase::UpperForLowerFolding, "\"", "a lone quote is no quoted name"},
        {"KUND", TNameCase::AsStored, "KUND", "a data source that does not fold"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StoredName(c.Name, c.Case), c.Stored) << c.Catches;
}

} // namespace
} // namespace lumora
