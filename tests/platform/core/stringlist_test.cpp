/*
 * Checks TStringList end to end: index bounds, sorting and binary search, duplicate rules,
 * splitting and joining text, comma text, name=value access, and loading and saving files. Three
 * helpers keep the checks short. ListOf builds a list with plain Add calls, ItemsOf copies a list
 * into a vector so whole contents compare in one assertion, and ExpectError demands one exception
 * type with an exact message. Most tests are tables of cases run in a loop. The why text goes into
 * each failure message, so a broken case names itself.
 */
#include "platform/core/Exceptions.h"
#include "platform/core/StringList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using namespace lumora;

namespace {

using Items = std::vector<std::string>;

// The list's iterators yield the items in index order.
Items ItemsOf(const TStringList &list)
{
    return Items(list.begin(), list.end());
}

// Items are added one by one, so an unsorted list keeps them in the order given.
TStringList ListOf(const Items &items)
{
    TStringList list;
    for (const std::string &item : items)
        list.Add(item);
    return list;
}

// Passes only if the action throws TError or a subclass with exactly this message. Returning
// normally or throwing any other type adds a failure tagged with why.
template<typename TError>
void ExpectError(const std::function<void()> &action, const std::string &message, const std::string &why)
{
    try {
        action();
        ADD_FAILURE() << why << ": no exception";
    } catch (const TError &e) {
        EXPECT_EQ(e.Message(), message) << why;
    } catch (...) {
        ADD_FAILURE() << why << ": wrong exception type";
    }
}

} // namespace

TEST(StringList, BadIndexesAreRefused)
{
    TStringList list = ListOf({"a", "b"});
    // The list holds two items, so 2 is the first bad index for reads and deletes. Insert accepts
    // 2, and 3 is its first bad index.
    const struct
    {
        const char *why;
        std::function<void()> action;
        const char *message;
    } cases[] = {
        {"negative index", [&] { (void)list[-1]; }, "List index out of bounds (-1)"},
        {"index == Count", [&] { (void)list.Strings(2); }, "List index out of bounds (2)"},
        {"Delete past the end", [&] { list.Delete(2); }, "List index out of bounds (2)"},
        {"Insert beyond Count", [&] { list.Insert(3, "x"); }, "List index out of bounds (3)"},
        {"Names checks too", [&] { (void)list.Names(5); }, "List index out of bounds (5)"},
    };
    for (const auto &c : cases)
        ExpectError<EListError>(c.action, c.message, c.why);
    // Count is 2, so "c" goes at the end: a b c. Then "z" goes in front: z a b c. Deleting index 1
    // removes "a".
    list.Insert(2, "c"); // Insert at Count appends
    list.Insert(0, "z");
    list.Delete(1);
    EXPECT_EQ(ItemsOf(list), (Items {"z", "b", "c"}));
}

TEST(StringList, SortedListKeepsOrderAndFindsByBinarySearch)
{
    TStringList list = ListOf({"delta", "Bravo", "alpha"});
    // Turning sorting on re-sorts the items already present.
    list.SetSorted(true);
    EXPECT_EQ(ItemsOf(list), (Items {"alpha", "Bravo", "delta"})) << "sorting ignores case by default";
    // Add on a sorted list returns the index it chose. "Charlie" falls between "Bravo" at 1 and
    // "delta", so it lands at 2.
    EXPECT_EQ(list.Add("Charlie"), 2);
    EXPECT_EQ(ItemsOf(list), (Items {"alpha", "Bravo", "Charlie", "delta"}));

    int index = -1;
    EXPECT_TRUE(list.Find("CHARLIE", index));
    EXPECT_EQ(index, 2);
    // A miss still sets index to the insertion point. "beta" sorts after "alpha" and before
    // "Bravo" when case is ignored, giving 1.
    EXPECT_FALSE(list.Find("beta", index));
    EXPECT_EQ(index, 1) << "not found: where Add would insert";
    EXPECT_EQ(list.IndexOf("DELTA"), 3);
    EXPECT_EQ(list.IndexOf("echo"), -1);

    // Switching case sensitivity re-sorts. Uppercase bytes come before lowercase, so "Bravo" and
    // "Charlie" move ahead of "alpha".
    list.SetCaseSensitive(true);
    EXPECT_EQ(ItemsOf(list), (Items {"Bravo", "Charlie", "alpha", "delta"}))
        << "byte order when case-sensitive";
    EXPECT_EQ(list.IndexOf("DELTA"), -1);
    EXPECT_EQ(list.IndexOf("delta"), 3);

    // An insert at a chosen position could break the order, so a sorted list refuses it.
    ExpectError<EListError>(
        [&] { list.Insert(0, "x"); }, "Operation not allowed on sorted list", "Insert would break the order");
}

