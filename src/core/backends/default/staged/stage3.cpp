/*
 * Turns a query block's segment into an ordered list of ops that create and fill its binds table,
 * or hands the incoming table on untouched when the block adds nothing to it. run_stage3 widens
 * the analysed schema with optional and path columns, then lets each emitter append to one shared
 * op list. Once that list is complete, the text helpers scan its SQL, first to put dictionary
 * refreshes in front, then to reject direct use of the dictionary tables. The row order reported
 * at the end is read back from the finished ops as well.
 */
#include "core/backends/default/staged/stage3.h"

#include <algorithm>
#include <cctype>

#include "core/backends/default/runtime/staged_callbacks.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/base_binds.h"
#include "core/backends/default/staged/binds_fill.h"
#include "core/backends/default/staged/carried_paths.h"
#include "core/backends/default/staged/named_paths.h"
#include "core/backends/default/staged/optional_expansion.h"
#include "core/backends/default/staged/varlen_match_binds.h"
#include "core/backends/default/staged/bound_row_sources.h"
#include "core/backends/default/staged/staged_messages.h"

namespace nuxo::core {

namespace {

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The text, lower-cased, with comments, single-quoted literals and
// double-quoted identifiers blanked (a doubled quote stays inside). The
// stages write the dictionary tables bare; what they quote is a name taken
// from the query or one of their own tables.
std::string bare_code(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  std::size_t i = 0;
  while (i < sql.size()) {
    if (sql.compare(i, 2, "--") == 0) {
      const std::size_t end = sql.find('\n', i);
      // Stops on the newline, which the next pass copies as an ordinary character.
      i = end == std::string_view::npos ? sql.size() : end;
      out += ' ';
    } else if (sql.compare(i, 2, "/*") == 0) {
      const std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
      out += ' ';
    } else if (sql[i] == '\'' || sql[i] == '"') {
      const char quote = sql[i++];
      while (i < sql.size()) {
        if (sql[i] != quote) {
          ++i;
        } else if (i + 1 < sql.size() && sql[i + 1] == quote) {
          // In 'it''s' the quote after "it" has a twin, so both are skipped and the scan goes on;
          // the last quote has none and closes the literal.
          i += 2;
        } else {
          ++i;
          break;
        }
      }
      out += ' ';
    } else {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(sql[i])));
      ++i;
    }
  }
  return out;
}

// The SQL text of an op that runs SQL the stage wrote; none for the others.
const std::string* op_sql(const Op& op) {
  // The returned pointer refers into the op, so it is good only until that op is moved, changed or
  // destroyed.
  if (const auto* exec = std::get_if<Op::Exec>(&op.kind)) return &exec->sql;
  if (const auto* yield = std::get_if<Op::YieldSelect>(&op.kind)) return &yield->select_sql;
  if (const auto* insert = std::get_if<Op::InsertSelect>(&op.kind)) return &insert->select_sql;
  return nullptr;
}

// Searches the raw SQL, not bare_code's result, so a table name inside double quotes still counts.
// A mention in a comment or literal counts too and costs no more than an extra refresh.
bool ops_read(const std::vector<Op>& ops, std::string_view table) {
  return std::any_of(ops.begin(), ops.end(), [&](const Op& op) {
    const std::string* sql = op_sql(op);
    return sql != nullptr && contains_sql_word(*sql, table);
  });
}

// IF NOT EXISTS keeps a copy left by an earlier block; the DELETE then empties it, so that filling
// it again can't collide with ids already there.
std::string copy_table_sql(std::string_view table) {
  const std::string quoted = sql_quote_ident(table);
  return "\nCREATE TEMP TABLE IF NOT EXISTS " + quoted + "(\n  id INTEGER PRIMARY KEY,\n  name TEXT NOT NULL\n);\nDELETE FROM " +
         quoted + ";\n";
}

// The order columns of the table's last fill, the base fill, where no
// other fill follows it (the swap of a refilled table may).
std::vector<std::string> kept_order_columns(const std::vector<Op>& ops, const std::string& table) {
  // Walks back from the end, since the last op to write rows decides their order. An empty result
  // means that no order is known.
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    const auto* exec = std::get_if<Op::Exec>(&it->kind);
    // What a callback or another kind of op does to the rows can't be read from here, so no order
    // is claimed past one.
    if (exec == nullptr) return {};
    if (exec->fill == nullptr) {
      // SQL with no fill attached may still add rows; without an INSERT in its text it is passed
      // over and the walk goes on.
      if (exec->sql.find("INSERT") != std::string::npos) return {};
      continue;
    }
    const BindsFill& fill = *exec->fill;
    if ((fill.table != table && fill.table != table + "__next") || fill.order_columns.empty()) return {};
    // One column per comma and one more: their names hold no comma.
    const auto commas = std::count(fill.order_columns.begin(), fill.order_columns.end(), ',');
    // The result holds the row_key_column names, not the texts of the ordering: "a, b" has one
    // comma and gives row_key_column(0) and row_key_column(1).
    std::vector<std::string> names;
    for (std::size_t i = 0; i <= static_cast<std::size_t>(commas); ++i) names.push_back(row_key_column(i));
    return names;
  }
  return {};
}

}  // namespace

bool contains_sql_word(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  // A hit inside a longer name doesn't end the search. For key_dict in "my_key_dict key_dict", the
  // hit at 3 follows an underscore and is rejected, and the one at 12 matches. Case matters here,
  // so callers fold it first where needed.
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool before = at > 0 && is_word_char(text[at - 1]);
    const bool after = at + word.size() < text.size() && is_word_char(text[at + word.size()]);
    if (!before && !after) return true;
  }
  return false;
}

