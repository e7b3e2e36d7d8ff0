#include "core/backends/default/schema.h"

#include <string>

#include "core/sqlite/connection.h"

namespace nuxo::core {

Status<StorageError> install_storage_schema(const Connection& conn) {
  if (auto st = conn.exec(std::string(storage_schema_body())); !st) return Err(st.error());
  if (auto st = conn.exec(std::string(GRAPH_SHAPE_TRIGGER_DROP_SQL)); !st) return Err(st.error());
  return conn.exec(std::string(SCHEMA_VERSION_SQL));
}

}  // namespace nuxo::core
