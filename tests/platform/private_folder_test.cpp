// The web view's own folders are the person's alone, from the first start and after an older one.
#ifndef _WIN32

#include "platform/posix/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing_support::write_text;

// Exercises make_private_folder on real temporary directory trees and reads the resulting
// permission bits back with lstat, which reports a symlink itself and not its target. One test
// starts with no folders, one with a loosely permitted tree that has symlinks leading out of it,
// and one with a regular file where a folder is needed. Each test builds its own home and removes
// it as its last step.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(PrivateFolder, CreatedPrivateOnTheFirstStart) {
  const auto home = testing_support::make_temp_dir("vornic-private-");
  const fs::path share = home / ".local" / "share";
  const fs::path folder = share / "vornic-ai" / "webview";
  // With umask 022 a folder made in the ordinary way gets 0755, so a 0700 result below must come
  // from the function itself. The umask belongs to the whole process, so the old value is put back
  // after the call.
  const mode_t previous = umask(022);
  // The 2 counts path components from the end: webview and vornic-ai become 0700, while share
  // above them does not.
  ASSERT_TRUE(platform::posix::make_private_folder(folder, 2).ok());
  umask(previous);
  EXPECT_EQ(mode_of(share / "vornic-ai"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_NE(mode_of(share), 0700u) << "folders above the program's own are left as the system makes them";
  fs::remove_all(home);
}

TEST(PrivateFolder, WhatAnOlderStartLeftIsTightenedButLinksAreNotFollowed) {
  const auto home = testing_support::make_temp_dir("vornic-private-");
  const fs::path folder = home / "vornic-ai" / "webview";
  fs::create_directories(folder / "localstorage" / "deep");
  write_text(folder / "localstorage" / "vornic_app_0.localstorage", "token");
  write_text(folder / "localstorage" / "deep" / "cache.bin", "x");
  write_text(folder / "salt", "s");
  write_text(home / "outside.txt", "the person's own file");
  fs::permissions(home / "outside.txt", fs::perms(0644));
  fs::create_symlink(home / "outside.txt", folder / "link-to-outside");
  fs::create_directories(home / "outside-dir");
  fs::permissions(home / "outside-dir", fs::perms(0755));
  fs::create_directory_symlink(home / "outside-dir", folder / "dir-link");
  for (const auto& path : {home / "vornic-ai", folder, folder / "localstorage", folder / "localstorage" / "deep"}) {
    fs::permissions(path, fs::perms(0755));
  }
  fs::permissions(folder / "salt", fs::perms(0644));
  fs::permissions(folder / "localstorage" / "vornic_app_0.localstorage", fs::perms(0664));
  // The execute bit on a file has to go too: 0700 here is expected to end as 0600.
  fs::permissions(folder / "localstorage" / "deep" / "cache.bin", fs::perms(0700));

  ASSERT_TRUE(platform::posix::make_private_folder(folder, 2).ok());

  struct Case {
    fs::path path;
    unsigned mode;
  } cases[] = {
      {home / "vornic-ai", 0700},
      {folder, 0700},
      {folder / "localstorage", 0700},
      {folder / "localstorage" / "deep", 0700},
      {folder / "salt", 0600},
      {folder / "localstorage" / "vornic_app_0.localstorage", 0600},
      {folder / "localstorage" / "deep" / "cache.bin", 0600},
      {home / "outside.txt", 0644},
      {home / "outside-dir", 0755},
  };
  // The last two entries are the link targets; their unchanged 0644 and 0755 show that neither
  // link was followed.
  for (const auto& c : cases) EXPECT_EQ(mode_of(c.path), c.mode) << c.path;
  EXPECT_TRUE(fs::is_symlink(folder / "link-to-outside"));
  fs::remove_all(home);
}

TEST(PrivateFolder, AFileInTheWayIsAFailure) {
  const auto home = testing_support::make_temp_dir("vornic-private-");
  write_text(home / "vornic-ai", "not a folder");
  EXPECT_FALSE(platform::posix::make_private_folder(home / "vornic-ai" / "webview", 2).ok());
  fs::remove_all(home);
}

}  // namespace

#endif
