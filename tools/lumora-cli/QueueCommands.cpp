// The users, list and page commands of lumora-cli.
#include "tools/lumora-cli/QueueCommands.h"

#include "client/model/LumoraObjects.h"
#include "client/model/ProfileName.h"
#include "data/services/dbServices.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Format.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/StrUtils.h"
#include "tools/lumora-cli/CliAppServices.h"
#include "tools/lumora-cli/ManagerLifetime.h"

#include <charconv>
#include <map>
#include <memory>
#include <set>

namespace lumora {

namespace {

const char *const UsersUsage = "usage: lumora-cli users [--by-user] [--before yyyymmdd]";
const char *const ListUsage = "usage: lumora-cli list USER [--before yyyymmdd]";
const char *const PageUsage = "usage: lumora-cli page USER FID PAGE [--spool]";

// A queue command's arguments: positional ones, switches and options that take a value.
class TQueueArgs
{
public:
    TQueueArgs(const std::vector<std::string> &args, std::set<std::string, std::less<>> valueOptions,
        std::set<std::string, std::less<>> flags, std::size_t positionalCount, std::string_view usage)
    {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string &arg = args[i];
            if (!arg.starts_with("--")) {
                FPositional.push_back(arg);
            } else if (valueOptions.contains(arg)) {
                if (i + 1 >= args.size())
                    throw Exception("Option " + arg + " needs a value");
                FValues[arg] = args[++i];
            } else if (flags.contains(arg)) {
                FFlags.insert(arg);
            } else {
                throw Exception("Unknown option " + arg + "\n" + std::string(usage));
            }
        }
        if (FPositional.size() != positionalCount)
            throw Exception(std::string(usage));
    }

    const std::string &Positional(std::size_t index) const { return FPositional[index]; }
    bool Flag(std::string_view name) const { return FFlags.contains(name); }
    // The date filter of "--before", empty without it.
    std::string DateFilter() const
    {
        const auto found = FValues.find("--before");
        return found == FValues.end() ? std::string() : BeforeDateFilter(found->second);
    }

private:
    std::vector<std::string> FPositional;
    std::set<std::string, std::less<>> FFlags;
    std::map<std::string, std::string, std::less<>> FValues;
};

bool AllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The user as the model will use it; a name that no profile can have would only list an empty queue,
// so it is refused here with the rule it breaks.
std::string ProfileArgument(const std::string &user)
{
    CheckedProfileName(user);
    return user;
}

int ParsePageNumber(std::string_view text)
{
    int page = 0;
    const char *end = text.data() + text.size();
    // Digits only: a sign, blanks or a hexadecimal prefix are no page number a user means.
    const auto [stop, error] = std::from_chars(text.data(), end, page);
    if (!AllDigits(text) || error != std::errc() || stop != end)
        throw EConvertError("'" + std::string(text) + "' is not a valid page number");
    return page;
}

// The model of one command with the services it reports through. Members end in reverse order: the
// model (and its query) before the manager, the manager before the services it reports to.
class TQueueSession
{
public:
    explicit TQueueSession(std::ostream &err)
        : FServices(err)
        , FScope(FServices)
    {
        try {
            FModel = std::make_unique<TPrintFiles>();
        } catch (...) {
            // The manager has shown why it gave up; a follow-on error would only repeat it.
            if (FServices.Terminating())
                throw EAbort();
            throw;
        }
        if (FServices.Terminating())
            throw EAbort();
        FCodePage = dbManager().ArchiveCodePage();
    }

    TPrintFiles &Model() { return *FModel; }

    // Archive bytes as UTF-8.
    std::string Text(std::string_view bytes) const { return CodePageToUtf8(bytes, FCodePage); }
    // Command-line text (UTF-8) as the archive compares it.
    std::string Bytes(std::string_view utf8) const { return Utf8ToCodePage(utf8, FCodePage); }
    // One field of a tab-separated line: a tab or line break inside it would break the line apart.
    std::string Field(std::string_view bytes) const
    {
        std::string text = Text(bytes);
        for (char &c : text) {
            if (static_cast<unsigned char>(c) < 0x20)
                c = ' ';
        }
        return text;
    }

