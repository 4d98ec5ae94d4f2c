// How Lumora names itself to the desktop: names, desktop entry, icon.
#pragma once

namespace lumora {

// The desktop entry's name without ".desktop"; the desktop links windows, notifications and the entry
// by it (the window class on X11, the application id on Wayland).
inline constexpr const char *LumoraDesktopFileName = "lumora";

// Sets the application and organisation names ("Lumora", "BRASTA"), the version, the desktop file
// name and the application icon, which every window then shows. Needs the application object.
void ApplyLumoraIdentity();

} // namespace lumora
