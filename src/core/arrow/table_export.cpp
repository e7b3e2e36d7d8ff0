/*
 * Reads a table once, row by row, and gathers each column into a builder that settles its type on
 * the way. Nulls leave the type open, the first other cell sets it, and a later cell that does not
 * fit widens it: integers to floats, other mixes to text. Widening converts the values already
 * held, so no second pass over the rows is needed. At the end each builder packs its values into
 * Arrow buffers, and the file writer turns these into bytes.
 */
#include "core/arrow/table_export.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "core/arrow/ipc_file_writer.h"
#include "core/backends/default/runtime/result_table.h"
#include "core/backends/default/runtime/row_cursor.h"
#include "types/utf8.h"
#include "types/utf8_lossy.h"

namespace nuxo::core {

namespace {

// The shortest text that reads back as `f`, never with an exponent.
std::string arrow_float_text(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  // Fixed notation can be long: 1e308 takes 309 digits and 5e-324 takes 326 characters, so 400
  // leaves room.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  (void)ec;
  return std::string(buf, end);
}

// Integral only within the 64-bit integer range: larger values stay floats.
bool arrow_integral(double f) {
  // The upper bound is exclusive because 2^63 itself does not fit, while -2^63 does. Callers test
  // this before casting, as an out-of-range cast is undefined. The float -0.0 passes too.
  return std::isfinite(f) && f == std::trunc(f) && f >= -9223372036854775808.0 && f < 9223372036854775808.0;
}

// One column while rows arrive: undecided columns keep a text builder
// holding only nulls.
struct ArrowColumnBuilder {
  using Texts = std::vector<std::optional<std::string>>;
  using Bools = std::vector<std::optional<bool>>;
  using Ints = std::vector<std::optional<std::int64_t>>;
  using Floats = std::vector<std::optional<double>>;
  std::variant<Texts, Bools, Ints, Floats> values;
  // Tells a column that has seen only nulls from one that is text by choice, since both hold
  // Texts.
  bool decided = false;
  // Rows of an integer column that came as the float -0.0, in order: they
  // keep their sign when the column turns to floats or text.
  std::vector<std::size_t> negative_zeros;

  std::size_t size() const {
    return std::visit([](const auto& v) { return v.size(); }, values);
  }

  // Rewrites the values held so far as text, whatever their type, and keeps nulls as nulls. It
  // also settles a column that was still undecided.
  void to_text() {
    Texts texts;
    std::visit(
        [&](const auto& v) {
          for (const auto& x : v) {
            using T = std::decay_t<decltype(*x)>;
            if (!x) {
              texts.emplace_back();
            } else if constexpr (std::is_same_v<T, bool>) {
              texts.emplace_back(*x ? "true" : "false");
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
              // Each earlier row added one entry, so texts.size() is the current row. A row noted
              // as -0.0 was stored as integer 0 and would otherwise print as "0" instead of "-0".
              texts.emplace_back(negative_zero(texts.size()) ? arrow_float_text(-0.0) : std::to_string(*x));
            } else if constexpr (std::is_same_v<T, double>) {
              texts.emplace_back(arrow_float_text(*x));
            } else {
              texts.emplace_back(*x);
            }
          }
        },
        values);
    values = std::move(texts);
    decided = true;
    negative_zeros.clear();
  }

  // The binary search relies on rows being noted in ascending order, which holds because each is
  // noted as it arrives.
  bool negative_zero(std::size_t row) const {
    return std::binary_search(negative_zeros.begin(), negative_zeros.end(), row);
  }

  // Replaces the text nulls by as many nulls of the new type, then adds the first value: after two
  // nulls, a first integer 5 gives null, null, 5. Call it only while undecided, because values
  // already held would be lost.
  template <class Vec>
  Vec& start(typename Vec::value_type first) {
    Vec v(size());
    v.push_back(std::move(first));
    values = std::move(v);
    decided = true;
    return std::get<Vec>(values);
  }

  void push_null() {
    std::visit([](auto& v) { v.emplace_back(); }, values);
  }

  void push_text(std::string text) {
    if (!std::holds_alternative<Texts>(values)) to_text();
    decided = true;
    std::get<Texts>(values).emplace_back(std::move(text));
  }

