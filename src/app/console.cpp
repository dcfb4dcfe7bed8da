#include "app/console.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#endif

namespace app {

void connect_console() {
#ifdef _WIN32
  // The Windows executable is a GUI program and gets no console of its own. Output that is
  // already redirected (a pipe or a file) keeps its handles; otherwise the output goes to the
  // console of the program that started this one (cmd, PowerShell), when there is one.
  const auto usable = [](DWORD which) {
    HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
  };
  const bool out_usable = usable(STD_OUTPUT_HANDLE);
  const bool err_usable = usable(STD_ERROR_HANDLE);
  if (out_usable && err_usable) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!out_usable && std::freopen("CONOUT$", "w", stdout) != nullptr) std::setvbuf(stdout, nullptr, _IOLBF, 4096);
  if (!err_usable) std::freopen("CONOUT$", "w", stderr);
#endif
}

}  // namespace app
