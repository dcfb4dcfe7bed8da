// A machine with nothing installed, for detection and process tests: a fake OS layer whose profile,
// Downloads, Temp, LOCALAPPDATA, APPDATA and Program Files lie in a temporary home, installed for
// the fixture's lifetime, and helpers that place files there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fake/fake_os.h"
#include "platform/os.h"
#include "support/scoped_os.h"
#include "support/temp_home.h"

namespace testing_support {

class EmptyMachineTest : public ::testing::Test {
 protected:
  EmptyMachineTest() : scoped_(os_) {
    os_.profile = home_.path();
    os_.downloads = home_ / "Downloads";
    os_.temp = home_ / "Temp";
    os_.environment = {{"LOCALAPPDATA", at("AppData/Local")},
                       {"APPDATA", at("AppData/Roaming")},
                       {"ProgramFiles", at("Program Files")},
                       {"ProgramFiles(x86)", at("Program Files (x86)")}};
  }

 public:
  // Writes a small file at `relative` under the home; answers its path as text.
  std::string touch(const std::string& relative) {
    write_text(under(relative), "x");
    return at(relative);
  }
  // A path under the temporary home in this system's own separators.
  std::filesystem::path under(const std::string& relative) const { return (home_ / relative).make_preferred(); }
  std::string at(const std::string& relative) const { return platform::path_text(under(relative)); }

 protected:
  TempHome home_;
  platform::fake::FakeOs os_;
  ScopedOs scoped_;
};

}  // namespace testing_support
