#include "core/backends/default/runtime/temp_read_probe.h"

#include <sqlite3.h>

#include <string_view>

namespace nuxo::core {

TempReadProbe::TempReadProbe(sqlite3* db) : db_(db) {
  if (db_ != nullptr) sqlite3_set_authorizer(db_, &TempReadProbe::authorize, this);
}

TempReadProbe::~TempReadProbe() {
  if (db_ != nullptr) sqlite3_set_authorizer(db_, nullptr, nullptr);
}

namespace {

bool engine_name(const char* name) { return name != nullptr && std::string_view(name).starts_with("__"); }

}  // namespace

// A read of a temporary table or view comes with schema "temp"; a read of a
// stored table through a view names the view as its last argument.
int TempReadProbe::authorize(void* self, int action, const char* object, const char*, const char* schema,
                             const char* view) {
  auto* probe = static_cast<TempReadProbe*>(self);
  if (probe->recording_ && action == SQLITE_READ &&
      ((schema != nullptr && std::string_view(schema) == "temp" && engine_name(object)) || engine_name(view))) {
    probe->read_temp_ = true;
  }
  return SQLITE_OK;
}

}  // namespace nuxo::core
