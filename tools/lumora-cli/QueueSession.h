// What the commands on a user's queue share: their arguments, and the model they read through.
#pragma once

#include "client/model/LumoraObjects.h"
#include "platform/core/CodePage.h"
#include "tools/lumora-cli/CliAppServices.h"
#include "tools/lumora-cli/ManagerLifetime.h"

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// A queue command's arguments: positional ones, switches and options that take a value. An option is
// any argument named in `valueOptions` or `flags` ("-o" as well as "--format"); anything else that
// starts with "--" is unknown.
class TQueueArgs
{
public:
    // An unknown option raises Exception "Unknown option <option>" and the usage on a second line, a
    // missing value "Option <option> needs a value", the wrong number of positional arguments the usage.
    TQueueArgs(const std::vector<std::string> &args, const std::set<std::string, std::less<>> &valueOptions,
        const std::set<std::string, std::less<>> &flags, std::size_t positionalCount, std::string_view usage);

    const std::string &Positional(std::size_t index) const { return FPositional[index]; }
    bool Flag(std::string_view name) const { return FFlags.contains(name); }
    // The option's value; null without the option.
    const std::string *Value(std::string_view name) const;
    // The date filter of "--before", empty without it.
    std::string DateFilter() const;

private:
    std::vector<std::string> FPositional;
    std::set<std::string, std::less<>> FFlags;
    std::map<std::string, std::string, std::less<>> FValues;
};

// The user as the model will use it; a name that no profile can have would only list an empty queue,
// so it is refused with the rule it breaks (EConvertError).
std::string ProfileArgument(const std::string &user);

// The model of one command with the services it reports through. Members end in reverse order: the
// model (and its query) before the manager, the manager before the services it reports to.
class TQueueSession
{
public:
    // Connects through the database manager; when the manager gives up it has shown why, and this
    // raises EAbort.
    explicit TQueueSession(std::ostream &err);

    TPrintFiles &Model() { return *FModel; }

    // Archive bytes as UTF-8.
    std::string Text(std::string_view bytes) const { return CodePageToUtf8(bytes, FCodePage); }
    // Command-line text (UTF-8) as the archive compares it.
    std::string Bytes(std::string_view utf8) const { return Utf8ToCodePage(utf8, FCodePage); }
    // One field of a tab-separated line: a tab or line break inside it would break the line apart.
    std::string Field(std::string_view bytes) const;

    // Lists the user's documents as the queue window would see them.
    void LoadQueue(std::string_view user, const std::string &dateFilter);
    // The document `fid` (UTF-8) of the loaded queue. One that is not there, or whose page count the
    // archive got wrong, raises Exception saying so.
    TPrintFile &Document(const std::string &fid);

private:
    TCliAppServices FServices;
    TCliAppServicesScope FScope;
    TManagerLifetime FManager;
    std::unique_ptr<TPrintFiles> FModel;
    int FCodePage = DefaultCodePage;
};

} // namespace lumora
