// Where Lumora keeps its settings: window geometry, the user parameters and the job profiles.
#pragma once

namespace lumora {

class TcsPropertySaver;

// Points the saver at Lumora's key in the settings store, Software\BRASTA\GUI\Lumora, where the queue
// window, the preview and the command line all find the same user parameters and job profiles.
void UseLumoraStore(TcsPropertySaver &saver);

} // namespace lumora
