// The print client's start: no arguments end at once, a later start hands its arguments to the running
// instance, the first one runs the queue window until the program ends.
#pragma once

#include <memory>
#include <string>

namespace lumora {

class TSingleInstanceChannel;

// `argc` and `argv` as main receives them; returns the process's exit code. The application object is
// created only when there are arguments, so a start without them needs no display.
int RunLumora(int argc, char **argv);

// The single-instance channel of the program `programTitle`, listening when no instance runs yet
// (IsListening tells which). Nullptr when the channel cannot be had; the reason went to the error
// display, since a program started from the desktop has nobody reading its stderr.
std::unique_ptr<TSingleInstanceChannel> OpenSingleInstanceChannel(const std::string &programTitle);

} // namespace lumora
