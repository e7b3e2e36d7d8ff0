/*
 * Writes a pattern as a correlated subquery by going through its elements from left to right, with
 * the id SQL of the node reached so far kept in cur_. A node element ties that id to what its name
 * already stands for and adds its label and property tests; a relationship element joins an edge
 * row, or a recursive walk for a range, and moves cur_ to the far end. Walks may open nested
 * SELECT levels, which assemble folds from the innermost outwards once the elements and the
 * pattern's WHERE are placed. The first refusal ends the writing and is returned.
 */
#include "core/backends/default/sql/pattern_predicate_sql.h"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/select_clauses.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/sql/walk_step_sql.h"
#include "core/engine/refusal.h"

namespace nuxo::core {

// A null id equals no node row, so the test is then false rather than null.
std::string node_has_label_id_sql(std::string_view id, std::string_view label_id) {
  return "EXISTS (SELECT 1 FROM node n_lbl JOIN label_group_member lgm ON lgm.group_id = n_lbl.label_group_id "
         "WHERE n_lbl.id = (" +
         std::string(id) + ") AND lgm.type_id = " + std::string(label_id) + ")";
}

namespace {

using Text = Result<std::string, QueryError>;

// A property is a row of its own, found by owner and key. A missing property therefore makes the
// test false, not null. `alias` is visible only inside this EXISTS, so several tests can reuse it.
Text prop_test_sql(std::string_view table, std::string_view alias, std::string_view owner_column,
                   std::string_view id, std::string_view key_id, const PrimV& value) {
  auto test = pattern_prop_literal_test_sql(alias, value);
  if (!test) return test;
  return fmt::format("EXISTS (SELECT 1 FROM {0} {1} WHERE {1}.{2} = ({3}) AND {1}.key_id = {4} AND ({5}))", table,
                     alias, owner_column, id, key_id, *test);
}

// The alternatives are grouped because callers AND the result with other tests. Callers skip an
// empty list, which means any type.
std::string types_condition(std::string_view edge, const std::vector<std::string>& types, const DictIdResolver& ids) {
  std::vector<std::string> tests;
  tests.reserve(types.size());
  for (const auto& type : types) tests.push_back(std::string(edge) + ".type_id = " + ids.edge_type_id(type));
  return parenthesized(join_sql(tests, " OR "));
}

// Good for one write: aliases, counters and levels pile up in the members and are not reset. It
// borrows the resolvers, so they must outlive it.
template <class V>
class PatternWriter {
 public:
  using Elem = IRPatternElem<V>;

  PatternWriter(const CorrelationResolver<V>& correlate, const DictIdResolver& ids, const BoundValueResolver& values,
                std::size_t depth)
      : correlate_(correlate), ids_(ids), values_(values), depth_(depth) {}

  Text write(const IRExistsPattern<V>& pattern, PatternSqlForm form) {
    if (pattern.elements.empty()) return Err(refuse(msg::kPatternEmpty));
    form_ = form;
    for (const auto& element : pattern.elements) {
      auto done = std::visit([&](const auto& e) { return add(e); }, element.node);
      if (!done) return done;
    }
    // Comes after all elements, since the WHERE may name any of them. Its test goes to the
    // innermost level, from where the rows of enclosing levels can still be read.
    if (pattern.where_) {
      auto where = existential_where_pred_sql(**pattern.where_, PatternWhereScope{nodes_, edges_, ids_, depth_});
      if (!where) return where;
      conds().push_back(std::move(*where));
    }
    return assemble(form);
  }

 private:
  // One SELECT of the subquery. A walk whose start is a row of the
  // subquery itself opens a nested level: its WITH reads that row from the
  // enclosing level, where it is in scope.
  struct Level {
    SelectSources select;
    std::vector<std::string> ctes;
  };

  const CorrelationResolver<V>& correlate_;
  const DictIdResolver& ids_;
  const BoundValueResolver& values_;
  const std::size_t depth_;
  // The innermost level is last. There is one from the start, so back() is valid before any
  // element is added.
  std::vector<Level> levels_ = std::vector<Level>(1);
  // The single relationships placed so far with their aliases, which a
  // later one must differ from.
  std::vector<std::pair<std::string, std::optional<std::string>>> fixed_edges_;
  // Element name to the SQL of its id, for nodes and relationships that a later element or the
  // WHERE names again.
  PatternAliases nodes_;
  PatternAliases edges_;
  // The id SQL of the node the next relationship starts from; empty before the first element and
  // while a relationship is taking it over.
  std::optional<std::string> cur_;
  // Whether cur_ is an outer variable's id rather than a row of this level.
  bool cur_outer_ = false;
  std::int64_t node_counter_ = 0;
  // Shared by single relationships and walks, so their "e_pp" rows never take the same number.
  std::int64_t edge_counter_ = 0;
  PatternSqlForm form_ = PatternSqlForm::Exists;

