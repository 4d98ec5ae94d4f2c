// The field-definitions document and the type names of ODBC column types.
#include "tools/odbcserver/FieldDefsWriter.h"
#include "tools/odbcserver/TypeMapping.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

namespace lumora {
namespace {

// Each field becomes one line: the name as bare text, then the name, size, datatype, required,
// readonly and origin elements in that order, with booleans written as true or false. These lines
// sit between the opening and closing document tags.
TEST(FieldDefsWriterTest, WritesOneLinePerFieldBetweenTheDocumentTags)
{
    // The brace order follows the expected lines: name, size, datatype, required, readonly,
    // origin; so ID is required and not read-only.
    TFieldDef id {"ID", 0, "int32", true, false, "CATALOG.FID"};
    TFieldDef name {"FNAME", 10, "string", false, true, ""};
    const std::vector<std::string> expected = {
        "<fielddefs>",
        "<field>ID<name>ID</name><size>0</size><datatype>int32</datatype><required>true</required>"
        "<readonly>false</readonly><origin>CATALOG.FID</origin></field>",
        "<field>FNAME<name>FNAME</name><size>10</size><datatype>string</datatype><required>false</required>"
        "<readonly>true</readonly><origin></origin></field>",
        "</fielddefs>",
    };
    EXPECT_EQ(FieldDefsLines({id, name}), expected);
    // The document form joins the same lines, each one ended by CR LF, the last included.
    EXPECT_EQ(FieldDefsDocument({id, name}),
        expected[0] + "\r\n" + expected[1] + "\r\n" + expected[2] + "\r\n" + expected[3] + "\r\n");
}

// With no columns the reader still gets both tags, and so a complete empty document.
TEST(FieldDefsWriterTest, AResultWithoutColumnsIsStillADocument)
{
    EXPECT_EQ(FieldDefsLines({}), (std::vector<std::string> {"<fielddefs>", "</fielddefs>"}));
}

// '<' becomes '?' so a value cannot open an element, and CR and LF each become one blank so a
// field stays on one line: "a<b\r\nc" gives "a?b  c" with two blanks. The name, its bare copy and
// the origin all get this treatment.
TEST(FieldDefsWriterTest, TextThatWouldBreakTheReaderOrTheLineIsReplaced)
{
    TFieldDef odd {"a<b\r\nc", 1, "string", false, false, "T.a<b"};
    const std::string line = FieldDefsLines({odd})[1];
    EXPECT_EQ(line,
        "<field>a?b  c<name>a?b  c</name><size>1</size><datatype>string</datatype><required>false</required>"
        "<readonly>false</readonly><origin>T.a?b</origin></field>");
}

// For each ODBC type with a sample size and scale, checks the type name and whether that name
// carries a size. Exact numerics go by precision and scale: scale 0 with precision 9 gives int32,
// 10 or 18 give int64, 19 gives double, and scale 2 gives double. Only character types, GUID and a
// code the mapping does not know report a size, and that unknown code falls back to string.
TEST(TypeMappingTest, NamesEveryOdbcTypeTheClientKnows)
{
    const struct
    {
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT scale;
        const char *name;
        bool sized;
    } cases[] = {
        {SQL_CHAR, 10, 0, "string", true},
        {SQL_VARCHAR, 10, 0, "string", true},
        {SQL_WCHAR, 10, 0, "string", true},
        {SQL_WVARCHAR, 10, 0, "string", true},
        {SQL_LONGVARCHAR, 0, 0, "memo", false},
        {SQL_WLONGVARCHAR, 0, 0, "memo", false},
        {SQL_TINYINT, 3, 0, "int16", false},
        {SQL_SMALLINT, 5, 0, "int16", false},
        {SQL_INTEGER, 10, 0, "int32", false},
        {SQL_BIGINT, 19, 0, "int64", false},
        {SQL_REAL, 7, 0, "double", false},
        {SQL_FLOAT, 15, 0, "double", false},
        {SQL_DOUBLE, 15, 0, "double", false},
        {SQL_DECIMAL, 9, 0, "int32", false},
        {SQL_NUMERIC, 10, 0, "int64", false},
        {SQL_DECIMAL, 18, 0, "int64", false},
        {SQL_DECIMAL, 19, 0, "double", false},
        {SQL_NUMERIC, 5, 2, "double", false},
        {SQL_TYPE_DATE, 10, 0, "date", false},
        {SQL_TYPE_TIME, 8, 0, "time", false},
        {SQL_TYPE_TIMESTAMP, 26, 6, "datetime", false},
        {SQL_BIT, 1, 0, "boolean", false},
        {SQL_BINARY, 4, 0, "blob", false}, // hexadecimal keeps 0x00 and trailing blanks
        {SQL_VARBINARY, 4, 0, "blob", false},
        {SQL_LONGVARBINARY, 0, 0, "blob", false},
        {SQL_GUID, 36, 0, "string", true},
        {12345, 0, 0, "string", true},
    };
    for (const auto &c : cases) {
        const TColumnKind kind = ColumnKindFor(c.type, c.size, c.scale);
        EXPECT_STREQ(DataTypeName(kind), c.name) << "SQL type " << c.type << " size " << c.size;
        EXPECT_EQ(HasSize(kind), c.sized) << "SQL type " << c.type;
    }
}

} // namespace
} // namespace lumora
