#pragma once
// C API tests of writes on a file database: a new file for each test, which
// a test may reopen (the open reconciles the index sidecars beside it).

#include <gtest/gtest.h>

#include <string>

#include "capi/storage_checks.h"
#include "core/database/temp_dir.h"

namespace nuxo::testing::capi {

class FileStorageTest : public StorageTest {
 protected:
  void SetUp() override {
    path_ = dir_.file("graph.db");
    ASSERT_EQ(nuxo_open(path_.c_str(), &db_, nullptr), NUXO_OK);
  }
  void reopen() {
    nuxo_close(db_);
    db_ = nullptr;
    char* err = nullptr;
    ASSERT_EQ(nuxo_open(path_.c_str(), &db_, &err), NUXO_OK) << take_error(err);
  }

  core::testing::TempDir dir_;
  std::string path_;
};

}  // namespace nuxo::testing::capi
