/*
 * Evaluates full EXISTS subqueries as a semi-join over outer rows held in a temp table. The filter
 * is first split into EXISTS checks and a plain remainder. For each check, ops are then appended
 * that copy the outer rows into a seed table, run the rewritten body from it, collect the outer
 * row numbers that reach the RETURN, and delete the outer rows that fail. The order in which ops
 * are appended is the order the SQL depends on. All checks delete from the same outer table, which
 * combines them as AND.
 */
#include "core/backends/default/runtime/exists_semi_apply.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "core/backends/default/runtime/exists_messages.h"
#include "core/backends/default/runtime/staged_block_run.h"
#include "core/backends/default/runtime/statement_text.h"
#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"
#include "core/engine/ir/where_aggregates.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

namespace qa = ql::analyzer;
using FI = IRFilterIdT;

// This column is the one link from a body row back to its outer row, so it must keep the same name
// from the seed table through every WITH to the RETURN.
constexpr std::string_view kOuterRowColumn = "__nuxo_exists_outer_rn";
constexpr std::string_view kSeedPrefix = "__exists_seed";
constexpr std::string_view kRowsPrefix = "__exists_rows";

QueryError exists_refusal(std::string_view what) { return QueryError::invalid_query(std::string(what)); }

bool exists_anywhere(const FI& filter) {
  // Each nesting level passes through the guard again, because the depth of the filter comes from
  // the query.
  return ql::guarded_recursion([&] {
    return std::visit(ql::Overloaded{
                          [](const FI::ExistsSubquery&) { return true; },
                          [](const FI::And& a) { return std::any_of(a.children.begin(), a.children.end(), exists_anywhere); },
                          [](const FI::Or& o) { return std::any_of(o.children.begin(), o.children.end(), exists_anywhere); },
                          [](const FI::Not& n) { return exists_anywhere(*n.child); },
                          [](const auto&) { return false; },
                      },
                      filter.node);
  });
}

// Adds the subqueries of `filter` to `checks`; returns what remains of it.
Result<std::optional<FI>, QueryError> split_conjuncts(FI filter, std::vector<FullExistsCheck>& checks) {
  // The filter is taken apart by moving, so it cannot be used afterwards. On an error, checks
  // found earlier stay in the vector; the caller drops the whole split in that case.
  return ql::guarded_recursion([&]() -> Result<std::optional<FI>, QueryError> {
    if (auto* subquery = std::get_if<FI::ExistsSubquery>(&filter.node)) {
      checks.push_back(FullExistsCheck{std::move(subquery->subquery), false});
      return std::optional<FI>{};
    }
    if (auto* negation = std::get_if<FI::Not>(&filter.node)) {
      if (auto* subquery = std::get_if<FI::ExistsSubquery>(&negation->child->node)) {
        checks.push_back(FullExistsCheck{std::move(subquery->subquery), true});
        return std::optional<FI>{};
      }
      // A NOT around anything larger, such as NOT (a AND EXISTS {...}), cannot become one negated
      // check and is refused. Without a subquery inside, the NOT stays in the plain filter.
      if (exists_anywhere(*negation->child)) return Err(exists_refusal(msg::kExistsNotTopLevel));
      return std::optional<FI>{std::move(filter)};
    }
    if (auto* conjunction = std::get_if<FI::And>(&filter.node)) {
      std::vector<FI> rest;
      for (FI& child : conjunction->children) {
        auto kept = split_conjuncts(std::move(child), checks);
        if (!kept) return Err(std::move(kept).error());
        if (*kept) rest.push_back(std::move(**kept));
      }
      // The AND is rebuilt from what is left: a AND EXISTS {...} AND b leaves a AND b, a AND
      // EXISTS {...} leaves a alone, and two subqueries leave nothing, which means no further
      // filter.
      if (rest.empty()) return std::optional<FI>{};
      if (rest.size() == 1) return std::optional<FI>{std::move(rest.front())};
      return std::optional<FI>{FI(FI::And{std::move(rest)})};
    }
    // A check deletes the outer rows that fail it, which would be wrong under OR, where the other
    // side may still accept the row.
    if (std::holds_alternative<FI::Or>(filter.node) && exists_anywhere(filter)) {
      return Err(exists_refusal(msg::kExistsUnderOr));
    }
    return std::optional<FI>{std::move(filter)};
  });
}

Status<QueryError> check_body_clause(const qa::Clause& clause, const FunctionRegistry& registry) {
  const auto* ret = std::get_if<qa::Return>(&clause.node);
  if (ret == nullptr) return {};
  // rewrite_body throws away the items, order and paging of the RETURN. SKIP or LIMIT could change
  // whether a row is left, so it has to be refused here and not silently lost.
  if (ret->skip || ret->limit) return Err(exists_refusal(msg::kExistsReturnPaging));
  const auto aggregate = [&](const qa::ExprE& expr) { return contains_aggregate_call(expr, registry); };
  // An aggregate without grouping returns a row even for empty input, so replacing it by the row
  // number would change the answer. ORDER BY is searched as well as the returned items.
  const bool aggregates = std::any_of(ret->exprs.begin(), ret->exprs.end(), aggregate) ||
                          std::any_of(ret->order_by.begin(), ret->order_by.end(),
                                      [&](const qa::OrderBy& o) { return aggregate(o.expr); });
  if (aggregates) return Err(exists_refusal(msg::kExistsReturnAggregates));
  return {};
}

