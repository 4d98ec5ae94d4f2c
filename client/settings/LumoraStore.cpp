// Lumora's key in the settings store.
#include "client/settings/LumoraStore.h"

#include "common/persistence/csPropertySaver.h"

namespace lumora {

// The three names together pick the key, so every saver set up here reads and writes the same
// stored values.
void UseLumoraStore(TcsPropertySaver &saver)
{
    saver.SetAppCompany(QStringLiteral("BRASTA"));
    saver.SetAppFamily(QStringLiteral("GUI"));
    saver.SetAppName(QStringLiteral("Lumora"));
    saver.SetStorage(TcsPropertySaver::stRegistry);
}

void UseLumoraStoreForWindow(TcsPropertySaver &saver, const QString &formName)
{
    UseLumoraStore(saver);
    saver.SetAutoLoad(TcsPropertySaver::alOnCreate);
    saver.SetAutoStore(TcsPropertySaver::asOnDestroy);
    // Each item is prefixed with the form name, so renaming the form starts its stored geometry
    // afresh.
    saver.SetItemList({formName + QStringLiteral(".Height"), formName + QStringLiteral(".Left"),
        formName + QStringLiteral(".Top"), formName + QStringLiteral(".Width")});
}

} // namespace lumora
