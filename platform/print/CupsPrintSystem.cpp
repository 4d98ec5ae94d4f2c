// Queues, trays and resolutions from CUPS and the queues' PostScript printer descriptions.
#include "platform/print/CupsPrintSystem.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <memory>
#include <unistd.h>

// The printer-description calls are deprecated in favour of the destination-info calls, but only the
// description lists a queue's trays with their texts and default; CUPS still ships every call used here.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace lumora {

namespace {

// cupsFreeDests needs the count with the array, so the deleter carries it: Queues passes what
// cupsGetDests2 returned, Caps passes 1 for the single destination of cupsGetNamedDest.
struct TDestsDeleter
{
    int Count = 0;
    void operator()(cups_dest_t *dests) const { cupsFreeDests(Count, dests); }
};

struct TPpdDeleter
{
    void operator()(ppd_file_t *ppd) const { ppdClose(ppd); }
};

// The copy of a queue's description that CUPS hands out belongs to the caller.
class TDownloadedFile
{
public:
    // A null path (no description found) becomes empty, which tells Caps there are no trays and
    // makes the destructor skip unlink.
    explicit TDownloadedFile(const char *path)
        : FPath(path ? path : "")
    { }
    // Removes the downloaded copy whether ReadPpdCaps returned or raised.
    ~TDownloadedFile()
    {
        if (!FPath.empty())
            ::unlink(FPath.c_str());
    }
    // Not copyable, so the file is unlinked once.
    TDownloadedFile(const TDownloadedFile &) = delete;
    TDownloadedFile &operator=(const TDownloadedFile &) = delete;
    const std::string &Path() const { return FPath; }

private:
    std::string FPath;
};

// The instance is joined with "/", as in "office/duplex"; Caps splits at the first "/" to get both
// back.
std::string QueueName(const cups_dest_t &dest)
{
    std::string name = dest.name;
    if (dest.instance)
        name += std::string("/") + dest.instance;
    return name;
}

// Copies names and values into owned strings before the destination array is freed; a null value
// becomes empty.
TOptionList DestOptions(const cups_dest_t &dest)
{
    TOptionList options;
    for (int i = 0; i < dest.num_options; ++i)
        options.emplace_back(dest.options[i].name, dest.options[i].value ? dest.options[i].value : "");
    return options;
}

} // namespace

TQueueList TCupsPrintSystem::Queues()
{
    cups_dest_t *raw = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &raw);
    // Frees the array on every way out of Queues, a throw from push_back included; a count of 0
    // leaves the list empty.
    const std::unique_ptr<cups_dest_t, TDestsDeleter> dests(raw, TDestsDeleter {count});
    TQueueList list;
    for (int i = 0; i < count; ++i) {
        list.Names.push_back(QueueName(raw[i]));
        // Should several destinations be flagged, the last one is the default.
        if (raw[i].is_default)
            list.Default = list.Names.back();
    }
    return list;
}

TQueueCaps TCupsPrintSystem::Caps(const std::string &queue)
{
    // Without a slash, substr(0, npos) is the whole name and the empty instance becomes nullptr,
    // the queue's main instance.
    const std::size_t slash = queue.find('/');
    const std::string name = queue.substr(0, slash);
    const std::string instance = slash == std::string::npos ? std::string() : queue.substr(slash + 1);
    const std::unique_ptr<cups_dest_t, TDestsDeleter> dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), instance.empty() ? nullptr : instance.c_str()),
        TDestsDeleter {1});
    // A null destination means CUPS does not know this queue or instance.
    if (!dest)
        throw EPrinter("Printer selected is not valid");
    const TOptionList options = DestOptions(*dest);

    // A queue without a description (a raw queue, or one that went away meanwhile) has no trays.
    const TDownloadedFile ppd(cupsGetPPD2(CUPS_HTTP_DEFAULT, name.c_str()));
    // With a description, ReadPpdCaps sets the resolution; without one, the destination's
    // printer-resolution option does, the last parsable one winning, and an unparsable value keeps
    // the default.
    TQueueCaps caps = ppd.Path().empty() ? TQueueCaps {} : ReadPpdCaps(ppd.Path(), options);
    if (ppd.Path().empty())
        for (const auto &[option, value] : options)
            if (option == "printer-resolution")
                if (const auto resolution = ParseResolution(value))
                    caps.Resolution = *resolution;
    // Set from the options on both paths, after the description is read.
    caps.Orientation = OrientationFromOptions(options);
    return caps;
}

TQueueCaps ReadPpdCaps(const std::string &ppdPath, const TOptionList &options)
{
    const std::unique_ptr<ppd_file_t, TPpdDeleter> ppd(ppdOpenFile(ppdPath.c_str()));
    if (!ppd)
        throw EPrinter("The printer description " + ppdPath + " cannot be read");
    // Defaults must be marked first so that cupsMarkOptions can then override them with the
    // queue's and the user's saved choices; in the other order the saved choices would be lost.
    ppdMarkDefaults(ppd.get());
    cups_option_t *marks = nullptr;
    int markCount = 0;
    for (const auto &[name, value] : options)
        markCount = cupsAddOption(name.c_str(), value.c_str(), markCount, &marks);
    cupsMarkOptions(ppd.get(), markCount, marks);
    // The choices are marked in the description by now, so the option array is freed at once.
    cupsFreeOptions(markCount, marks);

    TQueueCaps caps;
    if (const ppd_option_t *slots = ppdFindOption(ppd.get(), "InputSlot")) {
        std::vector<std::string> keywords;
        for (int i = 0; i < slots->num_choices; ++i)
            keywords.emplace_back(slots->choices[i].choice);
        // Numbers come from all keywords together and stay aligned by index with the choices.
        const std::vector<std::uint16_t> numbers = BinNumbers(keywords);
        const ppd_choice_t *marked = ppdFindMarkedChoice(ppd.get(), "InputSlot");
        for (int i = 0; i < slots->num_choices; ++i) {
            const ppd_choice_t &choice = slots->choices[i];
            const auto index = static_cast<std::size_t>(i);
            caps.Bins.push_back(
                {BinDisplayName(choice.text, choice.choice), numbers[index], keywords[index]});
            // The marked choice wins, else the description's default; when neither matches,
            // DefaultBin keeps the value TQueueCaps starts with.
            if (marked ? keywords[index] == marked->choice : keywords[index] == slots->defchoice)
                caps.DefaultBin = numbers[index];
        }
    }
    const ppd_choice_t *resolution = ppdFindMarkedChoice(ppd.get(), "Resolution");
    const ppd_attr_t *defaultResolution = ppdFindAttr(ppd.get(), "DefaultResolution", nullptr);
    // The marked Resolution choice comes first, then the DefaultResolution attribute; with
    // neither, or text that does not parse, the resolution keeps its initial value.
    const char *resolutionText = resolution             ? resolution->choice
        : defaultResolution && defaultResolution->value ? defaultResolution->value
                                                        : nullptr;
    if (resolutionText)
        if (const auto parsed = ParseResolution(resolutionText))
            caps.Resolution = *parsed;
    // The marked page size: the description's default, or the queue's saved choice.
    if (const ppd_size_t *size = ppdPageSize(ppd.get(), nullptr))
        caps.Paper = PaperFromImageableArea(
            size->width, size->length, size->left, size->bottom, size->right, size->top);
    return caps;
}

} // namespace lumora
