/*
 * Turns an analyzed UNION into one StatementPlan made of ops, without running the UNION itself.
 * Column names and the UNION/UNION ALL mix are checked first, on the clauses alone; then
 * plan_branch plans each branch as a query block and splits the result into preparatory ops and
 * one SELECT. union_plan strings these together inside a single transaction: fill the shared temp
 * table branch by branch, yield one final SELECT, commit. The branch number and row number stored
 * with each row are what later restore the order, and for UNION decide which duplicate stays.
 */
#include "core/backends/default/runtime/union_plan.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "core/backends/default/runtime/explain_steps.h"
#include "core/backends/default/runtime/query_block_execution.h"
#include "core/backends/default/runtime/statement_clock.h"
#include "core/backends/default/runtime/statement_text.h"
#include "core/backends/default/runtime/temp_cleanup.h"
#include "core/backends/default/runtime/union_messages.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/sql_literals.h"
#include "core/backends/default/sql/sql_text.h"
#include "ql/analyzer/expression.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

constexpr std::string_view kUnionTable = "__union_rows";
constexpr std::string_view kBranchOrd = "__branch_ord";
constexpr std::string_view kRowOrd = "__row_ord";

// Names an unaliased literal by its value. The catch-all gives each constant list the same name,
// so RETURN [1], [2] yields "<list>" twice and union_plan rejects it as a duplicate column.
std::string literal_name(const qa::PrimV& value) {
  return std::visit(ql::Overloaded{
                        [](const qa::NullV&) -> std::string { return "null"; },
                        [](const qa::BoolV& b) -> std::string { return b.value ? "true" : "false"; },
                        [](const qa::IntV& i) { return std::to_string(i.value); },
                        [](const qa::FloatV& f) { return float_shortest_sql(f.value); },
                        [](const qa::StringV& s) { return sql_string_literal(s.value); },
                        [](const auto&) -> std::string { return "<list>"; },
                    },
                    value);
}

// Recurses through nested lists: [1, [2, 3]] is a literal, [1, x] is not. An empty list counts as
// one, since all_of holds for an empty range.
bool is_literal(const qa::ExprE& expr) {
  if (std::holds_alternative<qa::ValueE>(expr.node)) return true;
  const auto* list = std::get_if<qa::ListE>(&expr.node);
  return list != nullptr && std::all_of(list->items.begin(), list->items.end(), is_literal);
}

bool writes(const qa::Clause& clause) {
  return std::holds_alternative<qa::Create>(clause.node) || std::holds_alternative<qa::Merge>(clause.node) ||
         std::holds_alternative<qa::Set>(clause.node) || std::holds_alternative<qa::Delete>(clause.node) ||
         std::holds_alternative<qa::DetachDelete>(clause.node);
}

// An empty result doubles as the "first name" test, which works because a quoted identifier is
// never empty. No names give an empty string, and union_plan tests for that before adding a comma.
std::string quoted_join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += sql_quote_ident(name);
  }
  return out;
}

// One branch after planning: pre_ops must run before select_sql is read. column_kinds may be
// shorter than the column list; union_plan takes a missing entry as 0.
struct Branch {
  std::vector<Op> pre_ops;
  std::string select_sql;
  std::vector<std::uint8_t> column_kinds;
};

// Walks the branch's ops in order and expects exactly one YieldSelect, with nothing but
// transaction ops after it.
Result<Branch, std::string> plan_branch(Database& db, const std::vector<qa::Clause>& clauses) {
  auto plan = execute_query_block(db, clauses);
  if (!plan) return Err(std::move(plan).error());
  Branch branch;
  bool has_result = false;
  for (auto& op : plan->ops) {
    // The branch's own transaction ops are dropped because union_plan wraps all branches in one
    // transaction, and SQLite refuses a BEGIN inside another. Skipping them first also lets a
    // Commit after the SELECT pass the check below.
    if (op.is<Op::BeginDeferred>() || op.is<Op::BeginImmediate>() || op.is<Op::Commit>()) continue;
    if (auto* yield = std::get_if<Op::YieldSelect>(&op.kind)) {
      if (has_result) return Err(std::string(msg::kUnionMultipleResults));
      // The SELECT goes into an INSERT, which binds nothing.
      branch.select_sql = yield->constants.empty() ? std::move(yield->select_sql)
                                                   : inline_bound_constants(yield->select_sql, yield->constants);
      branch.column_kinds = std::move(yield->column_kinds);
      has_result = true;
      continue;
    }
    if (has_result) return Err(msg::union_op_after_return(describe_op(0, 0, op).source));
    branch.pre_ops.push_back(std::move(op));
  }
  if (!has_result) return Err(std::string(msg::kUnionNoResult));
  return branch;
}

}  // namespace

