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

int TempReadProbe::authorize(void* self, int action, const char* object, const char*, const char* schema,
                             const char*) {
  auto* probe = static_cast<TempReadProbe*>(self);
  if (probe->recording_ && action == SQLITE_READ && schema != nullptr && object != nullptr &&
      std::string_view(schema) == "temp" && std::string_view(object).starts_with("__")) {
    probe->read_temp_ = true;
  }
  return SQLITE_OK;
}

}  // namespace nuxo::core
