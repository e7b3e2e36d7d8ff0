/*
 * Collects the driver's row numbers, prepares the per-row statements once, then runs all of them
 * for one number before going on to the next. The driver is read to its end and finalized first,
 * so the writes cannot change which rows are visited.
 */
#include "core/backends/default/runtime/per_row_set_callback.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "core/sqlite/connection.h"

namespace nuxo::core {

RuntimeCallback per_row_set_callback(PerRowSetStatements statements) {
  return [statements = std::move(statements)](const Connection& conn) -> Status<StorageError> {
    std::vector<std::int64_t> rows;
    {
      auto driver = conn.prepare(statements.driver);
      if (!driver) return Err(std::move(driver).error());
      while (true) {
        auto row = driver->step();
        if (!row) return Err(std::move(row).error());
        if (!*row) break;
        rows.push_back(driver->column_int64(0));
      }
    }
    std::vector<Statement> prepared;
    std::vector<bool> takes_row;
    for (const std::string& sql : statements.per_row) {
      auto stmt = conn.prepare(sql);
      if (!stmt) return Err(std::move(stmt).error());
      // SQLite reports the largest parameter index, not how many occur: a statement holding only
      // ?3 has 3 slots, so ?1 can still be bound, and constants[1] goes to ?3.
      const int slots = sqlite3_bind_parameter_count(stmt->get());
      takes_row.push_back(slots > 0);
      // Bound once: a reset keeps the bindings.
      for (int i = 2; i <= slots && static_cast<std::size_t>(i - 2) < statements.constants.size(); ++i) {
        auto bound = stmt->bind_blob_in_place(i, statements.constants[static_cast<std::size_t>(i - 2)].bytes());
        if (!bound) return bound;
      }
      prepared.push_back(std::move(*stmt));
    }
    for (std::int64_t rn : rows) {
      for (std::size_t i = 0; i < prepared.size(); ++i) {
        Statement& stmt = prepared[i];
        if (takes_row[i]) {
          if (auto bound = stmt.bind_int64(1, rn); !bound) return bound;
        }
        auto done = stmt.run();
        // Reset before the result is checked, so the statement can take the next number and is not
        // left active after a failure.
        stmt.reset();
        if (!done) return done;
      }
    }
    return {};
  };
}

}  // namespace nuxo::core
