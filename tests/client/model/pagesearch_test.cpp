// Text search over pages built from archive values without a server: matching within a line (word,
// letter case of the whole Latin-1 range, lines printed over themselves) and the walk across pages.
#include "client/model/LumoraObjects.h"
#include "client/model/PageSearch.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lumora {

// gtest prints hits in failure messages through this overload; it sits in namespace lumora so
// argument-dependent lookup finds it beside TSearchHit.
void PrintTo(const TSearchHit &hit, std::ostream *out)
{
    *out << "page " << hit.PageNumber << " line " << hit.Line << " column " << hit.Column << " length "
         << hit.Length;
}

namespace {

// The record holds archive text fields; only FPAGES varies, and it must match the number of pages
// the caller then sets.
TCatalogRecord Catalog(int pages)
{
    TCatalogRecord record;
    record.FDATE = "20240115";
    record.FTIME = "93015";
    record.FHGHT = "66";
    record.FWIDTH = "80";
    record.FPAGES = std::to_string(pages);
    record.FCPI = "10";
    record.FLPI = "6";
    record.FID = "0000000042";
    record.FTXT = "Faktura";
    return record;
}

// Three pages of Windows-1252 text (the archive's bytes): "\xC5" is "Å", "\xE5" "å", "\xC4" "Ä",
// "\xD6" "Ö".
class TSearchedDocument
{
public:
    TSearchedDocument()
        : Document(nullptr, Catalog(3))
    {
        // Search texts in the cases are UTF-8 ("\xC3\xA5" is "å"), but a hit counts page
        // characters of one byte each. "\xC5kesson" starts at column 6, after "Kund ", and is 7
        // long; "V\xC4XJ\xD6" starts at column 15.
        Page(1, {"Kund \xC5kesson  V\xC4XJ\xD6", "Summa 100"});
        Page(2, {"Fakturanummer 17", "faktura", "Sk\xE5ne"});
        Page(3, {"\xC5kessons AB", "FAKTURA 3"});
    }

    void Page(int number, const std::vector<std::string> &lines)
    {
        std::vector<TRowRecord> rows;
        int line = 0;
        for (const std::string &text : lines) {
            ++line;
            // Each row gets its page number, its 1-based line number and " " as control; in these
            // pages that puts each text on the next line, so a hit's line is the text's position
            // in the list.
            rows.push_back({std::to_string(number), std::to_string(line), " ", text});
        }
        // Page numbers here are 1-based, while SetPage takes the 0-based index.
        Document.SetPage(number - 1, std::make_unique<TPrintPage>(Document, number, rows));
    }

