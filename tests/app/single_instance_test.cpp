/*
 * Checks, outside Windows, that a Unix socket at a given path decides which start of the program
 * is the primary one. The first acquire takes the path; a later one becomes secondary and leaves a
 * request, which the primary collects with take_request. The other tests cover a leftover socket
 * file, a message that is not a show request, an unusable folder and the removal of the socket at
 * the end.
 */
#include "app/single_instance.h"

#ifndef _WIN32

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "support/temp_home.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing_support::TempHome;

TEST(SingleInstanceTest, SecondStartTellsTheFirstToShowItsWindow) {
  TempHome home;
  const fs::path path = home / "run" / "vornic-ai" / "instance.sock";
  // Only "run" is created here, so acquire has to make the "vornic-ai" folder itself, with the
  // mode checked below.
  fs::create_directories(path.parent_path().parent_path());
  auto first = SingleInstance::acquire(path);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->role(), SingleInstance::Role::primary);
  struct stat folder {};
  ASSERT_EQ(stat(path.parent_path().c_str(), &folder), 0);
  // The mask drops the file type bits; 0700 leaves access to the owner alone.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  auto second = SingleInstance::acquire(path);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->role(), SingleInstance::Role::secondary);
  // The request is already waiting when the second acquire returns, and taking it uses it up.
  EXPECT_TRUE(first->take_request());
  EXPECT_FALSE(first->take_request());  // nothing else waiting
}

TEST(SingleInstanceTest, SocketLeftByAnEndedInstanceIsReplaced) {
  TempHome home;
  const fs::path path = home / "vornic-ai" / "instance.sock";
  fs::create_directories(path.parent_path());
  {
    // a bound socket whose process is gone: the file stays, nobody listens
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and one byte is left out of the copy, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  auto instance = SingleInstance::acquire(path);
  ASSERT_TRUE(instance.has_value());
  EXPECT_EQ(instance->role(), SingleInstance::Role::primary);
}

TEST(SingleInstanceTest, AGarbageRequestIsNotAShowRequest) {
  TempHome home;
  const fs::path path = home / "vornic-ai" / "instance.sock";
  auto first = SingleInstance::acquire(path);
  ASSERT_TRUE(first.has_value());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Connecting alone must not count as a request; what is sent decides.
  ASSERT_EQ(send(fd, "quit\n", 5, 0), 5);
  close(fd);
  EXPECT_FALSE(first->take_request());
}

TEST(SingleInstanceTest, AFolderOfSomeoneElseOrAFileIsRefused) {
  TempHome home;
  const fs::path blocker = home / "not-a-folder";
  std::ofstream(blocker) << "x";
  EXPECT_FALSE(SingleInstance::acquire(blocker / "instance.sock").has_value());
}

TEST(SingleInstanceTest, EndingThePrimaryRemovesItsSocket) {
  TempHome home;
  const fs::path path = home / "vornic-ai" / "instance.sock";
  { auto first = SingleInstance::acquire(path); ASSERT_TRUE(first.has_value()); }
  // The instance was destroyed at the end of the block above, so its destructor must have removed
  // the file.
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace app

#endif  // !_WIN32