  // The outer id an element stands for: a bound value of its name first,
  // then its correlation with a variable of the query.
  std::optional<std::string> outer_id(const std::optional<std::string>& alias, VarKind kind,
                                      const std::optional<IRPatternCorrelation<V>>& c) const {
    // values_ may be an empty function, the default argument, and calling that would throw.
    if (alias && values_) {
      if (auto id = values_(*alias, kind)) return id;
    }
    if (!c) return std::nullopt;
    return correlate_(*c);
  }

  // The quoted name of the `k`th row of a kind; unique across the patterns
  // nested in one another.
  std::string row_name(std::string_view stem, std::int64_t k) const {
    // Row 0 of stem n_pp is n_pp_0 in the outermost pattern and n_pp1_0 one pattern deeper, so an
    // inner row does not hide an outer one it refers to.
    if (depth_ == 0) return sql_quote_ident(fmt::format("{}_{}", stem, k));
    return sql_quote_ident(fmt::format("{}{}_{}", stem, depth_, k));
  }

  SelectSources& select() { return levels_.back().select; }
  std::vector<std::string>& conds() { return select().conds; }

  // Fails when a relationship comes before any node. The id is moved out, so the caller has to set
  // cur_ to the far end.
  Text take_left() {
    if (!cur_) return Err(refuse(msg::kPatternNoLeftNode));
    std::string left = std::move(*cur_);
    cur_.reset();
    return left;
  }

  // Up to three ids can stand for the node: the outer one, an earlier use of its name here, and
  // the far end of the relationship before it. The first becomes the node's id and the rest are
  // equated with it. With none, a fresh node row is added.
  Text add(const typename Elem::Node& n) {
    std::vector<std::string> candidates;
    bool outer = false;
    if (auto c = outer_id(n.alias, VarKind::Node, n.correlation)) {
      candidates.push_back(std::move(*c));
      outer = true;
    }
    if (n.alias) {
      if (auto it = nodes_.find(*n.alias); it != nodes_.end()) candidates.push_back(it->second);
    }
    if (cur_) {
      candidates.push_back(std::move(*cur_));
      cur_.reset();
    }
    std::string id;
    if (candidates.empty()) {
      const std::string row = row_name("n_pp", node_counter_++);
      push_from_or_join(select(), "node " + row, std::nullopt);
      id = row + ".id";
    } else {
      id = candidates.front();
      // In (a)-->(a) with no outer a, the second a has the candidates n_pp_0.id and
      // e_pp_0.to_node, and this condition closes the loop. Identical texts need no test.
      for (const auto& other : candidates) {
        if (other != id) conds().push_back("(" + id + ") = (" + other + ")");
      }
      // An outer id can be null, and then the pattern must have no match. A lone outer node may
      // have no other condition to ensure that.
      conds().push_back("(" + id + ") IS NOT NULL");
    }
    if (n.alias) nodes_[*n.alias] = id;
    for (const auto& label : n.labels) conds().push_back(node_has_label_id_sql(id, ids_.label_id(label)));
    for (const auto& [key, value] : n.props) {
      auto test = prop_test_sql("node_property", "np_pp", "node_id", id, ids_.key_id(key), value);
      if (!test) return test;
      conds().push_back(std::move(*test));
    }
    cur_ = id;
    cur_outer_ = outer;
    return std::string();
  }

