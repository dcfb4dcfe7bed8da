// The command-line mode's standard output and error on every OS.
#pragma once

namespace app {

// On Windows (a GUI program there): keeps redirected output as it is, else attaches to the
// console of the calling program so that `vornic-ai invoke ...` prints where it was typed.
// Elsewhere: nothing to do.
void connect_console();

}  // namespace app
