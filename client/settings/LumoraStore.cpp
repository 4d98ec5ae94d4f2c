// Lumora's key in the settings store.
#include "client/settings/LumoraStore.h"

#include "common/persistence/csPropertySaver.h"

namespace lumora {

void UseLumoraStore(TcsPropertySaver &saver)
{
    saver.SetAppCompany(QStringLiteral("BRASTA"));
    saver.SetAppFamily(QStringLiteral("GUI"));
    saver.SetAppName(QStringLiteral("Lumora"));
    saver.SetStorage(TcsPropertySaver::stRegistry);
}

} // namespace lumora