// Tries the alias first, so an aliased item of any form has a name. A bare "*" matches none of the
// cases and ends in the error.
Result<std::string, std::string> union_column_name(const qa::ExprE& item) {
  if (const auto* alias = std::get_if<qa::AliasE>(&item.node)) return alias->name;
  if (const auto* var = std::get_if<qa::VarE>(&item.node)) {
    if (var->name != "*") return var->name;
  }
  if (const auto* general = std::get_if<qa::GeneralOpE>(&item.node)) {
    if (const auto* access = std::get_if<qa::PropertyAccess>(&general->op)) {
      // Only an access on a plain variable gets a name, such as n.name giving "n.name". With any
      // other object, or a key that is neither a string constant nor a name, control falls through
      // to the error.
      const auto* object = std::get_if<qa::VarE>(&access->object->node);
      std::optional<std::string> key;
      if (const auto* value = std::get_if<qa::ValueE>(&access->key->node)) {
        if (const auto* text = std::get_if<qa::StringV>(&value->value)) key = text->value;
      } else if (const auto* name = std::get_if<qa::VarE>(&access->key->node)) {
        key = name->name;
      }
      if (object != nullptr && key) return object->name + "." + *key;
    }
  }
  if (const auto* value = std::get_if<qa::ValueE>(&item.node)) return literal_name(value->value);
  if (is_literal(item)) return std::string("<list>");
  return Err(std::string(msg::kUnionNondeterministicName));
}

// Keeps the names in item order and leaves duplicates in; union_plan does the checks on them.
Result<std::vector<std::string>, std::string> union_branch_columns(const std::vector<qa::Clause>& clauses) {
  auto last_return = std::find_if(clauses.rbegin(), clauses.rend(),
                                  [](const qa::Clause& c) { return std::holds_alternative<qa::Return>(c.node); });
  if (last_return == clauses.rend()) return Err(std::string(msg::kUnionBranchNeedsReturn));
  std::vector<std::string> names;
  for (const auto& item : std::get<qa::Return>(last_return->node).exprs) {
    auto name = union_column_name(item);
    if (!name) return Err(std::move(name).error());
    names.push_back(std::move(*name));
  }
  return names;
}

