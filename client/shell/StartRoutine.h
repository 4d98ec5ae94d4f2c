// The print client's start: no arguments end at once, a later start hands its arguments to the running
// instance, the first one runs the queue window until the program ends.
#pragma once

namespace lumora {

// `argc` and `argv` as main receives them; returns the process's exit code. The application object is
// created only when there are arguments, so a start without them needs no display.
int RunLumora(int argc, char **argv);

} // namespace lumora