// Each case sorts "B" and "a" into a, B, then adds "b", which equals "B" when case is ignored.
// Ignore keeps the list as it is, Accept places "b" before "B", and Error raises.
TEST(StringList, DuplicatesRuleOnSortedLists)
{
    const struct
    {
        TDuplicates rule;
        Items expected;
        const char *error;
    } cases[] = {
        {TDuplicates::dupIgnore, {"a", "B"}, nullptr},
        {TDuplicates::dupAccept, {"a", "b", "B"}, nullptr},
        {TDuplicates::dupError, {"a", "B"}, "String list does not allow duplicates"},
    };
    for (const auto &c : cases) {
        TStringList list;
        list.SetSorted(true);
        list.SetDuplicates(c.rule);
        list.Add("B");
        list.Add("a");
        if (c.error) {
            ExpectError<EListError>([&] { list.Add("b"); }, c.error, "dupError");
        } else {
            const int index = list.Add("b");
            // Under dupIgnore, Add returns the index of the existing "B" rather than a new slot.
            EXPECT_EQ(list[index], c.rule == TDuplicates::dupIgnore ? "B" : "b") << int(c.rule);
        }
        EXPECT_EQ(ItemsOf(list), c.expected) << int(c.rule);
    }
    // An unsorted list takes every item, whatever the rule.
    TStringList unsorted;
    unsorted.SetDuplicates(TDuplicates::dupError);
    unsorted.Add("x");
    unsorted.Add("x");
    EXPECT_EQ(unsorted.Count(), 2);
}

