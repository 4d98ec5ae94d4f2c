// The command line's application services.
#include "tools/lumora-cli/CliAppServices.h"

#include "platform/core/StrUtils.h"

namespace lumora {

TCliAppServices::TCliAppServices(std::ostream &err)
    : FErr(err)
{ }

void TCliAppServices::ShowError(const std::string &message)
{
    // CR LF pairs become plain breaks first, so the check below sees the trailing '\n' and adds
    // none: "a\r\n" ends as "a\n".
    std::string text = StringReplace(message, "\r\n", "\n");
    if (text.empty() || text.back() != '\n')
        text += '\n';
    FErr << text;
    FErr.flush();
}

} // namespace lumora
