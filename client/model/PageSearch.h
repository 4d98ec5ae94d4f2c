// Finding a text in a document's printed lines, page by page, as the reader sees them on the page.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumora {

class TPrintFile;
class TPrintPage;

struct TSearchOptions
{
    std::string Text; // UTF-8, as the user typed it
    bool WholeWord = false;
    bool MatchCase = false;
    bool Forward = true;
};

// One occurrence: the page (from 1), the line of the page it is printed on (the row's LinePosition),
// its first character cell on that line (from 1) and how many cells it takes.
struct TSearchHit
{
    int PageNumber = 0;
    int Line = 0;
    int Column = 0;
    int Length = 0;

    auto operator<=>(const TSearchHit &) const = default;
};

// Every occurrence on the page in reading order (line, then column). A line printed over itself (bold
// or underlined on paper) shows each occurrence once.
std::vector<TSearchHit> FindOnPage(const TPrintPage &page, const TSearchOptions &options);

// Where a search goes on from: the page shown and the hit found last on it. Without one the search
// starts at the page's top going forward and at its end going back.
struct TSearchStart
{
    int PageNumber = 1;
    std::optional<TSearchHit> LastHit;
};

enum class TSearchOutcome { soFound, soNotFound, soCancelled };

struct TSearchResult
{
    TSearchOutcome Outcome = TSearchOutcome::soNotFound;
    TSearchHit Hit;
};

// Asked before every page the search loads after the first; false cancels the search.
using TSearchStep = std::function<bool()>;

// The next occurrence in the options' direction: the rest of the start page first, then page after
// page (loaded on demand), past the last page on to the first (or back past the first to the last),
// and finally the start page's part before the start. Not found once the search has come round.
TSearchResult FindNext(TPrintFile &document, const TSearchOptions &options, const TSearchStart &start,
    const TSearchStep &step = {});

} // namespace lumora