// Each case loads the text with SetText into a fresh list and compares the resulting items.
TEST(StringList, TextSplitsAtEveryLineBreakKind)
{
    const struct
    {
        const char *why;
        std::string text;
        Items items;
    } cases[] = {
        {"CR LF, LF and CR all end a line", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a final line break adds no item", "a\r\n", {"a"}},
        {"empty lines are items", "a\n\n\r\nb", {"a", "", "", "b"}},
        {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
        {"empty text, empty list", "", {}},
        {"one break, one empty item", "\r\n", {""}},
        {"bytes stay bytes", std::string("\xe5\0x", 3), {std::string("\xe5\0x", 3)}},
    };
    for (const auto &c : cases) {
        TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(ItemsOf(list), c.items) << c.why;
    }
    // Text ends every item with CR LF, the last one included. An empty list gives empty text.
    EXPECT_EQ(ListOf({"a", "", "b"}).Text(), "a\r\n\r\nb\r\n");
    EXPECT_EQ(TStringList().Text(), "");
}

// Round trips check both directions, and reads check parsing only.
TEST(StringList, CommaTextQuotesWhatWouldOtherwiseSplit)
{
    const struct
    {
        const char *why;
        Items items;
        std::string text;
    } roundTrips[] = {
        {"plain items", {"a", "b"}, "a,b"},
        {"blank, comma and quote are quoted, quotes doubled", {"a b", "c,d", "e\"f", "tab\there"},
            "\"a b\",\"c,d\",\"e\"\"f\",\"tab\there\""},
        {"empty items between commas", {"a", "", "b", ""}, "a,,b,"},
        {"a lone empty item stays visible", {""}, "\"\""},
        {"only empty items", {"", "", ""}, ",,"},
        {"empty list", {}, ""},
    };
    // A lone empty item must be quoted: bare empty text reads back as an empty list, as the last
    // round trip shows.
    for (const auto &c : roundTrips) {
        EXPECT_EQ(ListOf(c.items).CommaText(), c.text) << c.why;
        TStringList list;
        list.SetCommaText(c.text);
        EXPECT_EQ(ItemsOf(list), c.items) << c.why;
    }

    const struct
    {
        const char *why;
        std::string text;
        Items items;
    } reads[] = {
        {"blanks around items dropped", "  a ,  b  ", {"a", "b"}},
        {"an unquoted blank separates", "a b,c", {"a", "b", "c"}},
        {"quoted item then more text", "\"a b\"c", {"a b", "c"}},
        {"missing closing quote runs to the end", "x,\"a, b", {"x", "a, b"}},
        {"quote inside an unquoted item is kept", "a\"b", {"a\"b"}},
    };
    // These inputs parse one way only. Writing the parsed items back would not give the same text.
    for (const auto &c : reads) {
        TStringList list;
        list.SetCommaText(c.text);
        EXPECT_EQ(ItemsOf(list), c.items) << c.why;
    }
}

TEST(StringList, NameValueAccess)
{
    // The name is everything before the first '=' and the value everything after it.
    TStringList list = ListOf({"DB=QS36F", "plain", "Host = x=y", "db=second"});
    EXPECT_EQ(list.Names(0), "DB");
    EXPECT_EQ(list.ValueFromIndex(0), "QS36F");
    EXPECT_EQ(list.Names(1), "") << "no separator, no name";
    EXPECT_EQ(list.ValueFromIndex(1), "") << "no separator, no value";
    // "Host = x=y" splits at its first '=' into the name "Host " and the value " x=y".
    EXPECT_EQ(list.Values("Host "), " x=y") << "split at the first separator, nothing trimmed";
    // Names are matched without case by default, so "DB=QS36F" wins as the first match before
    // "db=second" is reached.
    EXPECT_EQ(list.Values("db"), "QS36F") << "first match, case ignored";
    EXPECT_EQ(list.IndexOfName("plain"), -1);
    EXPECT_EQ(list.Values("missing"), "");

    // The first match is replaced with the name as passed, turning "DB=QS36F" into "db=LUMORA".
    // "New" has no match, so it is appended. An empty value deletes the "Host " item.
    list.SetValue("db", "LUMORA");
    list.SetValue("New", "1");
    list.SetValue("Host ", "");
    EXPECT_EQ(ItemsOf(list), (Items {"db=LUMORA", "plain", "db=second", "New=1"}))
        << "replaced in place, added at the end, deleted by an empty value";

    // With case sensitivity on, "DB" no longer matches "db=LUMORA".
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOfName("DB"), -1);
    list.SetNameValueSeparator(':');
    list.Clear();
    list.Add("a:1");
    EXPECT_EQ(list.Values("a"), "1");

    // On a sorted list, SetValue adds "a=1" at its sorted place in front. Replacing "c" keeps its
    // position.
    TStringList sorted = ListOf({"b=2", "c=3"});
    sorted.SetSorted(true);
    sorted.SetValue("a", "1");
    sorted.SetValue("c", "0");
    EXPECT_EQ(ItemsOf(sorted), (Items {"a=1", "b=2", "c=0"}));
}

TEST(StringList, FilesKeepTheirBytes)
{
    // The folder is cleared first so files left by an earlier run cannot affect the results.
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "stringlist_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string fileName = (dir / "list.txt").string();

    // Bytes are saved unchanged, the leading BOM bytes and 0xE5 included. Every item gets CR LF,
    // so the empty last item becomes a final bare CR LF.
    ListOf({"\xef\xbb\xbfone", "tv\xe5", ""}).SaveToFile(fileName);
    std::ifstream in(fileName, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "\xef\xbb\xbfone\r\ntv\xe5\r\n\r\n");

    // Loading splits mixed LF and CR LF the way SetText does. A last line without a break still
    // becomes an item.
    std::ofstream(fileName, std::ios::binary) << "a\nb\r\n\xe5";
    TStringList list;
    list.LoadFromFile(fileName);
    EXPECT_EQ(ItemsOf(list), (Items {"a", "b", "\xe5"}));

    const std::string missing = (dir / "missing.txt").string();
    // The message quotes the path and adds the system's error text. Opening, creating and reading
    // each have their own wording.
    ExpectError<EInOutError>([&] { list.LoadFromFile(missing); },
        "Cannot open file \"" + missing + "\". No such file or directory", "missing file");
    const std::string noFolder = (dir / "no" / "list.txt").string();
    ExpectError<EInOutError>([&] { list.SaveToFile(noFolder); },
        "Cannot create file \"" + noFolder + "\". No such file or directory", "missing folder");
    ExpectError<EInOutError>([&] { list.LoadFromFile(dir.string()); },
        "Cannot read file \"" + dir.string() + "\". Is a directory", "a folder");
    std::filesystem::remove_all(dir);
}
