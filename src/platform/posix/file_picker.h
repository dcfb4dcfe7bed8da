// The GTK file-open dialog, loaded at run time so the library links no toolkit.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace platform::posix {

// Shows the dialog titled `title`; the chosen file, or nullopt when cancelled. Fails when GTK
// is missing or no display can be opened. Call on the thread that runs the GTK main loop.
vornic::Result<std::optional<std::string>> pick_file_with_gtk(const std::string& title);

}  // namespace platform::posix
