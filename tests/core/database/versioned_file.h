#pragma once
// Test support: a database file whose stored schema version is set by the
// test, opened afresh so the handle reads that version.

#include <memory>
#include <string>

#include "core/backends/default/storage_fixture.h"
#include "core/database/database.h"
#include "core/database/temp_dir.h"

namespace nuxo::core::testing {

inline std::unique_ptr<Database> open_at_version(const TempDir& dir, int version) {
  const std::string path = dir.file("v" + std::to_string(version) + ".nuxo");
  {
    auto db = open_database(path);
    EXPECT_TRUE(db.ok());
    exec_ok((*db)->connection(), "PRAGMA user_version = " + std::to_string(version));
  }
  auto db = open_database(path);
  EXPECT_TRUE(db.ok());
  return db ? std::move(*db) : nullptr;
}

}  // namespace nuxo::core::testing