  Text add(const typename Elem::Edge& r) {
    // Read before it is cleared: the far end will be a row of the subquery, but a walk still needs
    // to know where its start comes from.
    const bool left_outer = cur_outer_;
    cur_outer_ = false;
    auto left_result = take_left();
    if (!left_result) return left_result;
    const std::string left = std::move(*left_result);
    // A WITH cannot see the FROM rows of its own SELECT. In (a)-->(b)-[*]->(c) the walk starts
    // from a row and must avoid the first relationship, so it needs a new level; in (a)-[*]->(c)
    // with an outer a it stays in this one.
    if (r.range) {
      // The walk's WITH reads the rows of this level from a nested one.
      if (!left_outer || !fixed_edges_.empty()) levels_.emplace_back();
      return add_walk(r, left);
    }
    std::optional<std::string> existing = outer_id(r.alias, VarKind::Edge, r.correlation);
    if (!existing && r.alias) {
      if (auto it = edges_.find(*r.alias); it != edges_.end()) existing = it->second;
    }
    const std::string e = row_name("e_pp", edge_counter_++);
    std::vector<std::string> on;
    switch (r.direction) {
      case EdgeDirection::Left: on.push_back(e + ".to_node = (" + left + ")"); break;
      case EdgeDirection::Right: on.push_back(e + ".from_node = (" + left + ")"); break;
      case EdgeDirection::Any:
        on.push_back("(" + e + ".from_node = (" + left + ") OR " + e + ".to_node = (" + left + "))");
        break;
    }
    // A relationship already known still gets its own edge row, pinned to that id, so direction,
    // type and property tests apply to it as to a new one.
    if (existing) on.push_back(e + ".id = (" + *existing + ")");
    if (!r.types.empty()) on.push_back(types_condition(e, r.types, ids_));
    // One path never passes a relationship twice; one variable named twice
    // is the same relationship.
    for (const auto& [other, other_alias] : fixed_edges_) {
      // The alias is tested for presence first because two unnamed relationships also compare
      // equal, yet must differ. The second one gets e_pp_1.id <> e_pp_0.id.
      if (!(r.alias && other_alias == r.alias)) on.push_back(e + ".id <> " + other);
    }
    fixed_edges_.emplace_back(e + ".id", r.alias);
    push_from_or_join(select(), "edge " + e, join_sql(on, " AND "));
    if (r.alias) edges_[*r.alias] = e + ".id";
    for (const auto& [key, value] : r.props) {
      auto test = prop_test_sql("edge_property", "ep_pp", "edge_id", e + ".id", ids_.key_id(key), value);
      if (!test) return test;
      conds().push_back(std::move(*test));
    }
    switch (r.direction) {
      case EdgeDirection::Left: cur_ = e + ".from_node"; break;
      case EdgeDirection::Right: cur_ = e + ".to_node"; break;
      case EdgeDirection::Any:
        // For a self-loop both columns hold the left node, so either branch gives the right end.
        cur_ = "CASE WHEN " + e + ".from_node = (" + left + ") THEN " + e + ".to_node ELSE " + e + ".from_node END";
        break;
    }
    return std::string();
  }

  // Adds a recursive CTE that starts at `left` and takes one relationship per step, then joins its
  // end nodes as a row of the current level. A name on the range is refused, as the walk offers no
  // single id for it.
  Text add_walk(const typename Elem::Edge& r, const std::string& left) {
    if (r.alias || r.correlation) return Err(refuse(msg::kPatternVarLenAlias));
    // A range whose lower bound exceeds its upper one matches nothing.
    const std::int64_t min = r.range->min ? std::max<std::int64_t>(*r.range->min, 0) : 1;
    // A missing upper bound becomes the hop cap, and a larger one is cut to it. The step text gets
    // a bound only if the pattern gave one, while the depth filter on the result applies `max` in
    // both cases.
    const std::int64_t max = std::min(r.range->max.value_or(kPatternWalkMaxHops), kPatternWalkMaxHops);
    const WalkStepSql hop = walk_step_sql("w.depth", r.range->max ? std::optional(max) : std::nullopt);
    const std::int64_t k = edge_counter_++;
    const std::string walk = row_name("__pp_walk", k);
    const std::string result = row_name("vl_pp", k);
    const std::string e = row_name("e_pp", k);
    std::string step;
    std::string next;
    switch (r.direction) {
      case EdgeDirection::Left:
        step = e + ".to_node = w.node_id";
        next = e + ".from_node";
        break;
      case EdgeDirection::Right:
        step = e + ".from_node = w.node_id";
        next = e + ".to_node";
        break;
      case EdgeDirection::Any:
        step = "(" + e + ".from_node = w.node_id OR " + e + ".to_node = w.node_id)";
        next = "CASE WHEN " + e + ".from_node = w.node_id THEN " + e + ".to_node ELSE " + e + ".from_node END";
        break;
    }
    std::vector<std::string> extra;
    // Tested in the recursive step, so a walk stops at a relationship that fails instead of
    // passing through it.
    if (!r.types.empty()) extra.push_back(types_condition(e, r.types, ids_));
    for (const auto& [key, value] : r.props) {
      auto test = prop_test_sql("edge_property", "ep_pp", "edge_id", e + ".id", ids_.key_id(key), value);
      if (!test) return test;
      extra.push_back(std::move(*test));
    }
    const std::string extra_text = extra.empty() ? std::string() : "\n  AND " + join_sql(extra, "\n  AND ");
    // The first row is the start at depth 0, or nothing for a null id. Each step appends its
    // relationship to epath, so '|12|' becomes '|12|7|'. The bars on both sides keep id 2 from
    // being found in 12. Refusing repeats also ends walks around a cycle.
    levels_.back().ctes.push_back(fmt::format(
        "{0}(node_id, depth, epath) AS (\n"
        "  SELECT ({1}) AS node_id, 0 AS depth, {7} AS epath\n"
        "  WHERE ({1}) IS NOT NULL\n"
        "  UNION ALL\n"
        "  SELECT\n"
        "    {2} AS node_id,\n"
        "    {8} AS depth,\n"
        "    w.epath || CAST({3}.id AS TEXT) || '|' AS epath\n"
        "  FROM {0} w\n"
        "  JOIN edge {3} ON {4}\n"
        "WHERE {5}\n"
        "  AND instr(w.epath, '|' || CAST({3}.id AS TEXT) || '|') = 0{6}\n"
        ")",
        walk, left, next, e, step, hop.extend, extra_text, used_edges_text(), hop.depth));
    // A count counts every path, one walk row each; a test needs each end once.
    const std::string_view distinct = form_ == PatternSqlForm::Count ? "" : "DISTINCT ";
    // Shorter walks must stay in the CTE because longer ones grow from them, so the lower bound is
    // applied here: *2..3 keeps depths 2 and 3. With a lower bound of 0 the start node itself is
    // an end.
    push_from_or_join(select(),
                      fmt::format("(SELECT {}node_id FROM {} WHERE depth >= {} AND depth <= {}) {}", distinct, walk, min,
                                  max, result),
                      std::nullopt);
    // The end is a row of this level, so another walk right after it opens a new level.
    cur_ = result + ".node_id";
    cur_outer_ = false;
    return std::string();
  }

