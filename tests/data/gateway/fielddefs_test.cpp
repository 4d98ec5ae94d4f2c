// Reading the field-definitions document into owned field entries.
#include "data/gateway/FieldDefs.h"

#include "data/gateway/GatewayErrors.h"
#include "data/gateway/XMLParser.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora {
namespace {

using test::FailsWith;

// What one entry must hold after reading.
struct TExpectedField
{
    // Compared with defs.Key(i): the text right after the field start tag, which the rows show can
    // differ from the name child or stand in for a missing one.
    std::string Key {};
    std::string Name {};
    // Zero, empty texts and false flags are what an entry must hold when its child is absent; rows
    // that give fewer members, such as {"A", "A"}, rely on these defaults for the rest.
    int Size = 0;
    std::string DataType {};
    bool Required = false;
    bool ReadOnly = false;
    std::string Origin {};
};

// One row of the table. Fault labels every failure message, Document is passed whole to
// ReadFieldDefsDocument, and Fields lists the expected entries in document order.
struct TDocumentCase
{
    const char *Fault;
    std::string Document;
    std::vector<TExpectedField> Fields;
};

// Lines end in CRLF, and the two fields set Required and ReadOnly to opposite values, so swapping
// the two flags would fail the first row.
const std::string CustomerDoc
    = "<fielddefs>\r\n"
      "<field>KUNDNR<name>KUNDNR</name><size>10</size><datatype>int32</datatype>"
      "<required>true</required><readonly>false</readonly><origin>KUND.KUNDNR</origin>"
      "</field>\r\n"
      "<field>NAMN<name>NAMN</name><size>40</size><datatype>string</datatype>"
      "<required>false</required><readonly>true</readonly><origin>KUND.NAMN</origin>"
      "</field>\r\n"
      "</fielddefs>\r\n";

// Rows cover skipping text before the root, duplicate names, letter case in tags but not in
// values, untrimmed texts, unknown children, documents cut short and a field after the root end
// tag. An empty Fields list means the document must give no entries at all.
const std::vector<TDocumentCase> DocumentCases = {
    {"every child is read into its member", CustomerDoc,
        {{"KUNDNR", "KUNDNR", 10, "int32", true, false, "KUND.KUNDNR"},
            {"NAMN", "NAMN", 40, "string", false, true, "KUND.NAMN"}}},
    {"fielddefs without fields gives no entries", "<fielddefs></fielddefs>", {}},
    {"anything before fielddefs is skipped, a declaration included",
        "<?xml version=\"1.0\"?><field>X<name>X</name></field><fielddefs><field>A<name>A</name></field>"
        "</fielddefs>",
        {{"A", "A"}}},
    {"two fields of one name stay two entries in document order",
        "<fielddefs><field>A<name>ID</name><size>1</size></field><field>B<name>ID</name><size>2</size></"
        "field>"
        "</fielddefs>",
        {{"ID", "ID", 1}, {"ID", "ID", 2}}},
    {"a field without name keeps the text after its start tag as key",
        "<fielddefs><field>KEY1<size>3</size></field></fielddefs>", {{"KEY1", "", 3}}},
    {"tag names in any letter case, TRUE sets a flag",
        "<FieldDefs><FIELD>A<Name>A</NAME><Required>TRUE</Required><READONLY>True</readonly>"
        "<DataType>date</DATATYPE><SIZE>8</size></Field></FIELDDEFS>",
        {{"A", "A", 8, "date", true, true}}},
    {"the datatype text keeps its letter case",
        "<fielddefs><field>A<datatype>Blob</datatype></field></fielddefs>", {{"A", "", 0, "Blob"}}},
    {"a flag text other than true clears the flag, blanks are not trimmed",
        "<fielddefs><field>A<required>yes</required><readonly>true </readonly></field></fielddefs>",
        {{"A", "", 0, "", false, false}}},
    {"texts are taken unchanged", "<fielddefs><field> k <name> A&amp;B </name></field></fielddefs>",
        {{" A&amp;B ", " A&amp;B "}}},
    {"unknown children are read and ignored",
        "<fielddefs><field>A<scale>2</scale><name>A</name><precision>9</precision></field></fielddefs>",
        {{"A", "A"}}},
    {"a document ending inside a field keeps what was read",
        "<fielddefs><field>A<name>A</name><size>5</size>", {{"A", "A", 5}}},
    {"an unclosed field ends at the end tag of the list", "<fielddefs><field>A<name>A</name></fielddefs>",
        {{"A", "A"}}},
    {"a field after the fielddefs end tag is still read",
        "<fielddefs><field>A</field></fielddefs><field>B<name>B</name></field>", {{"A", ""}, {"B", "B"}}},
    {"a size with a leading blank is an integer", "<fielddefs><field>A<size> 12</size></field></fielddefs>",
        {{"A", "", 12}}},
    {"an empty element child reads an empty text",
        "<fielddefs><field>A<origin /></origin></field></fielddefs>", {{"A"}}},
};

// Each row is read into a fresh TFieldDefs. The count is asserted first, so the loop below never
// indexes row.Fields past its end.
TEST(FieldDefsTest, ReadsDocuments)
{
    for (const TDocumentCase &row : DocumentCases) {
        TFieldDefs defs;
        ReadFieldDefsDocument(row.Document, defs);
        // ASSERT stops the test at the first row whose count differs, before any member is
        // compared.
        ASSERT_EQ(defs.Count(), static_cast<int>(row.Fields.size())) << row.Fault;
        for (int i = 0; i < defs.Count(); ++i) {
            // Count() is an int, hence the cast to index the expected vector.
            const TExpectedField &expected = row.Fields[static_cast<std::size_t>(i)];
            const TODBCField &field = defs.Field(i);
            EXPECT_EQ(defs.Key(i), expected.Key) << row.Fault << ", field " << i;
            EXPECT_EQ(field.Name, expected.Name) << row.Fault << ", field " << i;
            EXPECT_EQ(field.Size, expected.Size) << row.Fault << ", field " << i;
            EXPECT_EQ(field.DataType, expected.DataType) << row.Fault << ", field " << i;
            EXPECT_EQ(field.Required, expected.Required) << row.Fault << ", field " << i;
            EXPECT_EQ(field.ReadOnly, expected.ReadOnly) << row.Fault << ", field " << i;
            EXPECT_EQ(field.Origin, expected.Origin) << row.Fault << ", field " << i;
        }
    }
}

// None of these has an element named fielddefs: the empty document, a different root and a name
// one letter short. Each must fail with EODBCError and this message, spelled exactly as the reader
// raises it.
TEST(FieldDefsTest, DocumentsWithoutFieldDefsFail)
{
    for (const char *document : {"", "<fields><field>A</field></fields>", "<fielddef></fielddef>"}) {
        TFieldDefs defs;
        EXPECT_TRUE(
            FailsWith<EODBCError>([&] { ReadFieldDefsDocument(document, defs); }, "Unknown fieldefs class"))
            << '"' << document << '"';
    }
}

// Each document has a child start tag that its next end tag does not match. The message quotes the
// tag as written, keeping its letter case; in the last row the tag named is "/fielddefs".
TEST(FieldDefsTest, UnclosedChildrenFailNamingTheStartTag)
{
    struct
    {
        const char *Fault;
        const char *Document;
        const char *Message;
    } cases[] = {
        {"size closed by another end tag", "<fielddefs><field>A<size>1</name></field></fielddefs>",
            "Malformed request, tag\"size\" has no ending tag:"},
        {"an end tag that only begins like the start tag",
            "<fielddefs><field>A<name>A</names></field></fielddefs>",
            "Malformed request, tag\"name\" has no ending tag:"},
        {"the name keeps the letter case of the start tag", "<fielddefs><field>A<Size>1<name>A</name>",
            "Malformed request, tag\"Size\" has no ending tag:"},
        {"an unknown child must be closed too",
            "<fielddefs><field>A<scale>2<name>A</name></field></fielddefs>",
            "Malformed request, tag\"scale\" has no ending tag:"},
        {"an empty-element child still needs its end tag",
            "<fielddefs><field>A<origin /><name>A</name></field></fielddefs>",
            "Malformed request, tag\"origin\" has no ending tag:"},
        {"the list end tag inside an open field followed by more tags",
            "<fielddefs><field>A</fielddefs><field>B</field>",
            "Malformed request, tag\"/fielddefs\" has no ending tag:"},
    };
    // Every case gets its own TFieldDefs, so entries left by an earlier failing case cannot be
    // counted here.
    for (const auto &c : cases) {
        TFieldDefs defs;
        EXPECT_TRUE(
            FailsWith<EXMLParseException>([&] { ReadFieldDefsDocument(c.Document, defs); }, c.Message))
            << c.Fault;
    }
}

// The size text is a one followed by the letter O. The conversion error quotes the text as found.
TEST(FieldDefsTest, SizeThatIsNotAnIntegerIsAConversionError)
{
    TFieldDefs defs;
    EXPECT_TRUE(FailsWith<EConvertError>(
        [&] { ReadFieldDefsDocument("<fielddefs><field>A<size>1O</size></field></fielddefs>", defs); },
        "'1O' is not a valid integer value"));
}

// The document fails at the second field's size, yet both entries remain. The second entry exists
// with its name already set when its size fails to convert.
TEST(FieldDefsTest, EntriesReadBeforeAFailureStay)
{
    TFieldDefs defs;
    EXPECT_THROW(ReadFieldDefsDocument("<fielddefs><field>A<name>A</name></field><field>B<name>B</name>"
                                       "<size>x</size></field></fielddefs>",
                     defs),
        EConvertError);
    // Two entries, counting the one whose size could not be read.
    ASSERT_EQ(defs.Count(), 2);
    EXPECT_EQ(defs.Key(0), "A");
    EXPECT_EQ(defs.Key(1), "B");
    EXPECT_EQ(defs.Field(1).Name, "B");
}

// The two keys are a and b, so the match is on the name child. "id" matches both ID and Id and
// must give 0, the first; a name found nowhere gives -1.
TEST(FieldDefsTest, IndexOfFindsTheFirstEntryWithoutLetterCase)
{
    TFieldDefs defs;
    ReadFieldDefsDocument("<fielddefs><field>a<name>ID</name></field><field>b<name>Id</name></field>"
                          "<field>c<name>NAMN</name></field></fielddefs>",
        defs);
    EXPECT_EQ(defs.IndexOf("id"), 0);
    EXPECT_EQ(defs.IndexOf("namn"), 2);
    EXPECT_EQ(defs.IndexOf("missing"), -1);
}

} // namespace
} // namespace lumora
