// Folders of the program's own that hold what only the person may read (the web view's local
// storage with the sign-in token, its caches).
#pragma once

#include <filesystem>

#include "common/result.h"

namespace platform::posix {

// Makes `folder` private to the person: it and up to `levels - 1` of its parents (the program's
// own folders, e.g. "vornic-ai/webview" with levels 2) are created with mode 0700 where missing
// and set to 0700 where present, and whatever an earlier start left inside is tightened to 0700
// (folders) and 0600 (files). Links inside are never followed: a link is left as it is, and so
// is whatever it points to. Fails with the system's error text when `folder` cannot be made.
vornic::Result<void> make_private_folder(const std::filesystem::path& folder, int levels);

}  // namespace platform::posix
