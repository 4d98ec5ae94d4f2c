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
#include "tools/lumora-cli/QueueSession.h"

#include <charconv>
#include <map>
#include <memory>
#include <set>

namespace lumora {

namespace {

const char *const UsersUsage = "usage: lumora-cli users [--by-user] [--before yyyymmdd]";
const char *const ListUsage = "usage: lumora-cli list USER [--before yyyymmdd]";
const char *const PageUsage = "usage: lumora-cli page USER FID PAGE [--spool]";

// An empty text gives false, so an empty argument is refused rather than read as zero.
bool AllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "007" gives 7, and "0" gives 0 and passes here; the range is checked in RunPage, where the page
// count is known.
int ParsePageNumber(std::string_view text)
{
    int page = 0;
    const char *end = text.data() + text.size();
    // Digits only: a sign, blanks or a hexadecimal prefix are no page number a user means.
    const auto [stop, error] = std::from_chars(text.data(), end, page);
    // AllDigits refuses signs, blanks and letters, and the from_chars error refuses a number too
    // large for an int, such as eleven nines.
    if (!AllDigits(text) || error != std::errc() || stop != end)
        throw EConvertError("'" + std::string(text) + "' is not a valid page number");
    return page;
}

std::string CreatedText(TDateTime created)
{
    // The time separator is set to ':' so hh:nn:ss always prints with colons, whatever the default
    // settings hold.
    TFormatSettings settings;
    settings.TimeSeparator = ":";
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", created, settings);
}

} // namespace

std::string BeforeDateFilter(std::string_view text)
{
    int date = 0;
    // Eight digits are split by division: date / 10000 is the year, date / 100 % 100 the month and
    // date % 100 the day, so month 13, or a day the month lacks, fails IsValidDate.
    if (text.size() != 8 || !AllDigits(text) || !TryStrToInt(text, date)
        || !IsValidDate(date / 10000, date / 100 % 100, date % 100))
        throw EConvertError("--before: '" + std::string(text) + "' is not a date yyyymmdd");
    // Only the eight checked digits reach the filter text, after the fixed prefix FDATE<=.
    return "FDATE<=" + std::string(text);
}

TUsersOptions ParseUsersOptions(const std::vector<std::string> &args)
{
    // The users command takes no positionals: only the --before value and the --by-user flag.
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
    // The filter is set straight on the model without LoadQueue, since no single user's queue is
    // loaded; FillUserList then lists under it.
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
    // The count is read once, and the loop reads each document by index.
    const int count = model.Count();
    for (int i = 0; i < count; ++i) {
        const TPrintFile &document = *model.Items(i);
        // Field on every text column keeps a tab or line break in a value from shifting columns or
        // starting a new row; the page count is written as a plain number.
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
    TPrintFile &document = session.Document(options.FID);
    // This is where the parsed page number first meets a range: "0", or a number past the last
    // page, fails here with the real page count named.
    if (options.Page < 1 || options.Page > document.PageCount()) {
        throw Exception("Page " + IntToStr(options.Page) + " is outside document " + options.FID
            + (document.PageCount() > 0 ? ", which has pages 1 to " + IntToStr(document.PageCount())
                                        : ", which has no pages"));
    }
    // GetPage counts from zero while the user counts from one, so page 1 is index 0.
    const TPrintPage &page = document.GetPage(options.Page - 1);
    // Text turns the archive's bytes into the UTF-8 that goes to out, for either form of the page.
    const std::string text = session.Text(options.Spool ? page.SpoolText() : page.PageText());
    out << text;
    // The plain text has line breaks between its lines only; a shell prompt must not follow on the last.
    if (!text.ends_with('\n'))
        out << "\r\n";
    out.flush();
}

} // namespace lumora
