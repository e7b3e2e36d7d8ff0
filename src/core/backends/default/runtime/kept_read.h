#pragma once
// The one-statement read whose SELECT a parameterised plan keeps prepared,
// run without planning and without a transaction of its own.
//
// The SELECT is bound and read ahead in autocommit, so its first step
// begins the read transaction it reads in; right after, the main file's
// version tells whether the catalog stamp the SELECT was planned under
// still holds for that snapshot (catalog_stamp_holds_for_last_read). The
// check and the rows see one snapshot. A result of more rows than the
// read-ahead takes is read again by the table's reader, as a table that
// comes back from a statement stream is. When the stamp cannot be told to
// hold, or the read fails, nothing is returned and the caller runs the
// script the usual way, which plans, checks and reports as always.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/catalog_stamp.h"
#include "core/backends/default/runtime/result_table.h"
#include "core/backends/default/runtime/script_front_end.h"
#include "types/sql_value.h"

namespace nuxo::core {

class Database;
class PreparedSelect;
class QueryParams;

// A kept SELECT ready to bind, and the stamp it holds under. The views
// belong to the plan cache that lent them and last until it next plans; the
// values view the run's parameters.
struct KeptRead {
  static constexpr std::size_t kFewParams = 8;

  // The values of ?1, ?2, ...: a few in place, more on the heap.
  std::span<const types::SqlValueRef> params() const {
    return many_params.empty() ? std::span<const types::SqlValueRef>(few_params.data(), param_count)
                               : std::span<const types::SqlValueRef>(many_params);
  }

  // Room for `count` values, to be filled.
  std::span<types::SqlValueRef> make_params(std::size_t count) {
    param_count = count;
    if (count <= kFewParams) return std::span<types::SqlValueRef>(few_params.data(), count);
    many_params.resize(count);
    return many_params;
  }

  std::string_view select_sql;
  const std::shared_ptr<const std::vector<std::uint8_t>>* column_kinds = nullptr;
  const std::shared_ptr<PreparedSelect>* select = nullptr;
  std::array<types::SqlValueRef, kFewParams> few_params;
  std::vector<types::SqlValueRef> many_params;
  std::size_t param_count = 0;
  const CatalogStamp* stamp = nullptr;
};

// The rows a kept read takes ahead before it hands its table out.
inline constexpr std::size_t kKeptReadAheadRows = 64;

// The table of `script` run with `params` when it is one plain read with a
// kept SELECT whose stamp holds, outside any transaction; else null, with
// nothing run that the usual road would not run again.
std::shared_ptr<ResultTable> run_kept_read(Database& db, const CompiledScript& script, const QueryParams& params,
                                           std::optional<std::uint64_t> row_limit);

// Test hook: how many runs the kept read served, process-wide.
std::uint64_t kept_read_runs();

}  // namespace nuxo::core
