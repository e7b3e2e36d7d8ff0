/*
 * Turns pattern parts into SQL ops that widen a binds table row by row. For one part, the ops fill
 * a rows table with its matches, create an empty successor with the schema's columns, then join
 * old binds and matches into the successor, which takes over the old table's name. Because the
 * name stays the same, parts can run one after another, each reading what the previous one left.
 * The schema must already hold the columns of all parts, so the step that adds them has to come
 * before the ops are emitted.
 */
#include "core/backends/default/staged/optional_expansion.h"

#include <algorithm>
#include <set>

#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/binds_table.h"
#include "core/backends/default/staged/named_paths.h"
#include "core/backends/default/staged/optional_rows.h"
#include "core/backends/default/staged/staged_messages.h"

namespace nuxo::core {

namespace {

constexpr std::string_view kOptionalRowsPrefix = "__opt";

// Returns null for a negative or out-of-range slot. The pointer refers into `names`, so it must
// not outlive that vector or a change to it.
const std::string* block_slot_name(const std::vector<std::string>& names, VarSlot slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= names.size()) return nullptr;
  return &names[static_cast<std::size_t>(slot)];
}

// The block's names of the variables the part shares with what is bound before it.
std::set<std::string> part_correlated_names(const HybridSegment& segment, const OptionalPart& part) {
  // Slots here index the block's name lists, not those of the part's shape. Unnamed variables are
  // left out, and a name that occurs twice is kept once.
  std::set<std::string> out;
  for (VarSlot slot : part.correlated_nodes) {
    if (const std::string* name = block_slot_name(segment.node_vars, slot); name != nullptr && !name->empty()) {
      out.insert(*name);
    }
  }
  for (VarSlot slot : part.correlated_rels) {
    if (const std::string* name = block_slot_name(segment.rel_vars, slot); name != nullptr && !name->empty()) {
      out.insert(*name);
    }
  }
  return out;
}

// The id columns of the part's own variables, then its path text columns.
std::vector<std::string> part_own_columns(const OptionalPart& part, const std::set<std::string>& correlated,
                                     const Stage3Schema& schema) {
  std::vector<std::string> out;
  // Skips columns the schema lacks and repeated ones, since the merge selects each column once.
  const auto add = [&](const std::string& column) {
    if (schema.find(column) != nullptr && std::find(out.begin(), out.end(), column) == out.end()) {
      out.push_back(column);
    }
  };
  const ReadShape& shape = part.shape;
  // Endpoints of relationships are collected as well, because a node may appear only there. The
  // set visits each slot once, in ascending order.
  std::set<VarSlot> nodes;
  for (const NodeSlot& n : shape.nodes) nodes.insert(n.node);
  for (const EdgeSlot& e : shape.edges) nodes.insert({e.from, e.to});
  for (const VarLenSlot& v : shape.varlens) nodes.insert({v.from, v.to});
  const auto add_var = [&](const std::vector<std::string>& names, VarSlot slot) {
    const std::string* name = block_slot_name(names, slot);
    // A correlated variable is already bound by the outer row, so its id must keep coming from
    // there and is not the part's to fill.
    if (name != nullptr && !name->empty() && !correlated.contains(*name)) add(*name + "__id");
  };
  for (VarSlot node : nodes) add_var(shape.node_vars, node);
  for (const EdgeSlot& e : shape.edges) add_var(shape.edge_vars, e.edge);
  for (const VarLenSlot& v : shape.varlens) add(varlen_epath_column(static_cast<std::uint64_t>(v.id)));
  return out;
}

// `null_safe`: the correlation columns of variables only the part's WHERE
// reads, which meet their rows when NULL too.
std::string pattern_expansion_sql(const std::string& current, const std::string& rows, const std::string& next,
                          const std::vector<std::string>& correlation, const std::set<std::string>& null_safe,
                          const std::vector<std::string>& own, const Stage3Schema& schema, bool keep_unmatched) {
  // Each schema column is taken from exactly one side: the part's own from the rows table `o`, all
  // others from the current binds `b`. That includes columns of parts still to run, so the current
  // table must already have them.
  std::vector<std::string> items;
  for (const BindColumn& column : schema.columns) {
    const std::string quoted = sql_quote_ident(column.name);
    const bool mine = std::find(own.begin(), own.end(), column.name) != own.end();
    items.push_back((mine ? "o." : "b.") + quoted + " AS " + quoted);
  }
  std::vector<std::string> on;
  for (const std::string& column : correlation) {
    const std::string quoted = sql_quote_ident(column);
    // With `=`, a NULL in the outer row equals nothing, so the row finds no match; `IS` lets NULL
    // meet NULL. Without it, a row whose WHERE-only variable is NULL would lose the matches
    // computed for it.
    on.push_back("o." + quoted + (null_safe.contains(column) ? " IS b." : " = b.") + quoted);
  }
  const std::string rn = sql_quote_ident(kRowNumberColumn);
  const std::string comment = keep_unmatched ? "\n-- OPTIONAL MATCH: every outer row, with the part's rows or NULL."
                                             : "\n-- MATCH: every outer row with each of the pattern's rows.";
  // Rows are renumbered by outer row, then by rowid of the match. If outer row 1 has two matches
  // and row 2 has none, LEFT JOIN yields numbers 1, 2 and 3, the third with NULL in the part's
  // columns; a plain JOIN yields only 1 and 2. The old table must be dropped before the rename,
  // which needs its name free.
  return comment + "\nINSERT INTO " + sql_quote_ident(next) + "(" +
         binds_column_list_sql(schema.columns) + ")\nSELECT\n  ROW_NUMBER() OVER (ORDER BY b." + rn +
         ", IFNULL(o.rowid, 0)) AS " + rn + (items.empty() ? std::string() : ",\n  " + join_sql(items, ",\n  ")) +
         "\nFROM " + sql_quote_ident(current) + " b\n" + (keep_unmatched ? "LEFT JOIN " : "JOIN ") +
         sql_quote_ident(rows) + " o\n  ON " +
         (on.empty() ? std::string("1=1") : join_sql(on, " AND ")) + "\n;\n\nDROP TABLE " + sql_quote_ident(current) +
         ";\nALTER TABLE " + sql_quote_ident(next) + " RENAME TO " + sql_quote_ident(current) + ";\nDROP TABLE " +
         sql_quote_ident(rows) + ";\n";
}

}  // namespace

