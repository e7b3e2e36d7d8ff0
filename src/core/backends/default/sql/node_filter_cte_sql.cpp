/*
 * Turns a node's up-front filter into the CTE n{i}f, choosing the most direct of three shapes. A
 * filter that is one conjunction of constant tests on a single key is gathered into a KeyScan; if
 * one property index can answer all of it, the CTE joins the candidates to that index probe.
 * Failing that, a scan of the key's property rows with one value test is used, and anything else
 * goes to general_form, which writes a SELECT per term. node_filter_probe makes the first choice
 * on its own, so that other SQL writers can reach the same decision and write the probe without
 * the CTE.
 */
#include "core/backends/default/sql/node_filter_cte_sql.h"

#include <algorithm>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/balanced_join.h"
#include "core/backends/default/sql/local_filter_sql.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/engine/ir/filter_merge.h"
#include "core/engine/ir/filter_shapes.h"

namespace nuxo::core {

namespace {

using OI = IROperandIdT;

using ValueKind = ProbeValueKind;
using PropertyBound = ProbeBound;

// No value means a list or NULL. The IN case of scan_term relies on this to tell a list from a
// scalar.
std::optional<ValueKind> scalar_kind(const PrimV& v) {
  if (std::holds_alternative<IntV>(v) || std::holds_alternative<FloatV>(v)) return ValueKind::Number;
  if (std::holds_alternative<StringV>(v)) return ValueKind::Text;
  if (std::holds_alternative<BoolV>(v)) return ValueKind::Bool;
  return std::nullopt;
}

// None when some comparison is not a constant test of the node's one key, or
// when two comparisons would share a slot.
std::optional<KeyScan> scan_term(const DnfConjunction& term, std::int64_t node) {
  // Each comparison fills one slot: eq, in, lower or upper. For n.age > 18 AND n.age <= 65 the key
  // is age, lower holds > with 18 and upper holds <= with 65. Declining is not an error; the
  // caller then writes a more general form.
  KeyScan scan;
  for (const auto& f : term) {
    const auto* pred = std::get_if<IRFilterIdT::Pred>(&f.node);
    if (pred == nullptr) return std::nullopt;
    const IRPredicateIdT& p = pred->predicate;
    const auto* prop = std::get_if<OI::Prop>(&p.lhs.node);
    // The property must belong to this very node, and the variable must be a node, since
    // relationships are numbered too.
    if (prop == nullptr || prop->var != node || prop->kind != VarKind::Node) return std::nullopt;
    // The first comparison sets the key and the others must repeat it, because a probe reads the
    // rows of one key_id.
    if (scan.key.empty()) scan.key = prop->key;
    if (prop->key != scan.key || !p.rhs) return std::nullopt;
    const auto* c = std::get_if<OI::Const>(&p.rhs->node);
    if (c == nullptr || std::holds_alternative<NullV>(c->value)) return std::nullopt;
    switch (p.op) {
      case PropOp::Eq:
        if (scan.eq || !scalar_kind(c->value)) return std::nullopt;
        scan.eq = c->value;
        break;
      case PropOp::In:
        if (scan.in || scalar_kind(c->value)) return std::nullopt;
        scan.in = c->value;
        break;
      case PropOp::Gt:
      case PropOp::Gte:
      case PropOp::Lt:
      case PropOp::Lte: {
        const auto kind = scalar_kind(c->value);
        // Booleans can be tested for equality here but not for order, so a bound on one declines
        // the term.
        if (!kind || *kind == ValueKind::Bool) return std::nullopt;
        auto literal = local_rhs_sql(*p.rhs);
        if (!literal) return std::nullopt;
        auto op = prop_op_sql(p.op);
        if (!op) return std::nullopt;
        // A second bound on the same side, as in n.x > 3 AND n.x > 5, declines the term; the
        // tighter of the two is not worked out.
        auto& slot = (p.op == PropOp::Gt || p.op == PropOp::Gte) ? scan.lower : scan.upper;
        if (slot) return std::nullopt;
        slot = PropertyBound{std::move(*op), std::move(literal->sql), *kind};
        break;
      }
      case PropOp::Ne:
      case PropOp::StartsWith:
      case PropOp::EndsWith:
      case PropOp::Contains:
      case PropOp::IsNull:
      case PropOp::IsNotNull:
      case PropOp::Exists:
      case PropOp::NotExists: return std::nullopt;
    }
  }
  // A term without comparisons names no key to look up.
  if (scan.key.empty()) return std::nullopt;
  return scan;
}

std::string limit_line(std::optional<std::int64_t> limit, std::string_view indent) {
  return limit ? fmt::format("{}LIMIT {}\n", indent, *limit) : std::string();
}

std::string prim_sql(const PrimV& v) {
  // A value that cannot be written as a literal becomes NULL, and an SQL = with NULL is never
  // true.
  auto literal = local_rhs_sql(OI::Const{v});
  return literal ? literal->sql : std::string("NULL");
}

std::string text_list_sql(const std::vector<std::string>& texts, std::string_view item_template) {
  std::vector<std::string> items;
  // The template is a format string with one placeholder for the quoted text, so the same list can
  // hold plain literals or their first twelve characters.
  for (const auto& t : texts) items.push_back(fmt::format(fmt::runtime(item_template), sql_string_literal(t)));
  return parenthesized(join_sql(items, ", "));
}

// The index probe whose rows are exactly the nodes passing the term; none
// when no probe expresses every slot.
std::optional<ProbeForm> probe_form(const KeyScan& s) {
  const auto eq_kind = s.eq ? scalar_kind(*s.eq) : std::nullopt;
  const bool in_text = s.in && std::holds_alternative<StringListV>(*s.in);
  const bool bounds = s.lower || s.upper;
  // Also true when there are no bounds at all, so a form that rests on bounds must test `bounds`
  // as well.
  const auto bound_kind = [&](ValueKind k) {
    return (!s.lower || s.lower->kind == k) && (!s.upper || s.upper->kind == k);
  };
  const bool eq_text_only = eq_kind == ValueKind::Text && !s.in;
  const bool in_text_only = in_text && !s.eq;
  if ((eq_text_only || in_text_only) && !bounds) return ProbeForm::TextEquality;
  if (!s.eq && !s.in && bounds && bound_kind(ValueKind::Text)) return ProbeForm::TextRange;
  // Equality and bounds may be combined here, as in n.x = 5 AND n.x > 3, as long as every operand
  // is a number. Bounds of mixed kinds, a boolean and a list of numbers all fall through to no
  // form.
  if ((eq_kind == ValueKind::Number || bounds) && (!s.eq || eq_kind == ValueKind::Number) && !s.in &&
      bound_kind(ValueKind::Number)) {
    return ProbeForm::Number;
  }
  return std::nullopt;
}

// The probe's index hint and its tests of the property row `alias` after the
// key test, each led by " AND ".
struct ProbeTests {
  std::string hint;
  std::string tests;
};

ProbeTests probe_tests(const EmitterContext& ctx, ProbeForm form, const KeyScan& s, std::string_view alias) {
  switch (form) {
    case ProbeForm::TextEquality: {
      // The value tests hold the text test that the index's WHERE needs.
      PropertyIndexHint hint = node_property_index_hint_sql(ctx, s.key);
      std::string tests;
      if (s.eq) {
        const std::string literal = prim_sql(*s.eq);
        tests = " AND " + text_value_eq_sql(alias, literal);
        // The equality already implies this test, so it changes no result. It gives SQLite a term
        // that matches an index on the first twelve characters, which the full index does not
        // need.
        if (!hint.full_index) tests += " AND " + text_prefix12_eq_sql(alias, literal);
        return ProbeTests{std::move(hint.text), std::move(tests)};
      }
      const auto& texts = std::get<StringListV>(*s.in).values;
      tests = " AND " + text_value_in_sql(alias, text_list_sql(texts, "{}"));
      // An empty list has no prefixes to test, and the value test alone decides.
      if (!hint.full_index && !texts.empty()) {
        tests += " AND " + value_prefix12_sql(alias) + " IN " + text_list_sql(texts, "substr({},1,12)");
      }
      return ProbeTests{std::move(hint.text), std::move(tests)};
    }
    case ProbeForm::TextRange: {
      PropertyIndexHint hint = node_property_index_hint_sql(ctx, s.key);
      std::string tests = " AND " + text_value_test_sql(alias);
      for (const auto* b : {s.lower ? &*s.lower : nullptr, s.upper ? &*s.upper : nullptr}) {
        if (b == nullptr) continue;
        if (!hint.full_index) {
          // The prefix comparison stays inclusive even for a strict bound. With value >
          // 'abcdefghijklmn', the text 'abcdefghijklz' passes but has the same first twelve
          // characters as the bound, so a strict prefix test would lose it. The exact comparison
          // below then settles the bound.
          tests += fmt::format(" AND {} {} substr({},1,12)", value_prefix12_sql(alias), b == &*s.lower ? ">=" : "<=",
                               b->sql);
        }
        tests += " AND " + text_value_cmp_sql(alias, b->op, b->sql);
      }
      return ProbeTests{std::move(hint.text), std::move(tests)};
    }
    case ProbeForm::Number: {
      // Each comparison holds the number test that the index's WHERE needs;
      // the form has at least one.
      std::string tests;
      if (s.eq) tests += " AND " + numeric_value_cmp_sql(alias, "=", prim_sql(*s.eq));
      if (s.lower) tests += " AND " + numeric_value_cmp_sql(alias, s.lower->op, s.lower->sql);
      if (s.upper) tests += " AND " + numeric_value_cmp_sql(alias, s.upper->op, s.upper->sql);
      // The hint is fixed, so this form must be chosen only for terms whose every test is numeric.
      return ProbeTests{"INDEXED BY idx_np_key_num", std::move(tests)};
    }
  }
  return ProbeTests{};
}

// The probe's SELECT of node ids and their values of the key.
std::string index_probe(const EmitterContext& ctx, ProbeForm form, const KeyScan& s, const std::string& key_sql) {
  // The table is read without an alias, so its own name qualifies the columns in the tests.
  const ProbeTests probe = probe_tests(ctx, form, s, "node_property");
  return fmt::format("SELECT node_id, value FROM node_property {} WHERE key_id = {}{}", probe.hint, key_sql,
                     probe.tests);
}

// The value test of the candidate scan; none unless exactly one of the eq
// slot, the IN slot and the bounds is filled.
std::optional<std::string> scan_value_test(const KeyScan& s) {
  // Lower and upper count as one group, since a range is a single test. An equality together with
  // a bound makes two, and the term goes to general_form.
  const int groups = (s.eq ? 1 : 0) + (s.in ? 1 : 0) + ((s.lower || s.upper) ? 1 : 0);
  if (groups != 1) return std::nullopt;
  if (s.eq) {
    const std::string literal = prim_sql(*s.eq);
    switch (*scalar_kind(*s.eq)) {
      case ValueKind::Number: return "      AND typeof(value) IN ('integer','real') AND value = " + literal + "\n";
      case ValueKind::Text: return "      AND typeof(value) = 'text' AND value = " + literal + "\n";
      case ValueKind::Bool: {
        std::string test = bool_value_eq_sql("", std::get<BoolV>(*s.eq).value ? "X'01'" : "X'00'");
        // With an empty alias the fragment refers to ".value", which is not valid SQL, so each
        // leading dot is removed. After the erase `at` points at "value", so the search moves on
        // to the next occurrence.
        for (std::size_t at = test.find(".value"); at != std::string::npos; at = test.find(".value", at)) {
          test.erase(at, 1);
        }
        return "      AND " + test + "\n";
      }
    }
  }
  if (s.in) {
    if (const auto* bools = std::get_if<BoolListV>(&*s.in)) {
      std::vector<std::string> present;
      // Each boolean is listed at most once: [true, true, false] gives X'01', X'00'. An empty list
      // gives IN (), which SQLite accepts and which matches nothing.
      if (std::find(bools->values.begin(), bools->values.end(), true) != bools->values.end()) present.emplace_back("X'01'");
      if (std::find(bools->values.begin(), bools->values.end(), false) != bools->values.end()) present.emplace_back("X'00'");
      return "      AND typeof(value) = 'blob' AND value IN (" + join_sql(present, ", ") + ")\n";
    }
    auto list = local_in_list_sql(*s.in);
    // Not reported here: the caller falls through to general_form, which handles the comparison
    // itself.
    if (!list) return std::nullopt;
    if (std::holds_alternative<StringListV>(*s.in)) return "      AND typeof(value) = 'text' AND value IN " + *list + "\n";
    return "      AND typeof(value) IN ('integer','real') AND value IN " + *list + "\n";
  }
  const bool text = (s.lower && s.lower->kind == ValueKind::Text) || (s.upper && s.upper->kind == ValueKind::Text);
  const bool number =
      (s.lower && s.lower->kind == ValueKind::Number) || (s.upper && s.upper->kind == ValueKind::Number);
  // No value is both text and number, and the single type test written below could not cover both
  // bounds.
  if (text && number) return std::nullopt;
  std::string test;
  if (text) {
    // SQLite orders numbers before text and blobs after it, so a bare range would also let in
    // values of other types; the typeof test keeps them out.
    test = "      AND typeof(value) = 'text'\n";
    for (const auto* b : {s.lower ? &*s.lower : nullptr, s.upper ? &*s.upper : nullptr}) {
      if (b != nullptr) test += fmt::format("      AND value {} {}\n", b->op, b->sql);
    }
    return test;
  }
  for (const auto* b : {s.lower ? &*s.lower : nullptr, s.upper ? &*s.upper : nullptr}) {
    if (b != nullptr) test += fmt::format("      AND typeof(value) IN ('integer','real') AND value {} {}\n", b->op, b->sql);
  }
  return test;
}

// Writes one SELECT over the candidates per term and combines them with UNION, which also drops
// the duplicate when a node passes several terms. Joins go into the body at once and the remaining
// conditions into one WHERE. The text reaches `out` only at the end, so a comparison that fails
// adds nothing to it.
Status<QueryError> general_form(const EmitterContext& ctx, std::string& out, const SegmentNode& node,
                                const Dnf& dnf, const std::string& candidates, std::optional<std::int64_t> limit,
                                std::size_t& joinable) {
  // SQLite takes no LIMIT before UNION: several terms are cut as a whole.
  const bool wrap = limit && dnf.size() > 1;
  const std::string_view indent = "  ";
  std::string body;
  LocalFilterContext local = node_local_context(candidates);
  for (std::size_t j = 0; j < dnf.size(); ++j) {
    if (j > 0) body += fmt::format("{}UNION\n", indent);
    body += fmt::format("{0}SELECT {1}.node_id\n{0}FROM {1}\n", indent, candidates);
    std::vector<std::string> conds;
    // Only a single term draws on, and afterwards updates, the budget shared with other nodes; the
    // arms of a UNION each start with a full one.
    std::size_t term_joinable = dnf.size() == 1 ? joinable : kMaxJoinedFilterRows;
    for (std::size_t k = 0; k < dnf[j].size(); ++k) {
      const auto* pred = std::get_if<IRFilterIdT::Pred>(&dnf[j][k].node);
      if (pred == nullptr) continue;
      local.by_subselect = term_joinable == 0;
      // Collected apart from the body so that it shows whether this comparison wrote a join and so
      // used up budget.
      std::string joins;
      auto c = local_filter_atom_sql(ctx, joins, local, fmt::format("np{}_{}_{}", node.number, j, k), pred->predicate);
      if (!c) return Err(std::move(c).error());
      if (!joins.empty()) --term_joinable;
      body += joins;
      if (*c) conds.push_back(std::move(**c));
    }
    if (!conds.empty()) body += fmt::format("{}WHERE {}\n", indent, join_associative_sql(conds, " AND "));
    if (dnf.size() == 1) joinable = term_joinable;
  }
  out += fmt::format("n{}f AS (\n", node.number);
  if (wrap) {
    out += "  SELECT node_id FROM (\n" + body + "  )\n";
  } else {
    out += body;
  }
  out += limit_line(limit, "  ") + ")\n";
  return {};
}

}  // namespace

Status<QueryError> node_filter_cte_sql(const EmitterContext& ctx, std::string& out, const SegmentNode& node,
                                       std::optional<std::int64_t> limit, std::size_t& joinable) {
  // Nothing is written in these cases, not even an empty CTE, so the caller must not refer to
  // n{i}f for such a node.
  if (!node.filter || filter_contains_not(*node.filter)) return {};
  auto dnf = to_dnf(*node.filter);
  if (!dnf) return Err(std::move(dnf).error());
  const std::string candidates = fmt::format("n{}", node.number);
  // The shapes are tried from the narrowest to the most general. The first two leave `joinable` as
  // it is; only general_form counts against it.
  if (auto probed = node_filter_probe(node, *dnf)) {
    const std::string probe = index_probe(ctx, probed->form, probed->scan, key_id_const_sql(ctx, probed->scan.key));
    // Of the three shapes only this one has a value column, so SQL that reads n{i}f.value must
    // first know that node_filter_probe accepts the filter.
    out += fmt::format(
        "n{0}f AS (\n  SELECT {1}.node_id, np.value\n  FROM {1}\n  JOIN (\n    {2}\n  ) np ON np.node_id = {1}.node_id\n",
        node.number, candidates, probe);
    out += limit_line(limit, "  ") + ")\n";
    return {};
  }
  if (dnf->size() == 1) {
    if (auto scan = scan_term(dnf->front(), node.number)) {
      const std::string key_sql = key_id_const_sql(ctx, scan->key);
      // Terms that no probe expresses can still end here, such as n.flag = true or n.x IN [1, 2].
      // The scan reads the rows of one key and tests their values.
      if (auto test = scan_value_test(*scan)) {
        out += fmt::format(
            "n{0}f AS (\n  SELECT cand.node_id\n  FROM (\n    SELECT node_id\n    FROM node_property INDEXED BY "
            "idx_np_keyid_node\n    WHERE key_id = {1}\n{2}",
            node.number, key_sql, *test);
        // The cut follows the join: property rows of nodes outside the
        // candidates must not use up the limit.
        out += fmt::format("  ) AS cand\n  JOIN {0} ON {0}.node_id = cand.node_id\n", candidates);
        out += limit_line(limit, "  ") + ")\n";
        return {};
      }
    }
  }
  return general_form(ctx, out, node, *dnf, candidates, limit, joinable);
}

std::optional<NodeProbe> node_filter_probe(const SegmentNode& node, const Dnf& dnf) {
  // Several terms would need a probe each and a UNION, which a single NodeProbe cannot describe.
  if (dnf.size() != 1) return std::nullopt;
  auto scan = scan_term(dnf.front(), node.number);
  if (!scan) return std::nullopt;
  const auto form = probe_form(*scan);
  if (!form) return std::nullopt;
  return NodeProbe{std::move(*scan), *form};
}

NodeProbeSql node_filter_probe_sql(const EmitterContext& ctx, const NodeProbe& probe, std::string_view alias) {
  const ProbeTests tests = probe_tests(ctx, probe.form, probe.scan, alias);
  // The index hint directly follows the alias, where SQLite's grammar expects it. The alias is
  // inserted as given, so the caller quotes it where needed.
  std::string table = "node_property AS " + std::string(alias) + " " + tests.hint;
  // The key test comes first because the tests after it each begin with AND.
  std::string where = std::string(alias) + ".key_id = " + key_id_const_sql(ctx, probe.scan.key) + tests.tests;
  return NodeProbeSql{std::move(table), std::move(where)};
}

}  // namespace nuxo::core