  // The path text a walk starts with: the single relationships before it,
  // which its steps must not use again.
  std::string used_edges_text() const {
    // With one earlier relationship of id 12 the text evaluates to '|12|', the form the walk's own
    // steps extend. With none it is a single bar.
    std::string out = "'|'";
    for (const auto& edge : fixed_edges_) out += " || CAST(" + edge.first + " AS TEXT) || '|'";
    return out;
  }

  // The innermost level counts its rows or tests for one; each enclosing
  // level sums the counts of the nested one over its own rows, or tests
  // that the nested one has a row.
  std::string assemble(PatternSqlForm form) {
    std::string nested;
    // Goes from the last level to the first, as each level embeds the finished text of the one
    // inside it.
    for (std::size_t k = levels_.size(); k-- > 0;) {
      Level& level = levels_[k];
      const bool inner = k + 1 == levels_.size();
      std::string head = "SELECT COUNT(*)";
      if (form == PatternSqlForm::Exists) {
        head = "SELECT 1";
        if (!inner) level.select.conds.push_back(std::move(nested));
      } else if (!inner) {
        // If the nested count is 2 for one row and 3 for another, this level yields 5. SUM over no
        // rows is null, hence the 0.
        head = "SELECT COALESCE(SUM(" + nested + "), 0)";
      }
      nested = level_sql(level, form == PatternSqlForm::Exists ? "EXISTS (\n" : "(\n", head);
    }
    return nested;
  }

  // FROM is optional: a pattern of one outer node has conditions only. The WITH stands inside the
  // parentheses, where its walks can read the enclosing levels.
  static std::string level_sql(const Level& level, std::string_view open, std::string_view head) {
    std::string out(open);
    if (!level.ctes.empty()) out += "  WITH RECURSIVE\n  " + join_sql(level.ctes, ",\n  ") + "\n";
    out += "  " + std::string(head) + "\n";
    const SelectSources& select = level.select;
    if (select.from) out += "  " + *select.from + "\n";
    for (const auto& join : select.joins) out += "  " + join + "\n";
    if (!select.conds.empty()) out += "  WHERE " + join_sql(select.conds, "\n    AND ") + "\n";
    return out + ")";
  }
};

}  // namespace

template <class V>
Result<std::string, QueryError> pattern_predicate_sql(const IRExistsPattern<V>& pattern, PatternSqlForm form,
                                                      const CorrelationResolver<V>& correlate,
                                                      const DictIdResolver& ids, const BoundValueResolver& values,
                                                      std::size_t depth) {
  // A fresh writer per call restarts the row numbers at 0, so a nested pattern relies on `depth`
  // for distinct names.
  return PatternWriter<V>(correlate, ids, values, depth).write(pattern, form);
}

// The template's body is in this source file, so each variable type that callers use needs an
// instantiation here.
template Result<std::string, QueryError> pattern_predicate_sql(const IRExistsPattern<VarName>&, PatternSqlForm,
                                                               const CorrelationResolver<VarName>&,
                                                               const DictIdResolver&, const BoundValueResolver&,
                                                               std::size_t);
template Result<std::string, QueryError> pattern_predicate_sql(const IRExistsPattern<VarSlot>&, PatternSqlForm,
                                                               const CorrelationResolver<VarSlot>&,
                                                               const DictIdResolver&, const BoundValueResolver&,
                                                               std::size_t);

}  // namespace nuxo::core