qa::ExprE outer_row_item() {
  return qa::AliasE{qa::ExprE(qa::VarE{std::string(kOuterRowColumn)}), std::string(kOuterRowColumn)};
}

// RETURN of the outer row number alone.
qa::Return outer_row_return() {
  qa::Return result;
  result.exprs.push_back(outer_row_item());
  return result;
}

bool names_outer_row(const qa::ExprE& item) {
  if (const auto* var = std::get_if<qa::VarE>(&item.node)) return var->name == kOuterRowColumn;
  if (const auto* alias = std::get_if<qa::AliasE>(&item.node)) return alias->name == kOuterRowColumn;
  return false;
}

// Every WITH carries the outer row number; every RETURN returns only it.
std::vector<qa::Clause> rewrite_body(const std::vector<qa::Clause>& body) {
  // A WITH passes on just the variables it lists, so without the added item the link to the outer
  // row would be lost at the first WITH.
  std::vector<qa::Clause> out;
  bool returns = false;
  for (const qa::Clause& clause : body) {
    if (const auto* with = std::get_if<qa::With>(&clause.node)) {
      qa::With carried = *with;
      // A WITH that already lists the column is left alone, since a second item would give the
      // same name twice.
      if (std::none_of(carried.exprs.begin(), carried.exprs.end(), names_outer_row)) {
        carried.exprs.push_back(outer_row_item());
      }
      out.push_back(qa::Clause{std::move(carried)});
    } else if (std::holds_alternative<qa::Return>(clause.node)) {
      out.push_back(qa::Clause{outer_row_return()});
      returns = true;
    } else {
      out.push_back(clause);
    }
  }
  // A body that is a bare pattern has no RETURN, and without one no block would produce the rows
  // to collect.
  if (!returns) out.push_back(qa::Clause{outer_row_return()});
  return out;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// An unnamed pattern element of the outer block: the body cannot refer to
// it, and the body's own unnamed elements take the same names.
bool is_anonymous_element(std::string_view name) {
  return name.starts_with("__anon_n") || name.starts_with("__anon_r");
}

// The body's view of the outer variables: the unnamed elements' slots free.
BlockScope body_scope(const BlockScope& outer) {
  BlockScope scope = outer;
  for (std::vector<std::string>* names : {&scope.node_vars, &scope.rel_vars}) {
    for (std::string& name : *names) {
      // The name is emptied and the entry stays, so the positions of the other variables do not
      // shift.
      if (is_anonymous_element(name)) name.clear();
    }
  }
  return scope;
}

// The seed table: the outer rows, each with its row number a second time,
// and the outer variables the body can name.
std::string seed_sql(const std::string& seed, const OuterBinds& outer, std::vector<BindColumn>& columns) {
  columns.clear();
  // The row number must be the first entry: the SELECT list below writes it by hand and copies the
  // other columns from index 1 on.
  columns.push_back(BindColumn{std::string(kOuterRowColumn), false, BindColumnKind::Id});
  for (const BindColumn& column : outer.columns) {
    // An outer column that already has this name gives way to the one added above, so the name
    // occurs once and refers to the rows of this level.
    if (column.name == kOuterRowColumn || is_anonymous_element(column.name)) continue;
    columns.push_back(column);
  }
  const std::string rn = sql_quote_ident(kRowNumberColumn);
  // The same number is selected twice, once as the table's own row number and once under the name
  // that the body carries along. The INSERT matches columns by position, so these two have to come
  // first.
  std::vector<std::string> items{"b." + rn + " AS " + rn, "b." + rn + " AS " + sql_quote_ident(kOuterRowColumn)};
  for (std::size_t i = 1; i < columns.size(); ++i) {
    const std::string name = sql_quote_ident(columns[i].name);
    items.push_back("b." + name + " AS " + name);
  }
  return create_binds_table_sql(seed, columns) + "\nINSERT INTO " + sql_quote_ident(seed) + "(" +
         binds_column_list_sql(columns) + ")\nSELECT\n  " + joined(items, ",\n  ") + "\nFROM " +
         sql_quote_ident(outer.table) + " b;\n";
}

// The body's result SELECT becomes the collection of outer row numbers.
Status<QueryError> collect_rows(std::vector<Op>& projection, const std::string& rows, std::vector<Op>& ops) {
  // Ops other than the result SELECT pass through in their order, as the SELECT may read what they
  // set up. Exactly one SELECT is accepted; none or a second one is an internal error.
  bool streamed = false;
  for (Op& op : projection) {
    auto* yield = std::get_if<Op::YieldSelect>(&op.kind);
    if (yield == nullptr) {
      ops.push_back(std::move(op));
      continue;
    }
    if (streamed) return Err(internal_error(std::string(msg::kExistsManyStreams)));
    streamed = true;
    const std::string column = sql_quote_ident(kOuterRowColumn);
    // An Exec op is given plain text, so the bound constants are written into the SELECT. Its
    // trailing semicolons must go because it becomes a subquery. The NULL test matches the NOT
    // NULL column of the table, and duplicate row numbers do no harm, since the table is just
    // tested for existence.
    ops.push_back(Op{Op::Exec{"\nINSERT INTO " + sql_quote_ident(rows) + "(" + column + ")\nSELECT " + column +
                              "\nFROM (\n" +
                              strip_trailing_semicolons(inline_bound_constants(yield->select_sql, yield->constants)) +
                              "\n) AS __exists_result\nWHERE " + column + " IS NOT NULL;\n"}});
  }
  if (!streamed) return Err(internal_error(std::string(msg::kExistsNoStream)));
  return {};
}

Status<QueryError> apply_one(Database& db, std::uint64_t& counter, const OuterBinds& outer,
                             const FullExistsCheck& check, std::vector<Op>& ops) {
  const std::string seed = next_alias_name(counter, kSeedPrefix);
  const std::string rows = next_alias_name(counter, kRowsPrefix);
  // The clauses are checked in their original form, because the rewrite replaces each RETURN and
  // with it what these checks look for.
  for (const qa::Clause& clause : check.subquery.body) {
    if (auto ok = check_body_clause(clause, db.function_registry()); !ok) return ok;
  }
  auto blocks = split_statement_blocks(rewrite_body(check.subquery.body));
  if (!blocks) return Err(std::move(blocks).error());

  std::vector<BindColumn> seed_columns;
  // seed_sql also fills seed_columns, so this call must come before the incoming binds are built
  // from them.
  ops.push_back(Op{Op::Exec{seed_sql(seed, outer, seed_columns)}});
  const std::string outer_rn = sql_quote_ident(kOuterRowColumn);
  ops.push_back(Op{Op::Exec{"DROP TABLE IF EXISTS " + sql_quote_ident(rows) + ";\nCREATE TEMP TABLE " +
                            sql_quote_ident(rows) + "(" + outer_rn + " INTEGER NOT NULL);"}});

  BlockScope scope = body_scope(outer.scope);
  // The row number has to be known as a scalar variable, or the items added by the rewrite would
  // name something outside the scope.
  scope.scalar_vars.push_back(std::string(kOuterRowColumn));
  // The first block reads the seed table; each later block reads what the one before it left in
  // next.
  std::optional<IncomingBinds> carried = IncomingBinds{seed, seed_columns};
  bool returned = false;
  bool after_writes = false;  // a subquery never writes
  for (const QueryBlock& block : *blocks) {
    auto run = run_staged_block(db, block, scope, carried, counter, ops, after_writes, true);
    if (!run) return Err(std::move(run).error());
    // Just a block that ends in RETURN has its result redirected into the rows table; the ops of
    // the others are appended unchanged.
    if (run->kind == Stage5Result::Kind::Return) {
      if (auto ok = collect_rows(run->projection_ops, rows, ops); !ok) return ok;
      returned = true;
    } else {
      append_ops(ops, std::move(run->projection_ops));
    }
    carried = std::move(run->next);
  }
  if (!returned) return Err(internal_error(std::string(msg::kExistsNoReturn)));

  const std::string found = "EXISTS (SELECT 1 FROM " + sql_quote_ident(rows) + " e WHERE e." + outer_rn + " = b." +
                            sql_quote_ident(kRowNumberColumn) + ")";
  // With outer rows 1, 2, 3 and collected numbers 2, 2, an EXISTS deletes 1 and 3, and a NOT
  // EXISTS deletes 2.
  ops.push_back(Op{Op::Exec{"DELETE FROM " + sql_quote_ident(outer.table) + " AS b WHERE " +
                            (check.negated ? found : "NOT (" + found + ")") + ";"}});
  return {};
}

}  // namespace

Result<FullExistsSplit, QueryError> full_exists_checks_opt(std::optional<IRFilterIdT> filter) {
  FullExistsSplit out;
  // Without a filter the split has no checks and no remainder, the same as for a filter with
  // nothing in it to keep.
  if (!filter) return out;
  auto rest = split_conjuncts(std::move(*filter), out.checks);
  if (!rest) return Err(std::move(rest).error());
  out.rest = std::move(*rest);
  return out;
}

Status<QueryError> full_exists_semi_apply(Database& db, std::uint64_t& counter, const OuterBinds& outer,
                                          std::span<const FullExistsCheck> checks, std::vector<Op>& ops) {
  // Each seed is filled when its op runs, after the DELETE of the check before it, so a later body
  // starts from the surviving rows. If a check fails to plan, the ops appended so far stay in the
  // vector.
  for (const FullExistsCheck& check : checks) {
    if (auto ok = apply_one(db, counter, outer, check, ops); !ok) return ok;
  }
  return {};
}

}  // namespace nuxo::core
