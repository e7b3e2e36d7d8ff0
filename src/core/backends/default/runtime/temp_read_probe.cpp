#include "core/backends/default/runtime/temp_read_probe.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>

namespace nuxo::core {

TempReadProbe::TempReadProbe(sqlite3* db) : db_(db) {
  if (db_ != nullptr) sqlite3_set_authorizer(db_, &TempReadProbe::authorize, this);
}

TempReadProbe::~TempReadProbe() {
  sqlite3_finalize(view_lookup_);
  if (db_ != nullptr) sqlite3_set_authorizer(db_, nullptr, nullptr);
}

bool TempReadProbe::stop() {
  recording_ = false;
  if (read_temp_) return true;
  for (const std::string& name : through_) {
    if (temp_view(name)) return true;
  }
  return false;
}

bool TempReadProbe::temp_view(const std::string& name) {
  if (view_lookup_ == nullptr &&
      sqlite3_prepare_v3(db_, "SELECT 1 FROM temp.sqlite_master WHERE type = 'view' AND name = ?1", -1,
                         SQLITE_PREPARE_PERSISTENT, &view_lookup_, nullptr) != SQLITE_OK) {
    return true;  // unknown: taken for a temporary view, which only costs the table its later reads
  }
  sqlite3_bind_text(view_lookup_, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  const bool found = sqlite3_step(view_lookup_) == SQLITE_ROW;
  sqlite3_reset(view_lookup_);
  sqlite3_clear_bindings(view_lookup_);
  return found;
}

namespace {

bool engine_name(const char* name) { return name != nullptr && std::string_view(name).starts_with("__"); }

}  // namespace

// A read of a temporary table comes with schema "temp"; a read of a stored
// table through a view or a CTE names the view or CTE as its last argument.
int TempReadProbe::authorize(void* self, int action, const char* object, const char*, const char* schema,
                             const char* view) {
  auto* probe = static_cast<TempReadProbe*>(self);
  if (!probe->recording_ || action != SQLITE_READ) return SQLITE_OK;
  if (schema != nullptr && std::string_view(schema) == "temp" && engine_name(object)) {
    probe->read_temp_ = true;
  } else if (engine_name(view) &&
             std::find(probe->through_.begin(), probe->through_.end(), view) == probe->through_.end()) {
    probe->through_.emplace_back(view);
  }
  return SQLITE_OK;
}

}  // namespace nuxo::core
