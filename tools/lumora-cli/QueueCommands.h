// The queue commands of lumora-cli: users, list and page, read through the print queue model.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

struct TUsersOptions
{
    bool ByUser = false;
    std::string DateFilter; // empty, or "FDATE<=yyyymmdd"
};

struct TListOptions
{
    std::string User;
    std::string DateFilter;
};

struct TPageOptions
{
    std::string User;
    std::string FID;
    int Page = 0; // from 1; checked against the document when it is known
    bool Spool = false;
};

// The date filter for "--before yyyymmdd". Anything but eight digits forming a date raises EConvertError
// "--before: '<text>' is not a date yyyymmdd".
std::string BeforeDateFilter(std::string_view text);

// Each reads the arguments that follow its command's name. An unknown option raises Exception "Unknown
// option <option>" and the usage on a second line, a missing value "Option <option> needs a value", the
// wrong number of arguments the usage alone; a bad date or page number, or a user that cannot be a user
// profile, raises EConvertError.
TUsersOptions ParseUsersOptions(const std::vector<std::string> &args);
TListOptions ParseListOptions(const std::vector<std::string> &args);
TPageOptions ParsePageOptions(const std::vector<std::string> &args);

// Each connects through the database manager with the configuration Lumora reads, and writes UTF-8 to
// `out`. Errors propagate; when the manager cannot reach the gateway, its message goes to `err` and the
// command raises EAbort (the message is already shown).
// One entry of the user list per line ("005 - ANNA").
void RunUsers(const TUsersOptions &options, std::ostream &out, std::ostream &err);
// One document per line, newest first: FID, created (yyyy-mm-dd hh:nn:ss), pages, status, spool file
// name, form type and job text, separated by tabs.
void RunList(const TListOptions &options, std::ostream &out, std::ostream &err);
// The page's plain text, or its spooled form (control character in front of each row) with Spool; the
// line breaks as the model makes them, and one at the end. An unknown FID or a page outside the document
// raises Exception.
void RunPage(const TPageOptions &options, std::ostream &out, std::ostream &err);

} // namespace lumora