// Works on the schema alone, before any table is built from it. An own id column that exists
// becomes nullable because an outer row without a match stores NULL there.
void add_optional_columns(const HybridSegment& segment, Stage3Schema& schema) {
  for (const OptionalPart& part : segment.optional_parts) {
    const std::set<std::string> correlated = part_correlated_names(segment, part);
    for (const std::string& column : part_own_columns(part, correlated, schema)) {
      for (BindColumn& c : schema.columns) {
        if (c.name == column) c.nullable = true;
      }
    }
    for (const VarLenSlot& v : part.shape.varlens) {
      const std::string column = varlen_epath_column(static_cast<std::uint64_t>(v.id));
      // Added as nullable from the start, as the loop above could not find a column the schema did
      // not have yet. The lookup keeps a second call from adding it twice.
      if (schema.find(column) == nullptr) schema.columns.push_back(BindColumn{column, true, BindColumnKind::EdgePath});
    }
  }
}

Status<QueryError> emit_pattern_expansion(const Stage3Context& context, const HybridSegment& segment,
                                          const OptionalPart& part,
                                          const std::set<std::string>& correlated, bool keep_unmatched,
                                          const Stage3Schema& schema, const std::string& binds_table,
                                          std::uint64_t& counter, std::vector<Op>& ops) {
  if (context.emitter == nullptr) return Err(internal_error(std::string(msg::kOptionalWithoutCatalog)));
  {
    const std::string rows = next_alias_name(counter, kOptionalRowsPrefix);
    const std::string next = next_alias_name(counter, kBindsPrefix);
    // The row number leads the correlation, so matches return only to the outer row they were
    // computed for, even when two outer rows bind the same nodes.
    std::vector<std::string> correlation{std::string(kRowNumberColumn)};
    for (const std::string& name : correlated) {
      if (schema.find(name + "__id") != nullptr) correlation.push_back(name + "__id");
    }
    std::set<std::string> null_safe;
    // Names without a correlation column do no harm here: the set is only consulted for columns
    // that are in `correlation`.
    for (const std::string& name : part.where_only) null_safe.insert(name + "__id");
    const std::vector<std::string> own = part_own_columns(part, correlated, schema);
    const std::vector<RowPath> row_paths = named_row_paths(segment, schema);
    std::vector<std::pair<std::string, std::string>> walk_lists;
    const auto add_walks = [&](const std::vector<VarLenSlot>& walks) {
      for (const VarLenSlot& v : walks) {
        if (v.var) walk_lists.emplace_back(*v.var, varlen_epath_column(static_cast<std::uint64_t>(v.id)));
      }
    };
    // Named variable-length relationships of the base pattern and of all parts are mapped to their
    // path text columns, not just those of this part.
    add_walks(segment.varlen_segments);
    for (const OptionalPart& other : segment.optional_parts) add_walks(other.shape.varlens);
    auto sql = optional_rows_sql(OptionalRowsInput{context.emitter, &part, &schema, binds_table, rows, correlation, own,
                                                   segment.scalar_vars, context.ids, keep_unmatched, row_paths,
                                                   walk_lists, segment.carried_paths, &segment.path_vars});
    // Nothing has been appended to `ops` for this part at this point, though two table names are
    // already drawn from `counter`.
    if (!sql) return Err(std::move(sql).error());
    std::vector<std::string> quoted;
    for (const std::string& column : correlation) quoted.push_back(sql_quote_ident(column));
    // The index covers the columns the merge joins on and is built after the rows are filled in.
    // It disappears with the rows table when the merge drops it.
    ops.push_back(Op{Op::Exec{std::move(*sql) + "CREATE INDEX IF NOT EXISTS " + sql_quote_ident(rows + "_corr") +
                              " ON " + sql_quote_ident(rows) + "(" + join_sql(quoted, ", ") + ");\n"}});
    ops.push_back(Op{Op::Exec{create_binds_table_sql(next, schema.columns)}});
    ops.push_back(Op{Op::Exec{pattern_expansion_sql(binds_table, rows, next, correlation, null_safe, own, schema, keep_unmatched)}});
  }
  return {};
}

Status<QueryError> emit_optional_expansions(const Stage3Context& context, const HybridSegment& segment,
                                            const Stage3Schema& schema, const std::string& binds_table,
                                            std::uint64_t& counter, std::vector<Op>& ops) {
  // Order matters: a later part may correlate with variables an earlier one bound, and it runs
  // once per row that the earlier merge produced. On an error, ops of the parts before it remain
  // in `ops`.
  for (const OptionalPart& part : segment.optional_parts) {
    if (auto ok = emit_pattern_expansion(context, segment, part, part_correlated_names(segment, part), true, schema,
                                         binds_table, counter, ops);
        !ok) {
      return ok;
    }
  }
  return {};
}

}  // namespace nuxo::core
