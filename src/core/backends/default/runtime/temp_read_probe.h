#pragma once
// Tells whether a SELECT being prepared reads the engine's temporary objects
// (temporary tables and views whose names begin with "__": binds tables,
// union rows, the migration report and the like), which later statements drop
// or refill.
// A result table over such objects is only readable until the next statement.
//
// The probe is SQLite's authorizer on the connection, installed once for the
// life of the handle (installing it expires prepared statements). It records
// only between start() and stop(), and never refuses anything.
//
// A read through a view names the view, and a read through a CTE names the
// CTE the same way; the engine's own CTEs ("__proj" and the like) are no
// temporary objects, so stop() keeps only names that are temporary views.

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace nuxo::core {

class TempReadProbe {
 public:
  // REQUIRES: `db` outlives the probe.
  explicit TempReadProbe(sqlite3* db);
  ~TempReadProbe();
  TempReadProbe(const TempReadProbe&) = delete;
  TempReadProbe& operator=(const TempReadProbe&) = delete;

  void start() {
    recording_ = true;
    read_temp_ = false;
    through_.clear();
  }
  // Whether anything prepared since start() reads an engine temporary object.
  bool stop();

 private:
  static int authorize(void* self, int action, const char* object, const char* column, const char* schema,
                       const char* trigger);

  // Whether the temporary schema holds a view named `name`.
  bool temp_view(const std::string& name);

  sqlite3* db_;
  sqlite3_stmt* view_lookup_ = nullptr;  // prepared on first use
  bool recording_ = false;
  bool read_temp_ = false;
  // Engine names of views or CTEs that reads went through.
  std::vector<std::string> through_;
};

}  // namespace nuxo::core
