// The tag reader of the field-definitions document.
#include "data/gateway/XMLParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora {
namespace {

// One call on the parser and what it must give: NextTag (name and EmptyElement) or ReadText.
struct TCall
{
    // Kind chooses whether the test calls NextTag or ReadText. Result is the expected tag name or
    // text.
    enum { Tag, Text } Kind;
    std::string Result;
    // EmptyElement is checked only for Tag calls and defaults to false.
    bool EmptyElement = false;
};

TCall Tag(std::string name, bool emptyElement = false)
{
    return {TCall::Tag, std::move(name), emptyElement};
}

TCall Text(std::string text)
{
    return {TCall::Text, std::move(text)};
}

struct TParserCase
{
    const char *Fault;
    std::string Document;
    std::vector<TCall> Calls;
    bool AtEndAfter;
};

// Each case runs its Calls in order on one parser. AtEndAfter says whether all input is consumed
// afterwards; for "<a><b>", one NextTag leaves "<b>" unread. A blank before "/>" marks an empty
// element, while "<a/>" yields the name "a/".
const std::vector<TParserCase> ParserCases = {
    {"element with text and end tag", "<a>text</a>", {Tag("a"), Text("text"), Tag("/a")}, true},
    {"blank and slash before > make an empty element", "<a />", {Tag("a", true), Text("")}, true},
    {"slash right after the name is part of the name", "<a/>", {Tag("a/", false)}, true},
    {"attributes are stepped over, a slash inside them does not count", "<a href=\"x/y\">t",
        {Tag("a"), Text("t")}, true},
    {"the XML declaration reads as a tag named xml", "<?xml version=\"1.0\"?>\r\n<x>", {Tag("xml"), Tag("x")},
        true},
    {"text where a tag is expected reads as a name and swallows the next tag", "junk<b>x",
        {Tag("junk"), Text("x")}, true},
    {"a character outside the name set ends the name", "<a-b>c", {Tag("a"), Text("c")}, true},
    {"underscore and digits are name characters", "<_f1>", {Tag("_f1")}, true},
    {"text is taken unchanged: blanks and entities stay", "<n> A&amp;B </n>",
        {Tag("n"), Text(" A&amp;B "), Tag("/n")}, true},
    {"text without a following tag runs to the end", "<n>rest", {Tag("n"), Text("rest")}, true},
    {"an unclosed tag runs to the end", "<a b", {Tag("a")}, true},
    {"line breaks between tags are skipped", "<a>\r\n</a>\r\n<b>", {Tag("a"), Tag("/a"), Tag("b")}, true},
    {"the parser stops after the tag it read", "<a><b>", {Tag("a")}, false},
    {"an empty document yields an empty name", "", {Tag("")}, true},
};

TEST(XMLParserTest, ReadsTagsAndTexts)
{
    for (const TParserCase &row : ParserCases) {
        TXMLParser parser(row.Document);
        // The index i is streamed with each failure, so a wrong result names the call where it
        // happened.
        for (std::size_t i = 0; i < row.Calls.size(); ++i) {
            const TCall &call = row.Calls[i];
            if (call.Kind == TCall::Tag) {
                EXPECT_EQ(parser.NextTag(), call.Result) << row.Fault << ", call " << i;
                EXPECT_EQ(parser.EmptyElement(), call.EmptyElement) << row.Fault << ", call " << i;
            } else {
                EXPECT_EQ(parser.ReadText(), call.Result) << row.Fault << ", call " << i;
            }
        }
        EXPECT_EQ(parser.AtEnd(), row.AtEndAfter) << row.Fault;
    }
}

TEST(XMLParserTest, AtEndAtOnceForAnEmptyDocumentOnly)
{
    // A single blank already counts as unread input, so only the empty document starts at its end.
    EXPECT_TRUE(TXMLParser("").AtEnd());
    EXPECT_FALSE(TXMLParser(" ").AtEnd());
}

TEST(XMLParserTest, NextTagClearsEmptyElement)
{
    // "<a />" sets EmptyElement, and the following NextTag must clear it for the ordinary "<b>".
    TXMLParser parser("<a /><b>");
    parser.NextTag();
    ASSERT_TRUE(parser.EmptyElement());
    EXPECT_EQ(parser.NextTag(), "b");
    EXPECT_FALSE(parser.EmptyElement());
}

TEST(XMLParserTest, FindTagIgnoresLetterCaseAndStopsAtTheEnd)
{
    // FindTag matches names regardless of letter case. It leaves the parser just after the found
    // tag, so the next NextTag gives the following "field".
    TXMLParser found("<?xml?><root><FieldDefs><field>");
    EXPECT_TRUE(found.FindTag("fielddefs"));
    EXPECT_EQ(found.NextTag(), "field");

    TXMLParser missing("<root><field></root>");
    // A failed search consumes the whole document; the empty document fails at once.
    EXPECT_FALSE(missing.FindTag("fielddefs"));
    EXPECT_TRUE(missing.AtEnd());

    TXMLParser empty("");
    EXPECT_FALSE(empty.FindTag("fielddefs"));
}

} // namespace
} // namespace lumora
