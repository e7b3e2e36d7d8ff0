/*
 * Translates one predicate of a local filter into SQLite text over a source row, a node candidate
 * or an edge, and its property table. local_filter_atom_sql chooses the path by the left operand:
 * property, label, id or edge type. A path can answer in two places at once, JOIN lines appended
 * to `out` and an optional returned condition, so the caller must use both for the filter to hold.
 * When the context sets by_subselect, nothing is appended and property tests come back as EXISTS
 * conditions. Operand shapes without a translation end in an internal error.
 */
#include "core/backends/default/sql/local_filter_sql.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/catalog/catalog.h"
#include "core/backends/default/runtime/index_meta.h"
#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/graph_access_sql.h"
#include "core/backends/default/sql/label_comparison.h"
#include "core/backends/default/sql/projection_expr_sql.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/engine/ir/debug_print.h"
#include "core/engine/ir/operator_text.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

using OI = IROperandIdT;
using Cond = Result<std::optional<std::string>, QueryError>;

// Evaluates `e` once, returns its error from the enclosing function, or moves its value into a new
// variable `var`. It expands to several statements, so it can't be the body of an unbraced if, and
// `var` must be unique in its scope.
#define NUXO_TRY_LOCAL(var, e)                                    \
  auto var##_result = (e);                                        \
  if (!var##_result) return Err(std::move(var##_result).error()); \
  auto var = std::move(*var##_result)

QueryError broken_filter(std::string_view message) { return internal_error(std::string(message)); }

// An empty optional means that nothing is left to test beyond what was written to `out`. It is the
// opposite of cond("0"), which rejects every row, so the two must not be confused.
Cond none() { return std::optional<std::string>(); }
Cond cond(std::string text) { return std::optional<std::string>(std::move(text)); }

// Stored booleans are one-byte blobs, which is why the boolean tests below ask for typeof 'blob'
// and never meet a number or a text.
constexpr std::string_view kTrue = "X'01'";
constexpr std::string_view kFalse = "X'00'";

// "  JOIN {table} {alias}{hint} ON {alias}.{table id} = {source}.{source id} AND {alias}.key_id = {key}"
std::string join_head(std::string_view join, const LocalFilterContext& local, std::string_view alias,
                      std::string_view hint, std::string_view key_sql) {
  // The line is left without a newline, so that row_test can add its value tests to the same ON
  // clause.
  return fmt::format("  {0} {1} {2}{3} ON {2}.{4} = {5}.{6} AND {2}.key_id = {7}", join, local.table, alias, hint,
                     local.table_id_column, local.source_alias, local.source_id_column, key_sql);
}

// "EXISTS (...)": the entity has a property row of the key that passes
// `tests` (empty, or led by " AND ").
std::string row_exists_sql(const LocalFilterContext& local, std::string_view alias, std::string_view key_sql,
                           std::string_view tests) {
  // The source alias inside refers to the enclosing query, which ties the sub-select to the
  // current entity; `alias` is visible only within it.
  return fmt::format("EXISTS (SELECT 1 FROM {0} {1} WHERE {1}.{2} = {3}.{4} AND {1}.key_id = {5}{6})", local.table,
                     alias, local.table_id_column, local.source_alias, local.source_id_column, key_sql, tests);
}

// The comparison's property row, given its value tests after the key test
// (each led by " AND "): an inner JOIN written into `out`, or, when the
// context tests rows by sub-select, the condition that such a row exists.
// The sub-select takes no index hint: it reads the row by the entity's id.
Cond row_test(std::string& out, const LocalFilterContext& local, std::string_view alias, std::string_view hint,
              std::string_view key_sql, std::string_view tests) {
  if (local.by_subselect) {
    return cond(row_exists_sql(local, alias, key_sql, tests));
  }
  // An inner join drops source rows without a match and repeats those with several. This form
  // therefore relies on an entity having at most one row per key, and on `alias` being unused
  // elsewhere in the same FROM clause.
  out += join_head("JOIN", local, alias, hint, key_sql) + std::string(tests) + "\n";
  return none();
}

// No property row of the key passes `tests` (empty, or led by " AND "): a
// LEFT JOIN written into `out` and `lacks`, the condition on it; or a NOT
// EXISTS.
Cond no_row_test(std::string& out, const LocalFilterContext& local, std::string_view alias, std::string_view key_sql,
                 std::string_view tests, std::string lacks) {
  // The sub-select form uses `tests` and ignores `lacks`, while the join form does the reverse.
  // The caller must pass two texts that are exact complements, or the two forms would select
  // different rows.
  if (local.by_subselect) {
    return cond("NOT " + row_exists_sql(local, alias, key_sql, tests));
  }
  out += join_head("LEFT JOIN", local, alias, "", key_sql) + "\n";
  // `lacks` has to filter after the join: inside ON it would only decide what matches, and a LEFT
  // JOIN keeps the source row either way.
  return cond(std::move(lacks));
}

// Gives null both for a missing operand and for one that isn't a constant, so callers that report
// these differently test the operand first. The pointer refers into the operand and lives no
// longer than it.
const PrimV* const_of(const std::optional<OI>& operand) {
  if (!operand) return nullptr;
  const auto* c = std::get_if<OI::Const>(&operand->node);
  return c != nullptr ? &c->value : nullptr;
}

// The full-length prefix test that the 12-character index expressions
// cannot make alone.
std::string full_prefix_test(std::string_view alias, std::string_view literal) {
  // Two texts can share their first 12 characters and differ in the 13th, so a longer prefix needs
  // this test on the value itself. Unlike LIKE, it treats % and _ as plain characters and
  // distinguishes case.
  return fmt::format(" AND substr({0}.value, 1, length({1})) = {1}", alias, literal);
}

// Every form pairs the comparison with a typeof test, so values of different kinds never match,
// not even under <>: comparing with <> 5 passes a stored 6 but not a stored 'abc'. The kind of a
// constant is known here and gives one fixed test, while the kind of a row column is known only
// when the statement runs and needs a CASE.
Cond prop_comparison(const EmitterContext& ctx, std::string& out, const LocalFilterContext& local,
                     std::string_view alias, const IRPredicateIdT& atom, const std::string& key,
                     const std::string& key_sql) {
  if (!atom.rhs) return Err(broken_filter(msg::kLocalBinaryRhs));
  if (std::holds_alternative<OI::Label>(atom.rhs->node)) return Err(broken_filter(msg::kLocalLabelRhs));
  NUXO_TRY_LOCAL(op, prop_op_sql(atom.op));
  const bool by_row = std::holds_alternative<OI::RowField>(atom.rhs->node) ||
                      std::holds_alternative<OI::BindCol>(atom.rhs->node);
  if (by_row) {
    if (atom.op != PropOp::Eq && atom.op != PropOp::Ne) return Err(broken_filter(msg::kLocalRowRhsOps));
    NUXO_TRY_LOCAL(rhs, local_rhs_sql(*atom.rhs));
    // The CASE picks the branch by the type of the right side: 5 matches a stored 5 or 5.0 but not
    // '5'. A NULL falls into the ELSE branch, where the comparison with a NULL blob is never true,
    // so no row passes.
    return row_test(out, local, alias, "", key_sql,
                    fmt::format(" AND CASE WHEN typeof({0}) IN ('integer','real') THEN (typeof({1}.value) IN "
                                "('integer','real') AND {1}.value {2} {0}) WHEN typeof({0}) = 'text' THEN "
                                "(typeof({1}.value) = 'text' AND {1}.value {2} {0}) ELSE (typeof({1}.value) = 'blob' AND "
                                "{1}.value {2} CAST({0} AS BLOB)) END",
                                rhs.sql, alias, op));
  }
  const PrimV* value = const_of(atom.rhs);
  if (value == nullptr) return Err(broken_filter(msg::kLocalUnsupportedRhs));
  // A comparison with NULL is never true, so the answer is fixed without reading the property
  // table.
  if (std::holds_alternative<NullV>(*value)) return cond("0");
  if (std::holds_alternative<IntV>(*value) || std::holds_alternative<FloatV>(*value)) {
    NUXO_TRY_LOCAL(rhs, local_rhs_sql(*atom.rhs));
    // SQLite sorts numbers before texts and texts before blobs, so without the typeof test `value
    // > 5` would accept every text and boolean.
    return row_test(out, local, alias, "", key_sql,
                    fmt::format(" AND typeof({0}.value) IN ('integer','real') AND {0}.value {1} {2}", alias, op, rhs.sql));
  }
  if (const auto* text = std::get_if<StringV>(value)) {
    const PropertyIndexHint hint = property_index_hint_sql(ctx, local.table, key, true);
    const std::string literal = sql_string_literal(text->value);
    std::string prefix;
    // This conjunct restates the equality in terms of the expression that the 12-character index
    // holds, which lets the index narrow the search. It removes no match, since equal texts have
    // equal beginnings.
    if (atom.op == PropOp::Eq && hint.prefix_index) {
      prefix = fmt::format(" AND substr({0}.value, 1, 12) = substr({1}, 1, 12)", alias, literal);
    }
    return row_test(out, local, alias, hint.text, key_sql,
                    fmt::format(" AND typeof({0}.value) = 'text' AND {0}.value {1} {2}{3}", alias, op, literal, prefix));
  }
  if (const auto* b = std::get_if<BoolV>(value)) {
    if (atom.op != PropOp::Eq && atom.op != PropOp::Ne) return Err(broken_filter(msg::kLocalBoolOps));
    // With only two stored booleans, <> true is the same as = false, so both operators become an
    // equality with one blob.
    const bool wanted = atom.op == PropOp::Eq ? b->value : !b->value;
    return row_test(out, local, alias, "", key_sql,
                    fmt::format(" AND typeof({0}.value) = 'blob' AND {0}.value = {1}", alias, wanted ? kTrue : kFalse));
  }
  return Err(broken_filter(msg::kLocalUnsupportedRhs));
}

Cond prop_in(const EmitterContext& ctx, std::string& out, const LocalFilterContext& local, std::string_view alias,
             const IRPredicateIdT& atom, const std::string& key, const std::string& key_sql) {
  if (!atom.rhs) return Err(broken_filter(msg::kLocalInRhsList));
  const PrimV* value = const_of(atom.rhs);
  if (value == nullptr) return Err(broken_filter(msg::kLocalInNonConst));
  if (const auto* bools = std::get_if<BoolListV>(value)) {
    // An empty list matches nothing. The join form says so with a join whose ON clause is false,
    // which leaves no source row.
    if (bools->values.empty()) {
      if (local.by_subselect) return cond("0");
      out += fmt::format("  JOIN {0} {1} ON {1}.{2} = {3}.{4} AND 0\n", local.table, alias, local.table_id_column,
                         local.source_alias, local.source_id_column);
      return none();
    }
    std::vector<std::string> present;
    // Duplicates collapse here: [true, true, false] gives IN (X'01', X'00').
    if (std::find(bools->values.begin(), bools->values.end(), true) != bools->values.end()) {
      present.emplace_back(kTrue);
    }
    if (std::find(bools->values.begin(), bools->values.end(), false) != bools->values.end()) {
      present.emplace_back(kFalse);
    }
    return row_test(out, local, alias, "", key_sql,
                    fmt::format(" AND typeof({0}.value) = 'blob' AND {0}.value IN ({1})", alias, join_sql(present, ", ")));
  }
  // This fails for anything but a typed list. With booleans handled above and numbers just below,
  // only a text list can reach the std::get further down, so the order of these branches matters.
  NUXO_TRY_LOCAL(list, local_in_list_sql(*value));
  if (std::holds_alternative<IntListV>(*value) || std::holds_alternative<FloatListV>(*value)) {
    return row_test(out, local, alias, "", key_sql,
                    fmt::format(" AND typeof({0}.value) IN ('integer','real') AND {0}.value IN {1}", alias, list));
  }
  const auto& texts = std::get<StringListV>(*value).values;
  const PropertyIndexHint hint = property_index_hint_sql(ctx, local.table, key, true);
  std::string prefix;
  // As with equality, the shortened values repeat the full test for the 12-character index:
  // 'abcdefghijklmn' adds 'abcdefghijkl'. With an empty list there is nothing to shorten, and the
  // full IN test already matches no row.
  if (hint.prefix_index && !texts.empty()) {
    std::vector<std::string> prefixes;
    for (const auto& t : texts) prefixes.push_back(fmt::format("substr({}, 1, 12)", sql_string_literal(t)));
    prefix = fmt::format(" AND substr({0}.value, 1, 12) IN ({1})", alias, join_sql(prefixes, ", "));
  }
  return row_test(out, local, alias, hint.text, key_sql,
                  fmt::format(" AND typeof({0}.value) = 'text' AND {0}.value IN {1}{2}", alias, list, prefix));
}

Cond prop_string_test(const EmitterContext& ctx, std::string& out, const LocalFilterContext& local,
                      std::string_view alias, const IRPredicateIdT& atom, const std::string& key,
                      const std::string& key_sql) {
  const PrimV* value = const_of(atom.rhs);
  const auto* text = value != nullptr ? std::get_if<StringV>(value) : nullptr;
  // A missing, non-constant or non-text right side makes the test false for every row instead of
  // raising an error as the comparisons do.
  if (text == nullptr) return cond("0");
  const std::string literal = sql_string_literal(text->value);
  // An index ordered from the first character can't narrow a suffix or an inner match, so these
  // two run without a hint.
  if (atom.op != PropOp::StartsWith) {
    const auto kind = atom.op == PropOp::EndsWith ? StringPredicate::EndsWith : StringPredicate::Contains;
    return row_test(out, local, alias, "", key_sql,
                    fmt::format(" AND typeof({0}.value) = 'text' AND ({1}) = 1", alias,
                                string_predicate_sql(std::string(alias) + ".value", literal, kind)));
  }
  // Edge properties get an empty hint here, so full_index is false for them and they take the last
  // path without an INDEXED BY.
  const bool on_nodes = local.table == "node_property";
  const PropertyIndexHint hint =
      on_nodes ? property_index_hint_sql(ctx, local.table, key, true) : PropertyIndexHint{};
  const std::string text_test = fmt::format(" AND typeof({0}.value) = 'text'", alias);
  // Every text starts with the empty prefix, so the type test alone decides.
  if (text->value.empty()) {
    return row_test(out, local, alias, hint.text, key_sql, text_test);
  }
  const std::string upper = starts_with_upper_bound(text->value);
  const std::string upper_literal = sql_string_literal(upper);
  // The bounds let the index on the whole value read one range: for 'ab' they are >= 'ab' and <
  // 'ac'. When there is no upper bound the range stays open, and the full prefix test rejects what
  // lies beyond the matches.
  if (hint.full_index) {
    return row_test(out, local, alias, hint.text, key_sql,
                    text_test + fmt::format(" AND {0}.value >= {1}", alias, literal) +
                        (upper.empty() ? std::string() : fmt::format(" AND {0}.value < {1}", alias, upper_literal)) +
                        full_prefix_test(alias, literal));
  }
  // property_index_hint_sql writes the same index name in its fallback, so the two places must
  // change together.
  const std::string_view prefix_hint = on_nodes ? " INDEXED BY idx_np_key_txt12" : "";
  std::string range;
  // SQLite's substr counts characters, so the limit is measured in characters and not in bytes:
  // 'déjà' is 6 bytes but 4 characters. Below 12 the prefix leaves part of the indexed text open
  // and needs a range, and its upper bound is short enough to survive the cut to 12 characters.
  if (utf8_length(text->value) < 12) {
    range = fmt::format(" AND substr({0}.value,1,12) >= substr({1},1,12)", alias, literal);
    if (!upper.empty()) range += fmt::format(" AND substr({0}.value,1,12) <  substr({1},1,12)", alias, upper_literal);
  } else {
    // From 12 characters on, the prefix fixes the whole indexed text, so an equality replaces the
    // range and the full prefix test compares the remainder.
    range = fmt::format(" AND substr({0}.value,1,12) = substr({1},1,12)", alias, literal);
  }
  return row_test(out, local, alias, prefix_hint, key_sql, text_test + range + full_prefix_test(alias, literal));
}

Cond prop_atom(const EmitterContext& ctx, std::string& out, const LocalFilterContext& local, std::string_view alias,
               const IRPredicateIdT& atom, const OI::Prop& prop) {
  const std::string key_sql = key_id_const_sql(ctx, prop.key);
  switch (atom.op) {
    case PropOp::Eq:
    case PropOp::Ne:
    case PropOp::Lt:
    case PropOp::Lte:
    case PropOp::Gt:
    case PropOp::Gte: return prop_comparison(ctx, out, local, alias, atom, prop.key, key_sql);
    case PropOp::In: return prop_in(ctx, out, local, alias, atom, prop.key, key_sql);
    case PropOp::StartsWith:
    case PropOp::EndsWith:
    case PropOp::Contains: return prop_string_test(ctx, out, local, alias, atom, prop.key, key_sql);
    // A property can be absent in two ways, no row for the key or a row holding NULL, and IS NULL
    // accepts both. NotExists below accepts only the missing row, so a row with a NULL value
    // passes the first and fails the second.
    case PropOp::IsNull:
      return no_row_test(out, local, alias, key_sql, fmt::format(" AND {0}.value IS NOT NULL", alias),
                         fmt::format("({0}.key_id IS NULL OR {0}.value IS NULL)", alias));
    case PropOp::NotExists:
      return no_row_test(out, local, alias, key_sql, "", fmt::format("{0}.key_id IS NULL", alias));
    case PropOp::IsNotNull:
      // The positive counterparts differ in the same way: this one also demands a value, while
      // Exists is satisfied by the row alone.
      return row_test(out, local, alias, "", key_sql, fmt::format(" AND {0}.value IS NOT NULL", alias));
    case PropOp::Exists: return row_test(out, local, alias, "", key_sql, "");
  }
  return Err(broken_filter(msg::kLocalUnsupportedRhs));
}

Cond label_atom(const LocalFilterContext& local, const IRPredicateIdT& atom, const OI::Label& label) {
  // Labels belong to nodes, so a context whose source is identified by another column, such as an
  // edge's id, is rejected before any SQL is built.
  if (local.source_id_column != "node_id") return Err(broken_filter(msg::kLocalLabelContext));
  const std::string test = node_has_label_sql(local.source_alias + "." + local.source_id_column, label.label);
  switch (label_comparison(atom)) {
    case LabelComparison::Holds: return cond(test);
    // The parentheses make NOT cover the whole test, whatever operators it contains.
    case LabelComparison::Lacks: return cond("NOT (" + test + ")");
    case LabelComparison::NullOperand: return cond("0");
    case LabelComparison::NotBoolean: return Err(broken_filter(msg::kLocalLabelBoolRhs));
    case LabelComparison::MissingOperand: return Err(broken_filter(msg::kLabelEqNeRhs));
    case LabelComparison::Unsupported: break;
  }
  return Err(broken_filter(msg::local_label_op_unsupported(cypher_operator_text(atom.op))));
}

// Equality with a constant name and IN compare the edge's type_id with ids looked up now, which
// needs no join. The other operators work on the name itself and have to reach edge_type.
Cond type_atom(const EmitterContext& ctx, std::string& out, const LocalFilterContext& local,
               std::string_view join_alias, const IRPredicateIdT& atom) {
  if (local.table != "edge_property" || local.table_id_column != "edge_id" || local.source_id_column != "id") {
    return Err(broken_filter(msg::kLocalEdgeTypeContext));
  }
  const std::string type_alias = std::string(join_alias) + "_type";
  // The type's name: a joined row, or a sub-select when the context joins no rows.
  const std::string type_name = local.by_subselect ? fmt::format("(SELECT type FROM edge_type WHERE id = {}.type_id)",
                                                                 local.source_alias)
                                                   : type_alias + ".type";
  // Must run before a condition that uses type_name is returned, because in join form that name
  // refers to the alias introduced here. The callers run it after their last possible error, so a
  // failure leaves `out` untouched.
  const auto type_join = [&] {
    if (local.by_subselect) return;
    out += fmt::format("  JOIN edge_type {0} ON {0}.id = {1}.type_id\n", type_alias, local.source_alias);
  };
  const PrimV* value = const_of(atom.rhs);
  const auto cached_id = [&](const std::string& name) -> std::optional<std::int64_t> {
    auto id = ctx.catalog->cached_edge_type_id(*ctx.connection, name);
    return id ? *id : std::nullopt;
  };
  switch (atom.op) {
    case PropOp::Eq:
    case PropOp::Ne:
    case PropOp::Lt:
    case PropOp::Lte:
    case PropOp::Gt:
    case PropOp::Gte: {
      const auto* text = value != nullptr ? std::get_if<StringV>(value) : nullptr;
      if (text != nullptr && (atom.op == PropOp::Eq || atom.op == PropOp::Ne)) {
        const auto id = cached_id(text->value);
        // A name without an id is taken as a type that no edge has: = then rejects every edge, and
        // <> needs no condition at all.
        if (!id) return atom.op == PropOp::Eq ? cond("0") : none();
        return cond(fmt::format("{}.type_id {} {}", local.source_alias, atom.op == PropOp::Eq ? "=" : "<>", *id));
      }
      if (!atom.rhs) return Err(broken_filter(msg::kLocalBinaryRhs));
      // Reached by the ordering operators, and by = and <> when the right side isn't a constant
      // text. The NULL check precedes the join, so a constant NULL adds nothing to `out`.
      NUXO_TRY_LOCAL(rhs, local_rhs_sql(*atom.rhs));
      if (rhs.is_null) return cond("0");
      NUXO_TRY_LOCAL(op, prop_op_sql(atom.op));
      type_join();
      return cond(fmt::format("{} {} {}", type_name, op, rhs.sql));
    }
    case PropOp::In: {
      if (value == nullptr) return Err(broken_filter(atom.rhs ? msg::kLocalTypeInNonConst : msg::kLocalTypeInList));
      const auto* names = std::get_if<StringListV>(value);
      if (names == nullptr) return Err(broken_filter(msg::kLocalTypeInList));
      std::vector<std::string> ids;
      for (const auto& name : names->values) {
        // Names without an id can't match and are dropped: if A has id 3 and B has none, ['A',
        // 'B'] gives type_id IN (3). When nothing remains, which includes an empty list, the
        // filter is false.
        if (auto id = cached_id(name)) ids.push_back(std::to_string(*id));
      }
      if (ids.empty()) return cond("0");
      return cond(fmt::format("{}.type_id IN ({})", local.source_alias, join_sql(ids, ", ")));
    }
    case PropOp::StartsWith:
    case PropOp::EndsWith:
    case PropOp::Contains: {
      const auto* text = value != nullptr ? std::get_if<StringV>(value) : nullptr;
      if (text == nullptr) return cond("0");
      const auto kind = atom.op == PropOp::StartsWith ? StringPredicate::StartsWith
                        : atom.op == PropOp::EndsWith ? StringPredicate::EndsWith
                                                      : StringPredicate::Contains;
      type_join();
      return cond(string_predicate_sql(type_name, sql_string_literal(text->value), kind));
    }
    // An edge is taken to always have a type, so the null tests have constant answers.
    case PropOp::IsNull:
    case PropOp::NotExists: return cond("0");
    case PropOp::IsNotNull:
    case PropOp::Exists: return none();
  }
  return Err(broken_filter(msg::kLocalUnsupportedRhs));
}

}  // namespace

// The candidate CTE's name also serves as the alias of the source row, so the enclosing statement
// must expose it under that name with a node_id column.
LocalFilterContext node_local_context(std::string_view candidate_cte) {
  return LocalFilterContext{std::string(candidate_cte), "node_id", "node_property", "node_id"};
}

// The alias is fixed, so the enclosing statement must call its edge row `e`.
LocalFilterContext edge_local_context() { return LocalFilterContext{"e", "id", "edge_property", "edge_id"}; }

// is_null is set for a NULL constant only. A column or expression may still yield NULL when the
// statement runs, and SQL built around it has to cope with that.
Result<SqlLiteral, QueryError> local_rhs_sql(const IROperandIdT& rhs) {
  return std::visit(
      ql::Overloaded{
          [](const OI::Const& c) -> Result<SqlLiteral, QueryError> {
            return std::visit(
                ql::Overloaded{
                    [](const NullV&) -> Result<SqlLiteral, QueryError> { return SqlLiteral{"NULL", true}; },
                    [](const BoolV& b) -> Result<SqlLiteral, QueryError> {
                      // SQLite reads these words as 1 and 0, not as the stored blobs, so
                      // prop_comparison handles boolean constants itself instead of using this
                      // text.
                      return SqlLiteral{b.value ? "true" : "false", false};
                    },
                    [](const IntV& i) -> Result<SqlLiteral, QueryError> {
                      return SqlLiteral{std::to_string(i.value), false};
                    },
                    [](const FloatV& f) -> Result<SqlLiteral, QueryError> {
                      return SqlLiteral{float_sql_literal(f.value), false};
                    },
                    [](const StringV& s) -> Result<SqlLiteral, QueryError> {
                      return SqlLiteral{sql_string_literal(s.value), false};
                    },
                    [](const auto&) -> Result<SqlLiteral, QueryError> { return Err(broken_filter(msg::kLocalScalarRhs)); },
                },
                c.value);
          },
          [](const OI::BindCol& b) -> Result<SqlLiteral, QueryError> {
            return SqlLiteral{"b." + sql_quote_ident(b.column), false};
          },
          [](const OI::RowField& f) -> Result<SqlLiteral, QueryError> {
            // A row reference that names no field reads the column called value.
            return SqlLiteral{binds_column_ref(f.alias, f.field.value_or("value")), false};
          },
          [](const OI::Expr& e) -> Result<SqlLiteral, QueryError> {
            NUXO_TRY_LOCAL(sql, expr_sql_local_scalar(e.expr));
            return SqlLiteral{std::move(sql), false};
          },
          [](const OI::Prop&) -> Result<SqlLiteral, QueryError> { return Err(broken_filter(msg::kLocalPropRhs)); },
          [](const OI::Label&) -> Result<SqlLiteral, QueryError> { return Err(broken_filter(msg::kLocalLabelScalarRhs)); },
      },
      rhs.node);
}

// Booleans are written as stored blobs here, unlike in local_rhs_sql, so the list can be compared
// directly with property values. id_local_filter_sql recognizes an empty list by the text "()", so
// that form must be kept.
Result<std::string, QueryError> local_in_list_sql(const PrimV& list) {
  std::vector<std::string> items;
  if (const auto* b = std::get_if<BoolListV>(&list)) {
    for (bool v : b->values) items.emplace_back(v ? kTrue : kFalse);
  } else if (const auto* i = std::get_if<IntListV>(&list)) {
    for (auto v : i->values) items.push_back(std::to_string(v));
  } else if (const auto* f = std::get_if<FloatListV>(&list)) {
    for (auto v : f->values) items.push_back(float_sql_literal(v));
  } else if (const auto* s = std::get_if<StringListV>(&list)) {
    for (const auto& v : s->values) items.push_back(sql_string_literal(v));
  } else {
    return Err(broken_filter(msg::kInListHomogeneous));
  }
  return parenthesized(join_sql(items, ", "));
}

// Covers the six ordering and equality operators; each of the others has a form of its own and is
// an error here.
Result<std::string, QueryError> prop_op_sql(PropOp op) {
  switch (op) {
    case PropOp::Eq: return std::string("=");
    case PropOp::Ne: return std::string("<>");
    case PropOp::Lt: return std::string("<");
    case PropOp::Lte: return std::string("<=");
    case PropOp::Gt: return std::string(">");
    case PropOp::Gte: return std::string(">=");
    case PropOp::In:
    case PropOp::StartsWith:
    case PropOp::EndsWith:
    case PropOp::Contains:
    case PropOp::IsNull:
    case PropOp::IsNotNull:
    case PropOp::Exists:
    case PropOp::NotExists: break;
  }
  return Err(broken_filter(msg::prop_op_not_comparison(cypher_operator_text(op))));
}

Result<std::optional<std::string>, QueryError> id_local_filter_sql(const LocalFilterContext& local,
                                                                   std::string_view expected_column,
                                                                   const IRPredicateIdT& atom) {
  // Keeps a node id test out of an edge context and the reverse, since both would otherwise
  // compare whatever id column the source has.
  if (local.source_id_column != expected_column) {
    return Err(broken_filter(msg::id_local_filter_column(expected_column, local.source_id_column)));
  }
  const std::string q = local.source_alias + "." + local.source_id_column;
  switch (atom.op) {
    case PropOp::In: {
      if (!atom.rhs) return Err(broken_filter(msg::kLocalInRhsList));
      const PrimV* value = const_of(atom.rhs);
      if (value == nullptr) return Err(broken_filter(msg::kIdLocalInNonConst));
      // Ids are integers: texts and booleans never equal one.
      if (std::holds_alternative<StringListV>(*value) || std::holds_alternative<BoolListV>(*value)) return cond("0");
      NUXO_TRY_LOCAL(list, local_in_list_sql(*value));
      // A list without elements equals no id, so the condition is constant.
      if (list == "()") return cond("0");
      return cond(q + " IN " + list);
    }
    case PropOp::StartsWith:
    case PropOp::EndsWith:
    case PropOp::Contains: return Err(broken_filter(msg::kIdLocalStringPredicate));
    // The id is taken as always present, which makes the null tests constant.
    case PropOp::IsNull:
    case PropOp::NotExists: return cond("0");
    case PropOp::IsNotNull:
    case PropOp::Exists: return none();
    case PropOp::Eq:
    case PropOp::Ne:
    case PropOp::Lt:
    case PropOp::Lte:
    case PropOp::Gt:
    case PropOp::Gte: {
      if (!atom.rhs) return Err(broken_filter(msg::kLocalBinaryRhs));
      NUXO_TRY_LOCAL(rhs, local_rhs_sql(*atom.rhs));
      // This must come before the test for non-numbers below: NULL is not a number either, and <>
      // NULL would otherwise pass every row.
      if (rhs.is_null) return cond("0");
      NUXO_TRY_LOCAL(op, prop_op_sql(atom.op));
      // An id compares with numbers only: SQLite would read '1' as 1 beside
      // the integer column, and true is 1 to it. Another value is unequal to
      // every id and unordered against it.
      if (const PrimV* value = const_of(atom.rhs)) {
        if (!std::holds_alternative<IntV>(*value) && !std::holds_alternative<FloatV>(*value)) {
          return atom.op == PropOp::Ne ? none() : cond("0");
        }
        return cond(fmt::format("{} {} {}", q, op, rhs.sql));
      }
      // The value's type is known only when the statement runs, so the SQL checks it. The right
      // side's text is repeated in the condition and may be evaluated more than once.
      const std::string numeric = fmt::format("typeof({}) IN ('integer','real')", rhs.sql);
      if (atom.op == PropOp::Ne) {
        // For a right side of 'x' the second part holds and every id passes, for 7 the ids other
        // than 7 pass, and for NULL the first part rejects the row.
        return cond(fmt::format("({0} IS NOT NULL AND (NOT ({1}) OR {2} <> {0}))", rhs.sql, numeric, q));
      }
      // The typeof test is false for NULL, texts and blobs, so none of them equals an id or is
      // ordered against one.
      return cond(fmt::format("({} AND {} {} {})", numeric, q, op, rhs.sql));
    }
  }
  return Err(broken_filter(msg::kLocalUnsupportedRhs));
}

// `join_alias` names the joined property row and, with the suffix _type, the joined edge type, so
// each atom added to one statement needs its own. Text reaches `out` only once an atom can no
// longer fail.
Result<std::optional<std::string>, QueryError> local_filter_atom_sql(const EmitterContext& ctx, std::string& out,
                                                                     const LocalFilterContext& local,
                                                                     std::string_view join_alias,
                                                                     const IRPredicateIdT& atom) {
  if (const auto* prop = std::get_if<OI::Prop>(&atom.lhs.node)) return prop_atom(ctx, out, local, join_alias, atom, *prop);
  if (const auto* label = std::get_if<OI::Label>(&atom.lhs.node)) return label_atom(local, atom, *label);
  if (const auto* e = std::get_if<OI::Expr>(&atom.lhs.node)) {
    if (const auto* g = std::get_if<IRExprIdT::Graph>(&e->expr.node)) {
      using G = GraphRef<VarSlot>;
      // Both ids share one translation; the expected column tells whether the context has a node
      // or an edge as its source.
      if (std::holds_alternative<G::NodeId>(g->ref.node)) return id_local_filter_sql(local, "node_id", atom);
      if (std::holds_alternative<G::EdgeId>(g->ref.node)) return id_local_filter_sql(local, "id", atom);
      if (std::holds_alternative<G::EdgeType>(g->ref.node)) return type_atom(ctx, out, local, join_alias, atom);
    }
  }
  return Err(broken_filter(msg::local_filter_lhs_unsupported(ql::debug_text(atom.lhs))));
}

// Prefers an index registered for this key over the whole text, then the 12-character index shared
// by node keys, and for edges no hint. At most one of the two flags is set, and callers read them
// to add the conjunct that suits the index. SQLite refuses to prepare a statement whose INDEXED BY
// index it can't use, so the conjuncts and the hint belong together.
PropertyIndexHint property_index_hint_sql(const EmitterContext& ctx, std::string_view table, std::string_view key,
                                          bool leading_space) {
  const std::string_view sp = leading_space ? " " : "";
  const bool nodes = table == "node_property";
  if (nodes || table == "edge_property") {
    auto key_id = ctx.catalog->cached_key_id(*ctx.connection, key);
    // Registered indexes are found by key id, so a key without one goes straight to the fallback.
    if (key_id && *key_id) {
      auto name = registered_index_name(*ctx.connection, nodes ? INDEX_KIND_NP_TXT_FULL_EQ : INDEX_KIND_EP_TXT_FULL_EQ,
                                        **key_id);
      if (name && *name) return PropertyIndexHint{fmt::format("{}INDEXED BY {}", sp, sql_quote_ident(**name)), true, false};
    }
  }
  if (nodes) return PropertyIndexHint{fmt::format("{}INDEXED BY idx_np_key_txt12", sp), false, true};
  return PropertyIndexHint{};
}

PropertyIndexHint node_property_index_hint_sql(const EmitterContext& ctx, std::string_view key) {
  return property_index_hint_sql(ctx, "node_property", key, false);
}

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character counts
    // once by its first byte: 'é' is C3 A9 and counts 1.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Replaces the last character by the next code point, which gives a text above everything that
// starts with `prefix`: 'ab' gives 'ac'. This works on bytes because UTF-8 sorts in code point
// order. An empty result means there is no bound, and callers then omit the upper test. The prefix
// must be valid UTF-8, since the decoding trusts the sequence length.
std::string starts_with_upper_bound(std::string_view prefix) {
  if (prefix.empty()) return {};
  // Decode the last character.
  std::size_t start = prefix.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(prefix[start]) & 0xC0) == 0x80) --start;
  const auto* p = reinterpret_cast<const unsigned char*>(prefix.data() + start);
  const std::size_t len = prefix.size() - start;
  char32_t cp = 0;
  if (len == 1) {
    cp = p[0];
  } else if (len == 2) {
    // For 'é', C3 A9, this is (3 << 6) | 0x29 = 0xE9.
    cp = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
  } else if (len == 3) {
    cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
  } else {
    cp = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
  }
  // No text is greater than every text beginning with U+10FFFF.
  if (cp >= 0x10FFFF) return {};
  // The code points D800 to DFFF are surrogates, which UTF-8 doesn't encode, so U+D7FF is followed
  // by U+E000.
  char32_t next = cp == 0xD7FF ? char32_t{0xE000} : cp + 1;
  std::string out(prefix.substr(0, start));
  // The new character is encoded by its own size, which can exceed the old one's: U+007F becomes
  // U+0080, written C2 80, and U+07FF becomes U+0800, written E0 A0 80.
  if (next < 0x80) {
    out.push_back(static_cast<char>(next));
  } else if (next < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (next >> 6)));
    out.push_back(static_cast<char>(0x80 | (next & 0x3F)));
  } else if (next < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (next >> 12)));
    out.push_back(static_cast<char>(0x80 | ((next >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (next & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (next >> 18)));
    out.push_back(static_cast<char>(0x80 | ((next >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((next >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (next & 0x3F)));
  }
  return out;
}

}  // namespace nuxo::core
