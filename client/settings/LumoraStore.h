// Where Lumora keeps its settings: window geometry, the user parameters and the job profiles.
#pragma once

#include <QString>

namespace lumora {

class TcsPropertySaver;

// Points the saver at Lumora's key in the settings store, Software\BRASTA\GUI\Lumora, where the queue
// window, the preview and the command line all find the same user parameters and job profiles.
void UseLumoraStore(TcsPropertySaver &saver);

// As UseLumoraStore, and the window named `formName` gets its Left, Top, Width and Height back when it is
// created and stored when it is destroyed.
void UseLumoraStoreForWindow(TcsPropertySaver &saver, const QString &formName);

} // namespace lumora
