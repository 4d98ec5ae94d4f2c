// The arguments and the model session of the queue commands.
#include "tools/lumora-cli/QueueSession.h"

#include "client/model/ProfileName.h"
#include "data/services/dbServices.h"
#include "platform/core/Exceptions.h"
#include "tools/lumora-cli/QueueCommands.h"

namespace lumora {

TQueueArgs::TQueueArgs(const std::vector<std::string> &args,
    const std::set<std::string, std::less<>> &valueOptions, const std::set<std::string, std::less<>> &flags,
    std::size_t positionalCount, std::string_view usage)
{
    // Arguments are read left to right: a value option takes the next argument whatever it holds,
    // even one beginning with "--"; a flag may repeat; any other "--" argument is unknown;
    // everything else is positional.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (valueOptions.contains(arg)) {
            if (i + 1 >= args.size())
                throw Exception("Option " + arg + " needs a value");
            // A repeated value option keeps its last value: "--before A --before B" keeps B.
            FValues[arg] = args[++i];
        } else if (flags.contains(arg)) {
            FFlags.insert(arg);
        } else if (arg.starts_with("--")) {
            // Only a double dash marks an unknown option; a single-dash word that is not listed is
            // taken as a positional, and usually fails the count check below.
            throw Exception("Unknown option " + arg + "\n" + std::string(usage));
        } else {
            FPositional.push_back(arg);
        }
    }
    // The count is checked after all options are taken, so positionals and options may come in any
    // order.
    if (FPositional.size() != positionalCount)
        throw Exception(std::string(usage));
}

const std::string *TQueueArgs::Value(std::string_view name) const
{
    const auto found = FValues.find(name);
    // The pointer points into FValues and stays valid only while this TQueueArgs lives.
    return found == FValues.end() ? nullptr : &found->second;
}

std::string TQueueArgs::DateFilter() const
{
    const std::string *before = Value("--before");
    // The date is checked only when asked for, so a bad --before raises EConvertError from here,
    // not from the constructor.
    return before ? BeforeDateFilter(*before) : std::string();
}

std::string ProfileArgument(const std::string &user)
{
    // Only the check is wanted; its result is dropped and the argument goes back unchanged.
    CheckedProfileName(user);
    return user;
}

TQueueSession::TQueueSession(std::ostream &err)
    : FServices(err)
    , FScope(FServices)
{
    // FScope has already installed FServices, so anything the manager reports while the model is
    // built goes to err.
    try {
        FModel = std::make_unique<TPrintFiles>();
    } catch (...) {
        // The manager has shown why it gave up; a follow-on error would only repeat it.
        if (FServices.Terminating())
            throw EAbort();
        throw;
    }
    // The manager can ask to end without throwing, so Terminating is checked again after a
    // construction that succeeded.
    if (FServices.Terminating())
        throw EAbort();
    // The archive's code page is read only once the model exists and the manager has not asked to
    // end.
    FCodePage = dbManager().ArchiveCodePage();
}

std::string TQueueSession::Field(std::string_view bytes) const
{
    std::string text = Text(bytes);
    for (char &c : text) {
        // Bytes below 0x20, such as tab, CR and LF, become spaces; the unsigned cast leaves UTF-8
        // bytes from 0x80 up untouched.
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return text;
}

void TQueueSession::LoadQueue(std::string_view user, const std::string &dateFilter)
{
    // The user goes in as archive bytes; user and filter are both set before Reload, which reads
    // with them.
    FModel->SetUser(Bytes(user));
    FModel->SetDateFilter(dateFilter);
    FModel->Reload();
}

TPrintFile &TQueueSession::Document(const std::string &fid)
{
    const int index = FModel->IndexOfFID(Bytes(fid));
    // A negative index means the FID is not in the loaded queue; the message names the user as
    // UTF-8 text.
    if (index < 0)
        throw Exception("Document " + fid + " is not in the queue of " + Text(FModel->User()));
    TPrintFile &document = *FModel->Items(index);
    // A damaged page count leaves the document without pages; say why rather than that it has none.
    if (!document.PageCountError().empty())
        throw Exception(Text(document.PageCountError()));
    return document;
}

} // namespace lumora
