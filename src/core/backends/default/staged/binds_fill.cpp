/*
 * Builds the op that inserts a SELECT into a binds table and may attach a shared, immutable
 * description of the same fill. binds_fill_exec leaves the key fields empty, and
 * describe_fill_keys sets them afterwards. An op without a description still carries the full
 * INSERT.
 */
#include "core/backends/default/staged/binds_fill.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <variant>

#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

Op binds_fill_exec(std::string_view head, std::string_view table, std::span<const BindColumn> columns,
                   std::string select, BindsFill::Order order, std::string_view source, std::vector<BoundBlob> blobs,
                   bool describe) {
  const std::string list = binds_column_list_sql(columns);
  std::string sql = std::string(head) + "INSERT INTO " + sql_quote_ident(table) + "(" + list + ")\n" + select + "\n;\n";
  // One column of another kind is enough to leave the fill undescribed, since the stored value
  // could then differ from the selected one.
  const bool keeps_values = std::all_of(columns.begin(), columns.end(), [](const BindColumn& c) {
    return c.kind == BindColumnKind::Id || c.kind == BindColumnKind::Score || c.kind == BindColumnKind::Value;
  });
  std::shared_ptr<const BindsFill> fill;
  if (describe && keeps_values && blobs.empty()) {
    // A comment of the head stays with the SELECT.
    const std::size_t text = head.find_first_not_of('\n');
    std::string described = text == std::string_view::npos ? std::string() : std::string(head.substr(text));
    fill = std::make_shared<const BindsFill>(
        BindsFill{std::string(table), list, described + select, order, std::string(source), {}, {}, {}, {}});
  }
  return Op{Op::Exec{std::move(sql), std::move(blobs), std::move(fill)}};
}

void describe_fill_keys(Op& op, BindsFillKeys keys) {
  auto* exec = std::get_if<Op::Exec>(&op.kind);
  if (exec == nullptr || exec->fill == nullptr) return;
  // The description is const and may be shared by copies of the op, so a changed copy replaces it
  // and the other holders keep theirs.
  BindsFill fill = *exec->fill;
  fill.order_columns = std::move(keys.order_columns);
  fill.numbered_sql = std::move(keys.numbered_sql);
  fill.unnumbered_sql = std::move(keys.unnumbered_sql);
  fill.seed = std::move(keys.seed);
  exec->fill = std::make_shared<const BindsFill>(std::move(fill));
}

const BindsFill* last_binds_fill(std::span<const Op> ops) {
  if (ops.empty()) return nullptr;
  const auto* exec = std::get_if<Op::Exec>(&ops.back().kind);
  // The pointer is borrowed from the last op; a later describe_fill_keys on that op may free what
  // it points to.
  return exec != nullptr ? exec->fill.get() : nullptr;
}

}  // namespace nuxo::core
