#include "core/backends/default/runtime/json_rows.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/backends/default/runtime/result_table.h"
#include "core/backends/default/runtime/row_cursor.h"
#include "core/backends/default/runtime/runtime_messages.h"
#include "core/backends/default/value/utf8_text.h"
#include "types/cell/entity_json.h"
#include "types/json_value_check.h"
#include "types/json_writer.h"

namespace nuxo::core {
namespace {

using types::CellKind;
using types::CellValue;

class DocumentWriter {
 public:
  DocumentWriter(std::string& out, const JsonRowsOptions& options, std::size_t columns)
      : out_(out), parse_json_cells_(options.parse_json_cells), listed_(columns, false) {
    for (std::size_t column : options.json_text_columns) {
      if (column < columns) listed_[column] = true;
    }
  }

  Status<std::string> cell(std::size_t column, const CellValue& cell) {
    switch (cell.kind) {
      case CellKind::Null: out_ += "null"; return {};
      case CellKind::Bool: out_ += cell.boolean ? "true" : "false"; return {};
      case CellKind::Integer: types::write_json_integer(out_, cell.integer); return {};
      case CellKind::Float:
        if (!std::isfinite(cell.real)) {
          out_ += "null";
        } else {
          (void)types::write_float_text(out_, cell.real);  // cannot fail for a finite value
        }
        return {};
      case CellKind::BorrowedText:
      case CellKind::OwnedText:
        return listed_[column] ? embedded(cell.text()) : string(cell.text(), "result text");
      case CellKind::BorrowedJson:
      case CellKind::OwnedJson:
        return parse_json_cells_ ? parsed(cell.text()) : string(cell.text(), "result JSON text");
    }
    return {};
  }

 private:
  Status<std::string> string(std::string_view text, std::string_view what) {
    if (auto fault = utf8_error_message(text)) return Err(msg::result_text_not_utf8(what, *fault));
    make_room(text.size() + 2);
    (void)types::write_json_string(out_, text);  // valid UTF-8 cannot fail
    return {};
  }

  // A listed text column: embedded only when it is exactly one JSON value,
  // so the document stays JSON whatever the column holds.
  Status<std::string> embedded(std::string_view text) {
    if (text.empty()) return Err(std::string(msg::kEmptyJsonTextColumn));
    if (auto fault = types::json_value_fault(text)) return Err(msg::invalid_json_text_column(*fault));
    const std::string_view value = types::trim_json_whitespace(text);
    make_room(value.size());
    out_ += value;
    return {};
  }

  Status<std::string> parsed(std::string_view text) {
    if (auto fault = types::json_value_fault(text)) return Err(msg::invalid_json_cell(*fault));
    // Compact with sorted keys; engine markers are gone from result cells.
    // Written in place: a long cell is never held twice.
    make_room(text.size());
    if (!types::append_without_type_markers(out_, text)) {
      return Err(msg::invalid_json_cell("value nests too deeply or has a number out of range"));
    }
    return {};
  }

  // Room for `n` more bytes, still growing geometrically: a long cell grows
  // the document once instead of doubling it past its need.
  void make_room(std::size_t n) {
    if (out_.capacity() - out_.size() >= n) return;
    out_.reserve(std::max(out_.size() + n, 2 * out_.capacity()));
  }

  std::string& out_;
  bool parse_json_cells_;
  std::vector<bool> listed_;
};

}  // namespace

Result<std::string, std::string> result_json_rows(const std::shared_ptr<ResultTable>& table,
                                                  const JsonRowsOptions& options) {
  auto cursor = open_row_cursor(table);
  if (!cursor) return Err(std::move(cursor).error());
  std::string out = "[";
  DocumentWriter writer(out, options, table->column_count());
  bool first_row = true;
  while (true) {
    auto more = cursor->next();
    if (!more) return Err(std::move(more).error());
    if (!*more) break;
    if (!first_row) out += ',';
    first_row = false;
    out += '[';
    const auto& row = cursor->row();
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i != 0) out += ',';
      if (auto r = writer.cell(i, row[i]); !r) return Err(std::move(r).error());
    }
    out += ']';
  }
  out += ']';
  return out;
}

}  // namespace nuxo::core
