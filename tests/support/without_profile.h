// Makes the OS layer report no profile folder for the lifetime of the object, so code that
// needs the user's home folder takes its "no home" path without ever touching a real one.
#pragma once

#include "platform/fake/fake_os.h"
#include "platform/os.h"

namespace testing_support {

class WithoutProfile {
 public:
  WithoutProfile() {
    fake_.profile = std::nullopt;
    fake_.downloads = std::nullopt;
    platform::set_os(&fake_);
  }
  ~WithoutProfile() { platform::set_os(nullptr); }
  WithoutProfile(const WithoutProfile&) = delete;
  WithoutProfile& operator=(const WithoutProfile&) = delete;

 private:
  platform::fake::FakeOs fake_;
};

}  // namespace testing_support
