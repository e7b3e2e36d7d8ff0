#pragma once
// Host data kept alive while a temporary virtual table reads it.

#include <memory>
#include <string>

namespace nuxo::core {

// One bound table and the data behind it. The data must outlive the table;
// whoever holds the list drops the table before it lets the data go.
struct BindBacking {
  std::string table_name;          // the temporary table, without the "temp." schema
  std::shared_ptr<const void> data;  // cells or Arrow arrays, owned here
};

}  // namespace nuxo::core
