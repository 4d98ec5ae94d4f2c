// Text search over a document's pages: matching within a printed line and the walk from page to page.
#include "client/model/PageSearch.h"

#include "client/model/LumoraObjects.h"
#include "platform/core/CodePage.h"
#include "platform/core/Unicode.h"

#include <algorithm>
#include <locale.h>
#include <wctype.h>

namespace lumora {

namespace {

std::u32string Characters(std::string_view utf8)
{
    std::u32string characters;
    characters.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const TUtf8Sequence sequence = DecodeUtf8(utf8, pos);
        characters += sequence.Valid ? sequence.Code : ReplacementCharacter;
        pos += sequence.Length;
    }
    return characters;
}

void Fold(std::u32string &text)
{
    for (char32_t &c : text)
        c = FoldCase(c);
}

// Letters and digits of any script, and the underscore, make up words.
bool IsWordCharacter(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t {});
    return unicode != locale_t {} && ::iswalnum_l(static_cast<wint_t>(c), unicode) != 0;
}

bool StandsAlone(const std::u32string &line, std::size_t pos, std::size_t length)
{
    return (pos == 0 || !IsWordCharacter(line[pos - 1]))
        && (pos + length >= line.size() || !IsWordCharacter(line[pos + length]));
}

// The page's hits that a search in the options' direction meets after `caret` (all of them without
// one), nearest first.
std::optional<TSearchHit> FirstBeyond(
    const std::vector<TSearchHit> &hits, const TSearchOptions &options, const TSearchHit *caret)
{
    if (options.Forward) {
        for (const TSearchHit &hit : hits)
            if (!caret || hit > *caret)
                return hit;
    } else {
        for (auto hit = hits.rbegin(); hit != hits.rend(); ++hit)
            if (!caret || *hit < *caret)
                return *hit;
    }
    return std::nullopt;
}

} // namespace

std::vector<TSearchHit> FindOnPage(const TPrintPage &page, const TSearchOptions &options)
{
    std::u32string needle = Characters(options.Text);
    std::vector<TSearchHit> hits;
    if (needle.empty())
        return hits;
    if (!options.MatchCase)
        Fold(needle);
    const int codePage = page.Document().CodePage();
    for (int index = 0; index < page.RowCount(); ++index) {
        const TPrintRow &row = page.Rows(index);
        // A single-byte code page gives one character, so one cell on the page, for every byte.
        const std::u32string line = Characters(CodePageToUtf8(row.Text(), codePage));
        std::u32string haystack = line;
        if (!options.MatchCase)
            Fold(haystack);
        for (std::size_t pos = haystack.find(needle); pos != std::u32string::npos;) {
            if (options.WholeWord && !StandsAlone(line, pos, needle.size())) {
                pos = haystack.find(needle, pos + 1);
                continue;
            }
            hits.push_back({page.PageNumber(), row.LinePosition(), static_cast<int>(pos) + 1,
                static_cast<int>(needle.size())});
            pos = haystack.find(needle, pos + needle.size());
        }
    }
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    return hits;
}

TSearchResult FindNext(
    TPrintFile &document, const TSearchOptions &options, const TSearchStart &start, const TSearchStep &step)
{
    const int count = document.PageCount();
    if (count == 0 || options.Text.empty())
        return {};
    const int startIndex = std::clamp(start.PageNumber, 1, count) - 1;
    const TSearchHit *caret
        = start.LastHit && start.LastHit->PageNumber == startIndex + 1 ? &*start.LastHit : nullptr;
    const auto found = [](const TSearchHit &hit) {
        return TSearchResult {TSearchOutcome::soFound, hit};
    };

    const auto startHits = FindOnPage(document.GetPage(startIndex), options);
    if (const auto hit = FirstBeyond(startHits, options, caret))
        return found(*hit);
    for (int walked = 1; walked < count; ++walked) {
        if (step && !step())
            return {TSearchOutcome::soCancelled, {}};
        const int index
            = options.Forward ? (startIndex + walked) % count : (startIndex - walked + count) % count;
        // Going forward the pages are read ahead in ranges, as the outputs read them.
        TPrintPage &page
            = options.Forward ? document.GetPageAhead(index, count - 1) : document.GetPage(index);
        if (const auto hit = FirstBeyond(FindOnPage(page, options), options, nullptr))
            return found(*hit);
    }
    // Come round: the start page's part before the caret, the last hit itself included.
    if (caret)
        if (const auto hit = FirstBeyond(startHits, options, nullptr))
            return found(*hit);
    return {};
}

} // namespace lumora
