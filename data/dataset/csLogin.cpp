// The login hook and ShowLogin over the database's Params.
#include "data/dataset/csLogin.h"

#include "data/dataset/csDB.h"

#include <atomic>

namespace lumora {

namespace {

// Without a user interface nobody can answer, so the question is declined.
class TDecliningLogin : public ILoginHook
{
public:
    bool AskLogin(TLoginValues &) override { return false; }
};

TDecliningLogin gDeclining;
std::atomic<ILoginHook *> gHook {&gDeclining};

} // namespace

void SetLoginHook(ILoginHook *hook)
{
    gHook = hook ? hook : &gDeclining;
}

bool ShowLogin(TcsCustomDatabase &database)
{
    TStringList &params = database.Params();
    TLoginValues values {
        params.Values("Server"), params.Values("DBQ"), params.Values("UID"), params.Values("PWD")};
    if (!gHook.load()->AskLogin(values))
        return false;
    params.SetValue("Server", values.Server);
    params.SetValue("DBQ", values.Database);
    params.SetValue("UID", values.UserId);
    params.SetValue("PWD", values.Password);
    return true;
}

} // namespace lumora
