// Makes the OS layer report no profile folder for the lifetime of the object, so code that
// needs the user's home folder takes its "no home" path without ever touching a real one.
#pragma once

#include "platform/fake/fake_os.h"
#include "platform/os.h"
#include "support/scoped_os.h"

namespace testing_support {

class WithoutProfile {
 public:
  WithoutProfile() : installed_(without_profile(fake_)) {}

 private:
  static platform::fake::FakeOs& without_profile(platform::fake::FakeOs& fake) {
    fake.profile = std::nullopt;
    fake.downloads = std::nullopt;
    return fake;
  }
  platform::fake::FakeOs fake_;
  ScopedOs installed_;
};

}  // namespace testing_support
