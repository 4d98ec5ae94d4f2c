// The quiet default of the application services and the installed instance.
#include "platform/core/AppServices.h"

#include <cstdio>

namespace lumora {

namespace {
IAppServices gQuietServices;
IAppServices *gServices = &gQuietServices;
} // namespace

void IAppServices::ShowError(const std::string &message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
}

IAppServices &AppServices()
{
    return *gServices;
}

void SetAppServices(IAppServices *services)
{
    gServices = services ? services : &gQuietServices;
}

} // namespace lumora