  // Each cell must add exactly one entry, a null included, or the column would fall out of step
  // with the rows.
  void push(const types::CellValue& cell) {
    switch (cell.kind) {
      case types::CellKind::Null: push_null(); return;
      case types::CellKind::Bool:
        if (!decided) {
          start<Bools>(cell.boolean);
        } else if (auto* b = std::get_if<Bools>(&values)) {
          b->emplace_back(cell.boolean);
        } else {
          push_text(cell.boolean ? "true" : "false");
        }
        return;
      case types::CellKind::Integer:
        if (!decided) {
          start<Ints>(cell.integer);
        } else if (auto* i = std::get_if<Ints>(&values)) {
          i->emplace_back(cell.integer);
        } else if (auto* f = std::get_if<Floats>(&values)) {
          // Beyond 2^53 not every integer has an exact double, so such a value may be rounded.
          f->emplace_back(static_cast<double>(cell.integer));
        } else {
          push_text(std::to_string(cell.integer));
        }
        return;
      case types::CellKind::Float: {
        const double f = cell.real;
        // Noted before the entry is added, so size() is this row's index. Only a value about to be
        // stored as an integer needs it; a float column keeps the sign itself.
        if (f == 0.0 && std::signbit(f) && (!decided || std::holds_alternative<Ints>(values))) {
          negative_zeros.push_back(size());
        }
        if (!decided) {
          // Whole floats count as integers, so a column of 1.0 and 2.0 becomes Int64.
          if (arrow_integral(f)) {
            start<Ints>(static_cast<std::int64_t>(f));
          } else {
            start<Floats>(f);
          }
        } else if (auto* i = std::get_if<Ints>(&values)) {
          if (arrow_integral(f)) {
            i->emplace_back(static_cast<std::int64_t>(f));
          } else {
            // The first float that is not a whole number widens the column. With 1, null and a
            // noted -0.0 held, 2.5 gives 1.0, null, -0.0, 2.5.
            Floats floats;
            for (const auto& x : *i) floats.push_back(x ? std::optional<double>(static_cast<double>(*x)) : std::nullopt);
            for (const std::size_t row : negative_zeros) floats[row] = -0.0;
            negative_zeros.clear();
            floats.emplace_back(f);
            // Assigned last, because it destroys the integer vector that `i` points to.
            values = std::move(floats);
          }
        } else if (auto* fl = std::get_if<Floats>(&values)) {
          fl->emplace_back(f);
        } else {
          push_text(arrow_float_text(f));
        }
        return;
      }
      case types::CellKind::BorrowedText:
      case types::CellKind::BorrowedJson:
      case types::CellKind::OwnedText:
      case types::CellKind::OwnedJson: push_text(types::utf8_lossy(cell.text())); return;
    }
  }

  // Uses up the builder, since text conversion replaces its values. Each column ends with one
  // validity bit per row, whether or not it has nulls.
  ArrowColumnData finish(std::string name, bool all_text) && {
    if (!decided || all_text) to_text();
    ArrowColumnData out;
    out.name = std::move(name);
    const std::size_t n = size();
    out.validity.assign((n + 7) / 8, 0);
    auto present = [&](std::size_t i, bool has) {
      if (has) {
        // Row 10 sets bit 2 of byte 1.
        out.validity[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
      } else {
        ++out.null_count;
      }
    };
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(*v.front())>;
          if constexpr (std::is_same_v<T, bool>) {
            out.type = ArrowColumnType::Bool;
            out.values.assign((n + 7) / 8, 0);
            for (std::size_t i = 0; i < n; ++i) {
              present(i, v[i].has_value());
              if (v[i] && *v[i]) out.values[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
            }
          } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
            out.type = std::is_same_v<T, double> ? ArrowColumnType::Float64 : ArrowColumnType::Int64;
            out.values.assign(n * 8, 0);
            for (std::size_t i = 0; i < n; ++i) {
              present(i, v[i].has_value());
              // A null leaves its 8 bytes at zero, so row i stays at byte i * 8.
              if (v[i]) std::memcpy(out.values.data() + i * 8, &*v[i], 8);
            }
          } else {
            out.type = ArrowColumnType::LargeUtf8;
            out.offsets.reserve(n + 1);
            out.offsets.push_back(0);
            for (std::size_t i = 0; i < n; ++i) {
              present(i, v[i].has_value());
              if (v[i]) out.data += *v[i];
              // Nulls push an offset too, repeating the last end: "ab", null, "c" give 0, 2, 2, 3.
              out.offsets.push_back(static_cast<std::int64_t>(out.data.size()));
            }
          }
        },
        values);
    return out;
  }
};

}  // namespace

Result<std::vector<std::uint8_t>, std::string> table_to_arrow_ipc(std::shared_ptr<ResultTable> table) {
  // Copied before the table is moved into the cursor.
  const std::vector<std::string> names = table->column_names();
  std::vector<ArrowColumnBuilder> builders(names.size());
  auto cursor = open_row_cursor(std::move(table));
  if (!cursor) return Err(std::move(cursor).error());
  std::int64_t rows = 0;
  while (true) {
    auto more = cursor->next();
    if (!more) return Err(std::move(more).error());
    if (!*more) break;
    const auto& row = cursor->row();
    for (std::size_t c = 0; c < builders.size(); ++c) {
      if (c < row.size()) {
        builders[c].push(row[c]);
      } else {
        // A row shorter than the header is filled with nulls, which keeps all columns at the same
        // length as the writer requires. Cells beyond the last name are ignored.
        builders[c].push_null();
      }
    }
    ++rows;
  }
  bool any_decided = false;
  for (const auto& b : builders) any_decided = any_decided || b.decided;
  std::vector<ArrowColumnData> columns;
  columns.reserve(builders.size());
  for (std::size_t c = 0; c < builders.size(); ++c) {
    columns.push_back(std::move(builders[c]).finish(names[c], !any_decided));
  }
  return write_arrow_ipc_file(columns, rows);
}

}  // namespace nuxo::core
