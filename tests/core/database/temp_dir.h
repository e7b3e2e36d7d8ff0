/*
 * Creates a uniquely named directory on construction and builds paths inside it. Declare a TempDir
 * before the database that uses it, so that the database closes before the directory is removed.
 */
#pragma once
// A per-test temporary directory, removed with everything in it afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace nuxo::core::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuxo-test-XXXXXX").string();
    // mkdtemp replaces the Xs in pattern itself, so path_ is taken from pattern afterwards.
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace nuxo::core::testing