    // Lists the user's documents as the queue window would see them.
    void LoadQueue(std::string_view user, const std::string &dateFilter)
    {
        FModel->SetUser(Bytes(user));
        FModel->SetDateFilter(dateFilter);
        FModel->Reload();
    }

private:
    TCliAppServices FServices;
    TCliAppServicesScope FScope;
    TManagerLifetime FManager;
    std::unique_ptr<TPrintFiles> FModel;
    int FCodePage = DefaultCodePage;
};

std::string CreatedText(TDateTime created)
{
    TFormatSettings settings;
    settings.TimeSeparator = ":";
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", created, settings);
}

} // namespace

std::string BeforeDateFilter(std::string_view text)
{
    int date = 0;
    if (text.size() != 8 || !AllDigits(text) || !TryStrToInt(text, date)
        || !IsValidDate(date / 10000, date / 100 % 100, date % 100))
        throw EConvertError("--before: '" + std::string(text) + "' is not a date yyyymmdd");
    return "FDATE<=" + std::string(text);
}

TUsersOptions ParseUsersOptions(const std::vector<std::string> &args)
{
    const TQueueArgs parsed(args, {"--before"}, {"--by-user"}, 0, UsersUsage);
    TUsersOptions options;
    options.ByUser = parsed.Flag("--by-user");
    options.DateFilter = parsed.DateFilter();
    return options;
}

TListOptions ParseListOptions(const std::vector<std::string> &args)
{
    const TQueueArgs parsed(args, {"--before"}, {}, 1, ListUsage);
    TListOptions options;
    options.User = ProfileArgument(parsed.Positional(0));
    options.DateFilter = parsed.DateFilter();
    return options;
}

TPageOptions ParsePageOptions(const std::vector<std::string> &args)
{
    const TQueueArgs parsed(args, {}, {"--spool"}, 3, PageUsage);
    TPageOptions options;
    options.User = ProfileArgument(parsed.Positional(0));
    options.FID = parsed.Positional(1);
    options.Page = ParsePageNumber(parsed.Positional(2));
    options.Spool = parsed.Flag("--spool");
    return options;
}

void RunUsers(const TUsersOptions &options, std::ostream &out, std::ostream &err)
{
    TQueueSession session(err);
    session.Model().SetDateFilter(options.DateFilter);
    TStringList users;
    session.Model().FillUserList(users, options.ByUser);
    for (const std::string &entry : users)
        out << session.Field(entry) << '\n';
    out.flush();
}

void RunList(const TListOptions &options, std::ostream &out, std::ostream &err)
{
    TQueueSession session(err);
    session.LoadQueue(options.User, options.DateFilter);
    TPrintFiles &model = session.Model();
    const int count = model.Count();
    for (int i = 0; i < count; ++i) {
        const TPrintFile &document = *model.Items(i);
        out << session.Field(document.FID()) << '\t' << CreatedText(document.Created()) << '\t'
            << document.PageCount() << '\t' << session.Field(document.Status()) << '\t'
            << session.Field(document.SpoolFileName()) << '\t' << session.Field(document.FormType()) << '\t'
            << session.Field(document.JobText()) << '\n';
    }
    out.flush();
}

void RunPage(const TPageOptions &options, std::ostream &out, std::ostream &err)
{
    TQueueSession session(err);
    session.LoadQueue(options.User, {});
    TPrintFiles &model = session.Model();
    const int index = model.IndexOfFID(session.Bytes(options.FID));
    if (index < 0)
        throw Exception("Document " + options.FID + " is not in the queue of " + session.Text(model.User()));
    TPrintFile &document = *model.Items(index);
    // A damaged page count leaves the document without pages; say why rather than that it has none.
    if (!document.PageCountError().empty())
        throw Exception(session.Text(document.PageCountError()));
    if (options.Page < 1 || options.Page > document.PageCount()) {
        throw Exception("Page " + IntToStr(options.Page) + " is outside document " + options.FID
            + (document.PageCount() > 0 ? ", which has pages 1 to " + IntToStr(document.PageCount())
                                        : ", which has no pages"));
    }
    const TPrintPage &page = document.GetPage(options.Page - 1);
    const std::string text = session.Text(options.Spool ? page.SpoolText() : page.PageText());
    out << text;
    // The plain text has line breaks between its lines only; a shell prompt must not follow on the last.
    if (!text.ends_with('\n'))
        out << "\r\n";
    out.flush();
}

} // namespace lumora
