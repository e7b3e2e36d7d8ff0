#pragma once
// A result table as the bytes of an Arrow IPC file: one nullable column per
// table column, its type inferred from the values (Boolean, Int64, Float64,
// else LargeUtf8), every row in one record batch.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "types/result.h"

namespace nuxo::core {

class ResultTable;

// Reads the table from its first row under its row limit. Fails with the
// row iteration's error.
Result<std::vector<std::uint8_t>, std::string> table_to_arrow_ipc(std::shared_ptr<ResultTable> table);

}  // namespace nuxo::core