    TPrintFile Document;
};

struct TSearchCase
{
    const char *Name;
    const char *Text;
    bool WholeWord;
    bool MatchCase;
    bool Forward;
    // A 1-based page and an optional earlier hit. Without a hit, a forward search from page 1
    // still finds nothing there for "faktura" and goes on to page 2; with a hit, the search
    // resumes just past it, or just before it when going back.
    TSearchStart Start;
    std::optional<TSearchHit> Expected; // none: not found
};

void PrintTo(const TSearchCase &row, std::ostream *out)
{
    *out << row.Name;
}

class PageSearchWalk : public testing::TestWithParam<TSearchCase>
{ };

TEST_P(PageSearchWalk, FindsTheNextOccurrence)
{
    const TSearchCase &row = GetParam();
    TSearchedDocument searched;
    const TSearchOptions options {row.Text, row.WholeWord, row.MatchCase, row.Forward};
    const TSearchResult result = FindNext(searched.Document, options, row.Start);
    // A case without an expected hit checks only that the outcome is soNotFound.
    if (!row.Expected) {
        EXPECT_EQ(result.Outcome, TSearchOutcome::soNotFound);
        return;
    }
    ASSERT_EQ(result.Outcome, TSearchOutcome::soFound);
    EXPECT_EQ(result.Hit, *row.Expected);
}

const TSearchCase SearchCases[] = {
    {"PartOfAWordFromPageOne", "faktura", false, false, true, {1, {}}, TSearchHit {2, 1, 1, 7}},
    {"WholeWordSkipsPartOfAWord", "faktura", true, false, true, {1, {}}, TSearchHit {2, 2, 1, 7}},
    {"MatchCaseSkipsOtherCase", "FAKTURA", false, true, true, {1, {}}, TSearchHit {3, 2, 1, 7}},
    {"OnlyOccurrenceIsFoundAgainAfterComingRound", "faktura", true, true, true, {2, TSearchHit {2, 2, 1, 7}},
        TSearchHit {2, 2, 1, 7}},
    {"LowerAringFindsUpperWithoutMatchCase", "\xC3\xA5", false, false, true, {1, {}},
        TSearchHit {1, 1, 6, 1}},
    {"LowerAringSkipsUpperWithMatchCase", "\xC3\xA5", false, true, true, {1, {}}, TSearchHit {2, 3, 3, 1}},
    {"UpperAringFindsOnlyUpperWithMatchCase", "\xC3\x85kessons", false, true, true, {1, {}},
        TSearchHit {3, 1, 1, 8}},
    {"LatinLettersFoldBothWays", "v\xC3\xA4xj\xC3\xB6", true, false, true, {2, {}}, TSearchHit {1, 1, 15, 5}},
    {"WholeWordIsNotPartOfALongerName", "\xC3\xA5kesson", true, false, true, {1, TSearchHit {1, 1, 6, 7}},
        TSearchHit {1, 1, 6, 7}},
    {"PartOfWordGoesOnToTheLongerName", "\xC3\xA5kesson", false, false, true, {1, TSearchHit {1, 1, 6, 7}},
        TSearchHit {3, 1, 1, 7}},
    {"WrapsFromTheLastPageToTheFirst", "Summa", false, false, true, {3, {}}, TSearchHit {1, 2, 1, 5}},
    {"PreviousWrapsFromTheFirstPageToTheLastHitOfTheLast", "faktura", false, false, false, {1, {}},
        TSearchHit {3, 2, 1, 7}},
    {"PreviousFromAHitGoesBackAPage", "faktura", false, false, false, {3, TSearchHit {3, 2, 1, 7}},
        TSearchHit {2, 2, 1, 7}},
    {"PreviousWithinThePage", "faktura", false, false, false, {2, TSearchHit {2, 2, 1, 7}},
        TSearchHit {2, 1, 1, 7}},
    {"NextWithinThePageAfterTheCaret", "a", false, true, true, {2, TSearchHit {2, 1, 2, 1}},
        TSearchHit {2, 1, 7, 1}},
    {"NotFound", "xyz", false, false, true, {2, {}}, std::nullopt},
    {"EmptyTextIsNotFound", "", false, false, true, {1, {}}, std::nullopt},
};

// Each instance is named after its Name, so the names must be unique and consist of letters,
// digits and underscores only, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, PageSearchWalk, testing::ValuesIn(SearchCases),
    [](const testing::TestParamInfo<TSearchCase> &row) { return std::string(row.param.Name); });

TEST(PageSearchTest, HitsOfAPageComeInReadingOrderOncePerPrintedPlace)
{
    TPrintFile document(nullptr, Catalog(1));
    // The second row is printed over the first ("+" advances no line), as a bold line is; the third
    // lands two lines further down ("0").
    document.SetPage(0,
        std::make_unique<TPrintPage>(document, 1,
            std::vector<TRowRecord> {
                {"1", "1", " ", "ab ab"}, {"1", "2", "+", "ab ab"}, {"1", "3", "0", "xabab"}}));
    const std::vector<TSearchHit> hits = FindOnPage(document.GetPage(0), {"AB", false, false, true});
    const std::vector<TSearchHit> expected = {{1, 1, 1, 2}, {1, 1, 4, 2}, {1, 3, 2, 2}, {1, 3, 4, 2}};
    EXPECT_EQ(hits, expected);
}

// Every page after the first is announced before it is read, and the announcement can stop the walk.
TEST(PageSearchTest, EveryFurtherPageIsAnnouncedAndCanCancel)
{
    TSearchedDocument searched;
    int announced = 0;
    const TSearchResult notFound
        = FindNext(searched.Document, {"xyz", false, false, true}, {1, {}}, [&] { return ++announced > 0; });
    EXPECT_EQ(notFound.Outcome, TSearchOutcome::soNotFound);
    EXPECT_EQ(announced, 2);

    announced = 0;
    const TSearchResult cancelled = FindNext(
        searched.Document, {"Summa", false, false, true}, {2, {}}, [&] { return ++announced < 2; });
    EXPECT_EQ(cancelled.Outcome, TSearchOutcome::soCancelled);
    EXPECT_EQ(announced, 2);
}

} // namespace
} // namespace lumora
