// Installs an OS layer (usually a fake) for the lifetime of the object.
#pragma once

#include "platform/os.h"

namespace testing_support {

class ScopedOs {
 public:
  explicit ScopedOs(platform::Os& os) { platform::set_os(&os); }
  ~ScopedOs() { platform::set_os(nullptr); }
  ScopedOs(const ScopedOs&) = delete;
  ScopedOs& operator=(const ScopedOs&) = delete;
};

}  // namespace testing_support
