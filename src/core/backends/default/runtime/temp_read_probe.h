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

struct sqlite3;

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
  }
  // Whether anything prepared since start() reads an engine temporary object.
  bool stop() {
    recording_ = false;
    return read_temp_;
  }

 private:
  static int authorize(void* self, int action, const char* object, const char* column, const char* schema,
                       const char* trigger);

  sqlite3* db_;
  bool recording_ = false;
  bool read_temp_ = false;
};

}  // namespace nuxo::core