Status<QueryError> dict_table_guard(std::string_view sql) {
  const std::string code = bare_code(sql);
  for (std::string_view table : {"key_dict", "edge_type", "label_type"}) {
    if (contains_sql_word(code, table)) return Err(internal_error(std::string(msg::kDictTableReferenced)));
  }
  return {};
}

Status<QueryError> dict_table_guard(const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    const std::string* sql = op_sql(op);
    if (sql == nullptr) continue;
    if (auto ok = dict_table_guard(*sql); !ok) return ok;
  }
  return {};
}

void refresh_read_dictionary_copies(std::vector<Op>& ops) {
  // The three checks look at the ops as they came in; the refreshes gather in a list of their own
  // and so aren't searched themselves.
  std::vector<Op> refresh;
  if (ops_read(ops, kStage3KeyNames)) {
    refresh.push_back(Op{Op::Exec{copy_table_sql(kStage3KeyNames)}});
    refresh.push_back(Op{Op::Callback{fill_stage3_key_names_callback()}});
  }
  if (ops_read(ops, kStage3RelTypeNames)) {
    refresh.push_back(Op{Op::Exec{copy_table_sql(kStage3RelTypeNames)}});
    refresh.push_back(Op{Op::Callback{fill_stage3_rel_type_names_callback()}});
  }
  if (ops_read(ops, kStage3LabelNames)) {
    refresh.push_back(Op{Op::Exec{copy_table_sql(kStage3LabelNames)}});
    refresh.push_back(Op{Op::Callback{fill_stage3_label_names_callback()}});
  }
  if (refresh.empty()) return;
  // The original ops follow in their old order. Keeping the callbacks in front also matters to
  // kept_order_columns, which gives up at the first callback it meets on its way back to the fill.
  for (Op& op : ops) refresh.push_back(std::move(op));
  ops = std::move(refresh);
}

Result<Stage3Output, QueryError> run_stage3(const Stage3Context& context, const HybridSegment& segment,
                                            std::uint64_t counter) {
  auto analysis = analyze_stage3_segment(context, segment);
  if (!analysis) return Err(std::move(analysis).error());

  Stage3Output out;
  // Handed on by reference below, so that names drawn by one emitter aren't drawn again by the
  // next. The early return gives it back unchanged.
  out.counter = counter;
  // Both calls must come before the carried test and before row_number_keys, which look at the
  // full column list.
  add_optional_columns(segment, analysis->schema);
  add_named_path_columns(segment, analysis->schema);

  // A block that binds nothing new works on the table it continues. An
  // OPTIONAL MATCH may bind nothing named and still give a row per match.
  if (context.incoming && analysis->unwinds.empty() && !analysis->has_patterns && !analysis->has_global_where &&
      !analysis->has_optionals && !segment.procedure) {
    // Names alone are compared. One column the incoming table lacks, such as a new path column, is
    // enough to send the block on to build its own table.
    const bool carried = std::all_of(analysis->schema.columns.begin(), analysis->schema.columns.end(),
                                     [&](const BindColumn& column) {
                                       return std::any_of(context.incoming->columns.begin(),
                                                          context.incoming->columns.end(),
                                                          [&](const BindColumn& c) { return c.name == column.name; });
                                     });
    if (carried) {
      out.binds_table = context.incoming->table;
      out.schema = std::move(analysis->schema);
      // The table isn't written again, so what was known of its row order still holds.
      out.key_ordered = context.incoming->key_ordered;
      out.order_columns = context.incoming->order_columns;
      return out;
    }
  }

  emit_bound_source_views(context, *analysis, out.ops);
  // One of the two creates the base rows; the expansions, paths and refills after it work on that
  // same table, so this order must stay.
  if (auto ok = has_varlen_match(segment)
                    ? emit_varlen_match_binds(context, segment, *analysis, out.counter, out.ops)
                    : emit_base_binds(context, *analysis, segment, row_number_keys(analysis->schema), out.ops);
      !ok) {
    return Err(std::move(ok).error());
  }
  if (auto ok = emit_optional_expansions(context, segment, analysis->schema, analysis->binds_table, out.counter, out.ops);
      !ok) {
    return Err(std::move(ok).error());
  }
  if (auto ok = emit_named_paths(segment, analysis->schema, analysis->binds_table, out.ops); !ok) {
    return Err(std::move(ok).error());
  }
  append_carried_path_refills(segment, analysis->schema, analysis->binds_table, out.ops);
  // Has to wait until every emitter has added its SQL, or a copy read by a later op would go
  // without its refresh. The guard then covers the refresh SQL too.
  refresh_read_dictionary_copies(out.ops);
  if (auto ok = dict_table_guard(out.ops); !ok) return Err(std::move(ok).error());
  // A later step may have refilled the table in another order, so the last fill is asked rather
  // than the base one. With no fill, or one into another table, key_ordered is false.
  const BindsFill* last = last_binds_fill(out.ops);
  out.key_ordered = last != nullptr && last->table == analysis->binds_table && last->order == BindsFill::Order::Key;
  out.order_columns = kept_order_columns(out.ops, analysis->binds_table);
  out.binds_table = analysis->binds_table;
  out.schema = std::move(analysis->schema);
  return out;
}

}  // namespace nuxo::core