Result<StatementPlan, std::string> union_plan(Database& db, const qa::Union& statement) {
  if (statement.branches.empty()) return Err(std::string(msg::kUnionNeedsTwoBranches));
  auto columns = union_branch_columns(statement.first);
  if (!columns) return Err(std::move(columns).error());
  // Checking the first branch for duplicates is enough, as the other branches must have the very
  // same list of names.
  std::set<std::string> seen;
  for (const auto& name : *columns) {
    if (!seen.insert(name).second) return Err(msg::union_duplicate_column(name));
  }
  for (const auto& branch : statement.branches) {
    auto other = union_branch_columns(branch.clauses);
    if (!other) return Err(std::move(other).error());
    // The comparison covers order as well as names: a branch returning b, a does not match one
    // returning a, b.
    if (*other != *columns) return Err(msg::union_different_columns(*columns, *other));
  }
  // The first branch has no flag of its own; each later one says how it is joined on. For A UNION
  // B UNION ALL C, all is false from B, C differs, and the statement is refused.
  const bool all = statement.branches.front().all;
  if (std::any_of(statement.branches.begin(), statement.branches.end(),
                  [&](const qa::UnionBranch& b) { return b.all != all; })) {
    return Err(std::string(msg::kUnionMixed));
  }

  // Holds pointers into the statement, with the first branch at index 0; this order becomes the
  // branch number stored with the rows.
  std::vector<const std::vector<qa::Clause>*> clause_lists{&statement.first};
  for (const auto& branch : statement.branches) clause_lists.push_back(&branch.clauses);
  std::vector<Branch> branches;
  for (const auto* clauses : clause_lists) {
    if (std::any_of(clauses->begin(), clauses->end(), writes)) return Err(std::string(msg::kUnionWrites));
    auto branch = plan_branch(db, *clauses);
    if (!branch) return Err(std::move(branch).error());
    branches.push_back(std::move(*branch));
  }

  // A column keeps a node, relationship or path kind only when every branch
  // agrees on it.
  std::vector<std::uint8_t> kinds = branches.front().column_kinds;
  kinds.resize(columns->size(), 0);
  for (const auto& branch : branches) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      // A kind once cleared stays cleared: with kinds 1, 2, 1 the second branch sets 0, and the
      // third differs from 0 and sets it again.
      const std::uint8_t kind = i < branch.column_kinds.size() ? branch.column_kinds[i] : 0;
      if (kind != kinds[i]) kinds[i] = 0;
    }
  }

  // The table holds the result columns under positional names: SQLite reads
  // a reference to a subquery column named true or false as the boolean, so
  // the result names appear only as the aliases of the final SELECT.
  const std::string table = sql_quote_ident(kUnionTable);
  const std::string branch_ord = sql_quote_ident(kBranchOrd);
  const std::string row_ord = sql_quote_ident(kRowOrd);
  std::vector<std::string> stored;
  std::string outputs;
  for (std::size_t i = 0; i < columns->size(); ++i) {
    stored.push_back(fmt::format("__col_{}", i));
    if (!outputs.empty()) outputs += ", ";
    outputs += sql_quote_ident(stored.back()) + " AS " + sql_quote_ident((*columns)[i]);
  }
  const std::string stored_columns = quoted_join(stored);
  std::string definitions = branch_ord + " INTEGER, " + row_ord + " INTEGER";
  // The result columns are declared without a type, so SQLite applies no conversion on insert and
  // 1, 1.0 and '1' stay apart.
  if (!stored_columns.empty()) definitions += ", " + stored_columns;
  std::string insert_columns = branch_ord + ", " + row_ord;
  if (!stored_columns.empty()) insert_columns += ", " + stored_columns;

  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginDeferred{}});
  // A temp table outlives the transaction, so the DELETE clears rows left from an earlier run when
  // CREATE finds the table already there.
  plan.ops.push_back(Op{Op::Exec{fmt::format("CREATE TEMP TABLE IF NOT EXISTS {0} ({1});\nDELETE FROM {0};", table,
                                             definitions)}});
  for (std::size_t number = 0; number < branches.size(); ++number) {
    // Each branch's pre-ops go right before its own INSERT, when the rows of earlier branches are
    // already stored. The INSERT takes __branch.* by position, so the SELECT must deliver as many
    // columns as the RETURN has items. Its trailing semicolons go because it sits in parentheses.
    Branch& branch = branches[number];
    for (auto& op : branch.pre_ops) plan.ops.push_back(std::move(op));
    // Rows are numbered in the order SQLite delivers the branch's SELECT,
    // which is its ORDER BY order.
    plan.ops.push_back(Op{Op::Exec{fmt::format(
        "\nINSERT INTO {0} ({1})\nSELECT\n  {2} AS {3},\n  ROW_NUMBER() OVER () AS {4},\n  __branch.*\nFROM (\n{5}\n) "
        "AS __branch;\n",
        table, insert_columns, number, branch_ord, row_ord, strip_trailing_semicolons(branch.select_sql))}});
  }
  std::string select;
  if (all) {
    select = fmt::format("SELECT {0} FROM {1} ORDER BY {2}, {3};", outputs, table, branch_ord, row_ord);
  } else {
    // Rows equal in Cypher ([1] and [1.0]) are one.
    std::string partition;
    for (const std::string& column : stored) {
      if (!partition.empty()) partition += ", ";
      partition += group_key_value_sql(sql_quote_ident(column));
    }
    // Numbers the rows of each group of equals by branch, then row, and keeps number 1, the
    // earliest. If branch 0 gives 1, 2, 1 and branch 1 gives 2, 3, the result is 1, 2, 3.
    select = fmt::format(
        "\nWITH __dedup AS (\n  SELECT\n    *,\n    ROW_NUMBER() OVER (\n      PARTITION BY {0}\n      ORDER BY {1}, "
        "{2}\n    ) AS {3}\n  FROM {4}\n)\nSELECT {5}\nFROM __dedup\nWHERE {3} = 1\nORDER BY {1}, {2};\n",
        partition, branch_ord, row_ord, sql_quote_ident("__distinct_rn"), table, outputs);
  }
  plan.ops.push_back(Op{Op::YieldSelect{std::move(select), std::move(kinds)}});
  plan.ops.push_back(Op{Op::Commit{}});
  // Done once all ops are in the plan, so the clock check covers the ops of every branch together.
  prepend_temp_cleanup_op(plan);
  if (ops_use_clock_tables(plan)) insert_statement_clock_op(plan);
  return plan;
}

}  // namespace nuxo::core
