// The print client's start: no arguments end at once, a later start hands its arguments to the running
// instance, the first one runs the queue window until the program ends.
#pragma once

#include <memory>
#include <string>

#include "platform/qt/FormBase.h"

#include <vector>

namespace lumora {

class TAboutDialog;
class TPrintFilesForm;
class TSingleInstanceChannel;

// The first argument with which the desktop entry starts Lumora: the desktop user's own queue, shown.
inline constexpr const char *DesktopSwitch = "--desktop";

// The arguments the program works with. A start by the desktop entry (DesktopSwitch first) becomes the
// profile "[Lumora] Profile" of the configuration, else the login name in upper case, with the show flag
// 1; any other command line stays as it is.
std::vector<std::string> DesktopStartArguments(const std::vector<std::string> &arguments);

// The about dialog of `window`, owned by it so that the desktop shows no task bar entry of its own; the
// window's acAbout shows it.
TFormPtr<TAboutDialog> CreateAboutDialog(TPrintFilesForm &window);

// `argc` and `argv` as main receives them; returns the process's exit code. The application object is
// created only when there are arguments, so a start without them needs no display.
int RunLumora(int argc, char **argv);

// The single-instance channel of the program `programTitle`, listening when no instance runs yet
// (IsListening tells which). Nullptr when the channel cannot be had; the reason went to the error
// display, since a program started from the desktop has nobody reading its stderr.
std::unique_ptr<TSingleInstanceChannel> OpenSingleInstanceChannel(const std::string &programTitle);

} // namespace lumora
