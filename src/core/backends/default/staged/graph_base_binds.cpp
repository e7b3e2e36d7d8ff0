#include "core/backends/default/staged/graph_base_binds.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/base_binds.h"
#include "core/backends/default/staged/binds_row_names.h"
#include "core/backends/default/staged/binds_table.h"
#include "core/backends/default/staged/edge_joins.h"
#include "core/backends/default/staged/match_filter_sql.h"
#include "core/backends/default/staged/node_seed_ctes.h"
#include "core/backends/default/staged/prop_correlations.h"
#include "core/backends/default/staged/row_lookup_score.h"
#include "core/backends/default/staged/staged_messages.h"
#include "core/engine/empty_variable_name.h"

namespace nuxo::core {

namespace {

constexpr std::string_view kComment = "Base binds (seed-aware) — INSERT into explicit wide binds table.";

std::string id_column(const std::string& var) { return var + "__id"; }

bool constrained(const NodeSlot& node) { return !node.labels.empty() || node.filter.has_value(); }

// A value to look a property up by (SQL over the row), and, when computing
// it may fail, the condition under which it does not (the value is NULL
// otherwise).
struct LookupValue {
  std::string sql;
  std::optional<std::string> safe;
};

// Nodes whose property `key` equals one of `values`.
struct ValueLookup {
  std::int64_t key = -1;
  std::vector<LookupValue> values;
};

class GraphBase {
 public:
  GraphBase(const Stage3Context& context, const HybridSegment& segment,
            const PlanDictionaryIds& ids, RowParts& parts)
      : context_(context),
        segment_(segment),
        ids_(ids),
        values_(parts.values),
        row_values_(parts.values),
        row_sources_(!parts.joins.empty()),
        lists_lead_(parts.stored_lists) {}

  Status<QueryError> run() {
    const std::size_t own_nodes = segment_.node_patterns.size();
    if (own_nodes > segment_.node_vars.size()) return Err(msg::stage3_shape(msg::kNodeVarOutOfBounds));
    // Conjuncts that tie one node's property to another's.
    if (segment_.deferred_filter) collect_correlations(*segment_.deferred_filter, correlations_);
    for (const NodeSlot& node : segment_.node_patterns) {
      if (node.filter) collect_correlations(*node.filter, correlations_);
    }
    // Candidate sets of the pattern's nodes.
    for (const NodeSlot& node : segment_.node_patterns) {
      if (node.node < 0 || static_cast<std::size_t>(node.node) >= segment_.node_vars.size()) {
        return Err(msg::stage3_shape(msg::kNodeVarOutOfBounds));
      }
      const std::string& var = segment_.node_vars[static_cast<std::size_t>(node.node)];
      NodeSeed seed = node_seed_cte(ids_, var, &node, segment_.deferred_filter, context_.groups_fixed);
      seeds_.emplace(node.node, seed.cte);
      if (seed.ordered_sql) {
        ordered_seeds_.emplace(node.node, OrderedSeed{ctes_.size(), std::move(*seed.ordered_sql), seed.one_range});
      }
      ctes_.push_back(Cte{seed.cte, std::move(seed.sql)});
    }
    // Nodes that a row value names: the node that value is.
    for (const NodeSlot& node : segment_.node_patterns) {
      if (!node.value || reached_.contains(node.node)) continue;
      auto id = value_entity_id(VarKind::Node, *node.value);
      if (!id) return Err(std::move(id).error());
      const std::string alias = sql_quote_ident("__vn_" + var_of(node.node));
      joins_ += "JOIN node " + alias + " ON " + alias + ".id = " + *id + "\n";
      reach(node.node, alias + ".id");
    }
    // Nodes that the seed rows bind: filtered through their candidate set.
    for (const NodeSlot& node : segment_.node_patterns) {
      const std::string& var = var_of(node.node);
      auto it = values_.find(id_column(var));
      if (it == values_.end() || !seed_has(id_column(var))) continue;
      reached_.insert(node.node);
      if (constrained(node)) join_seed(node.node, it->second);
    }
    // Relationships, each from a bound endpoint.
    std::map<std::uint32_t, std::vector<std::string>> scopes;
    for (const EdgeSlot& edge : segment_.edge_patterns) {
      if (edge.edge < 0 || static_cast<std::size_t>(edge.edge) >= segment_.rel_vars.size()) {
        return Err(msg::stage3_shape(msg::kEdgeVarOutOfBounds));
      }
      if (!valid_node(edge.from)) return Err(msg::stage3_shape("edge.from node var out of bounds"));
      if (!valid_node(edge.to)) return Err(msg::stage3_shape("edge.to node var out of bounds"));
      std::optional<std::string> named_id;
      if (edge.value) {
        auto id = value_entity_id(VarKind::Edge, *edge.value);
        if (!id) return Err(std::move(id).error());
        named_id = std::move(*id);
      }
      if (!reached_.contains(edge.from) && !reached_.contains(edge.to)) {
        const NodeSlot* from = slot_entry(edge.from);
        const NodeSlot* to = slot_entry(edge.to);
        const bool from_root = (from != nullptr && constrained(*from)) || !(to != nullptr && constrained(*to));
        if (named_id) {
          endpoint_join(from_root ? edge.from : edge.to, *named_id);
        } else {
          cross_join(from_root ? edge.from : edge.to);
        }
      }
      const std::string& rel = segment_.rel_vars[static_cast<std::size_t>(edge.edge)];
      EdgeJoinInput in;
      in.alias = sql_quote_ident("e_" + rel);
      in.has_types = !edge.types.empty();
      for (const std::string& type : edge.types) {
        const std::int64_t id = plan_type_id(ids_, type);
        if (id > 0 && std::find(in.type_ids.begin(), in.type_ids.end(), id) == in.type_ids.end()) {
          in.type_ids.push_back(id);
        }
      }
      std::sort(in.type_ids.begin(), in.type_ids.end());
      in.direction = edge.direction;
      // The far node of a directed relationship from a bound node may be
      // looked up by a correlation; the relationship then joins two bound
      // nodes. The joins keep that order (CROSS JOIN): the lookup runs per
      // row, never the relationships scanned first.
      bool far_lookup = false;
      if (edge.direction != EdgeDirection::Any && reached_.contains(edge.from) && !reached_.contains(edge.to) &&
          correlated_join(edge.to, "CROSS JOIN")) {
        reached_.insert(edge.to);
        far_lookup = true;
      }
      if (reached_.contains(edge.from)) in.left = values_.at(id_column(var_of(edge.from)));
      if (reached_.contains(edge.to)) in.right = values_.at(id_column(var_of(edge.to)));
      in.id_value = named_id;
      if (edge.filter) in.pins = pinned_ids(*edge.filter, VarKind::Edge, edge.edge);
      if (segment_.deferred_filter && !in.pins) in.pins = pinned_ids(*segment_.deferred_filter, VarKind::Edge, edge.edge);
      in.earlier = scopes[edge.scope];
      EdgeJoin join = edge_join_sql(in);
      joins_ += far_lookup ? "CROSS " + join.sql : join.sql;
      // The node found by the lookup is read through the relationship, so
      // that the filters test it only where the relationship joins it, as
      // without the lookup.
      if (far_lookup) {
        const std::string end = edge.direction == EdgeDirection::Right ? ".to_node" : ".from_node";
        values_.insert_or_assign(id_column(var_of(edge.to)), in.alias + end);
      }
      scopes[edge.scope].push_back(join.id);
      // A relationship the seed rows bind must be the one joined.
      if (seed_has(id_column(rel))) {
        conditions_.push_back("(" + join.id + " = s." + sql_quote_ident(id_column(rel)) + ")");
      }
      values_.insert_or_assign(id_column(rel), join.id);
      reach(edge.from, join.left);
      reach(edge.to, join.right);
    }
    // Nodes no relationship reaches.
    std::vector<VarSlot> rest;
    for (const NodeSlot& node : segment_.node_patterns) {
      if (!reached_.contains(node.node)) rest.push_back(node.node);
    }
    for (VarSlot node : rest) cross_join(node);

    // Hidden endpoint columns read the id of their node.
    for (const auto& [slot, name] : segment_.bind_vars) {
      if (slot < 0 || !valid_node(slot) || name == var_of(slot)) continue;
      if (auto it = values_.find(id_column(var_of(slot))); it != values_.end()) {
        values_.insert_or_assign(id_column(name), it->second);
      }
    }

    // The filters, in full.
    const MatchFilterScope scope{segment_.node_vars, segment_.rel_vars, segment_.scalar_vars, values_, ids_,
                                 segment_.path_bindings, {}, segment_.carried_paths,
                                 &segment_.path_vars};
    for (const NodeSlot& node : segment_.node_patterns) {
      if (!node.filter) continue;
      auto sql = node_filter_sql(*node.filter, scope, node.node);
      if (!sql) return Err(std::move(sql).error());
      conditions_.push_back("(" + *sql + ")");
    }
    for (const EdgeSlot& edge : segment_.edge_patterns) {
      if (edge.filter) {
        if (auto ok = add_condition(*edge.filter, scope); !ok) return ok;
      }
    }
    if (segment_.deferred_filter) {
      if (auto ok = add_condition(*segment_.deferred_filter, scope); !ok) return ok;
    }
    return {};
  }

  // The FROM clause over `joins`: the seed rows first; else the stored
  // lists or a node that leads the loops, which SQLite then steps as the
  // rows are read.
  std::string from_clause(const std::string& joins) const {
    if (context_.incoming) return "FROM " + sql_quote_ident(context_.incoming->table) + " s\n" + joins;
    const std::string_view cross = "CROSS JOIN ";
    return (!row_sources_ || lists_lead_) && joins.starts_with(cross) ? "FROM " + joins.substr(cross.size())
                                                                      : "FROM (SELECT 1) __one\n" + joins;
  }
  const std::string& joins() const { return joins_; }
  // The id column of the node whose one index range leads the loops: its
  // ids come in ascending order.
  const std::optional<std::string>& leading_id() const { return leading_id_; }
  const std::vector<Cte>& ctes() const { return ctes_; }
  std::string where() const {
    if (conditions_.empty()) return {};
    return "WHERE\n  " + join_sql(conditions_, "\n  AND ") + "\n";
  }

 private:
  bool seed_has(const std::string& column) const {
    if (!context_.incoming) return false;
    return std::any_of(context_.incoming->columns.begin(), context_.incoming->columns.end(),
                       [&](const BindColumn& c) { return c.name == column; });
  }
  bool valid_node(VarSlot slot) const {
    return slot >= 0 && static_cast<std::size_t>(slot) < segment_.node_vars.size();
  }
  const std::string& var_of(VarSlot slot) const { return segment_.node_vars[static_cast<std::size_t>(slot)]; }
  const NodeSlot* slot_entry(VarSlot slot) const {
    for (const NodeSlot& node : segment_.node_patterns) {
      if (node.node == slot) return &node;
    }
    return nullptr;
  }
  std::string seed_alias(VarSlot slot) const { return sql_quote_ident("__sd_" + var_of(slot)); }

  // The id of the node or relationship that the row value is; a type error
  // at run time for a value that is no such entity.
  Result<std::string, QueryError> value_entity_id(VarKind kind, const NamingValue& naming) const {
    const BindsRowNames row(row_values_, segment_.scalar_vars, BindsRowReader::BindingStage);
    auto value = row.var(naming.row);
    if (!value) return Err(std::move(value).error());
    return pattern_entity_id_sql(kind, *value, written_name(naming.variable));
  }

  // A node bound by the ends of the relationship `edge_id`, either of which
  // it may be; the relationship's join keeps the right one.
  void endpoint_join(VarSlot slot, const std::string& edge_id) {
    reached_.insert(slot);
    const std::string alias = sql_quote_ident("__ve_" + var_of(slot));
    joins_ += fmt::format(
        "JOIN node {0} ON {0}.id IN (\n  SELECT v.from_node FROM edge v WHERE v.id = ({1})\n  UNION ALL\n"
        "  SELECT v.to_node FROM edge v WHERE v.id = ({1}))\n",
        alias, edge_id);
    const std::string id = alias + ".id";
    values_.insert_or_assign(id_column(var_of(slot)), id);
    const NodeSlot* node = slot_entry(slot);
    if (node != nullptr && constrained(*node)) join_seed(slot, id);
  }

  // A node reached for the first time through `id`; constrained nodes are
  // filtered through their candidate set.
  void reach(VarSlot slot, const std::string& id) {
    if (reached_.contains(slot)) return;
    reached_.insert(slot);
    values_.insert_or_assign(id_column(var_of(slot)), id);
    const NodeSlot* node = slot_entry(slot);
    if (node != nullptr && constrained(*node)) join_seed(slot, id);
  }

  void join_seed(VarSlot slot, const std::string& id) {
    auto it = seeds_.find(slot);
    if (it == seeds_.end()) return;
    const std::string alias = seed_alias(slot);
    joins_ += "JOIN " + sql_quote_ident(it->second) + " " + alias + " ON " + alias + "." +
              sql_quote_ident(id_column(var_of(slot))) + " = " + id + "\n";
  }

  // A node bound by its whole candidate set, or, when its filter looks a
  // property up by a value of the row or the WHERE equates its property
  // with one of a bound node, by the nodes holding that value.
  void cross_join(VarSlot slot) {
    reached_.insert(slot);
    if (lookup_join(slot, false) || correlated_join(slot) || lookup_join(slot, true)) return;
    const std::string alias = seed_alias(slot);
    // The first loop of the rows gives its nodes in id order; so does the
    // loop right inside the stored lists when it is one index range (a
    // merge there would be stored whole).
    const bool first = !context_.incoming && joins_.empty();
    if (auto ordered = ordered_seeds_.find(slot);
        ordered != ordered_seeds_.end() && first && (!row_sources_ || (lists_lead_ && ordered->second.one_range))) {
      ctes_[ordered->second.cte].sql = std::move(ordered->second.sql);
      if (!row_sources_) leading_id_ = id_column(var_of(slot));
    }
    auto it = seeds_.find(slot);
    const std::string source = it != seeds_.end() ? sql_quote_ident(it->second) : std::string("(SELECT n.id AS ") +
                                                                                      sql_quote_ident(id_column(var_of(slot))) +
                                                                                      " FROM node n)";
    joins_ += "CROSS JOIN " + source + " " + alias + "\n";
    values_.insert_or_assign(id_column(var_of(slot)), alias + "." + sql_quote_ident(id_column(var_of(slot))));
  }

  // From the node's own filter, or, with `from_where` (after the
  // correlations, whose values are guarded), from the WHERE: a top-level
  // conjunct n.k = <value of the row> (a list element, a map entry, an
  // arithmetic of row values) narrows the node as its inline form does.
  // The WHERE compares as Cypher does, so its lookup also finds the numbers
  // beyond 2^53 that equal the value as doubles; the WHERE is applied in
  // full afterwards either way.
  bool lookup_join(VarSlot slot, bool from_where) {
    const NodeSlot* node = slot_entry(slot);
    if (node == nullptr) return false;
    const std::optional<IRFilterIdT>& filter = from_where ? segment_.deferred_filter : node->filter;
    if (!filter) return false;
    const MatchFilterScope row_scope{segment_.node_vars, segment_.rel_vars, segment_.scalar_vars, row_values_, ids_};
    auto lookup = first_row_lookup(*filter, row_scope, slot);
    if (!lookup) return false;
    const std::int64_t key = plan_key_id(ids_, lookup->first);
    // A constant that scores higher searches first, through the node's
    // candidate set; the row lookup is then tested on the node it found.
    const int score = row_lookup_score(LookupKind::RowValue, ids_.text_equality_indexes.contains(key));
    if (anchor_score(ids_, *node).value_or(-1) > score) return false;
    value_lookup(slot, "__lk_", {ValueLookup{key, {LookupValue{lookup->second, std::nullopt}}}}, from_where);
    return true;
  }

  // A source of a correlation: a node bound before the target, by the
  // pattern or by the seed rows.
  bool correlation_source(VarSlot source) const {
    if (!valid_node(source)) return false;
    if (!reached_.contains(source) && !seed_has(id_column(var_of(source)))) return false;
    return values_.contains(id_column(var_of(source)));
  }

  // One value of a correlation over its bound source, written as the
  // filter writes it; NULL where computing it would fail.
  std::optional<LookupValue> correlation_value_sql(const PropCorrelation& c, const CorrelationValue& value) const {
    const std::string& source_id = values_.at(id_column(var_of(c.source)));
    const std::string source = stored_property_sql(true, source_id, plan_key_id(ids_, c.source_key));
    if (value.expr == nullptr) return LookupValue{source, std::nullopt};
    const MatchFilterScope scope{segment_.node_vars, segment_.rel_vars, segment_.scalar_vars, values_, ids_,
                                 segment_.path_bindings, {}, segment_.carried_paths,
                                 &segment_.path_vars};
    auto sql = binding_stage_expr_sql(*value.expr, scope);
    if (!sql) return std::nullopt;
    std::optional<std::string> safe = correlation_value_safe_sql(value, source);
    if (!safe) return LookupValue{std::move(*sql), std::nullopt};
    return LookupValue{"(CASE WHEN " + *safe + " THEN " + *sql + " END)", std::move(safe)};
  }

  // A node whose property the WHERE ties to a property of a node bound
  // before it (b.k = a.j, b.k = a.j + 1, b.k IN [a.j, a.j - 1], an OR of
  // such): looked up by the values, as by a row value, instead of joined
  // whole and filtered. The best three candidates, one per key.
  bool correlated_join(VarSlot slot, std::string_view join = "JOIN") {
    const auto usable = [&](const PropCorrelation& c) {
      return correlation_source(c.source) && plan_key_id(ids_, c.target_key) >= 0 &&
             plan_key_id(ids_, c.source_key) >= 0;
    };
    std::vector<ValueLookup> lookups;
    for (const PropCorrelation* c : select_correlations(correlations_, slot, usable)) {
      ValueLookup lookup{plan_key_id(ids_, c->target_key), {}};
      for (const CorrelationValue& value : c->values) {
        std::optional<LookupValue> sql = correlation_value_sql(*c, value);
        if (!sql) break;
        lookup.values.push_back(std::move(*sql));
      }
      // A value the binding stage cannot write leaves the candidate out;
      // the filter reports it.
      if (lookup.values.size() == c->values.size()) lookups.push_back(std::move(lookup));
    }
    if (lookups.empty()) return false;
    value_lookup(slot, "__cr_", lookups, true, join);
    return true;
  }

  // Binds the node to the nodes whose property `key` equals one of the
  // values of every lookup. `cypher_numbers`: numbers beyond 2^53 also match
  // the integers and floats that equal them as Cypher compares them (as
  // doubles), not only those SQLite finds exactly equal.
  void value_lookup(VarSlot slot, std::string_view prefix, const std::vector<ValueLookup>& lookups,
                    bool cypher_numbers, std::string_view join = "JOIN") {
    const std::string alias = sql_quote_ident(std::string(prefix) + var_of(slot));
    std::vector<std::string> tests;
    for (const ValueLookup& lookup : lookups) {
      std::vector<std::string> branches;
      for (const LookupValue& v : lookup.values) {
        branches.push_back(lookup_branches_sql(lookup.key, v.sql, cypher_numbers));
        // Where the value would fail, every node: the filter then computes
        // it, and fails, on the rows it would have without the lookup.
        if (v.safe) branches.push_back("  SELECT n.id FROM node n WHERE NOT " + *v.safe);
      }
      tests.push_back(fmt::format("{0}.id IN (\n{1})", alias, join_sql(branches, "\n  UNION ALL\n")));
    }
    joins_ += fmt::format("{0} node {1} ON {2}\n", join, alias, join_sql(tests, "\n  AND "));
    const std::string id = alias + ".id";
    values_.insert_or_assign(id_column(var_of(slot)), id);
    const NodeSlot* node = slot_entry(slot);
    if (node != nullptr && constrained(*node)) join_seed(slot, id);
  }

  // The ids of the nodes whose property `key` equals `v`: one branch per
  // stored type a lookup can match, numbers and texts on their indexes, the
  // tagged values (booleans, lists, temporals) by Cypher equality over the
  // key's rows. Each branch computes `v` once, as the column of a one-row
  // subquery that its search then reads: a row value may be a long
  // expression, and a test beside the search runs once per entry visited. A
  // branch that cannot match `v` searches from a NULL bound, so that it reads
  // no index entry at all.
  static std::string lookup_branches_sql(std::int64_t key, const std::string& v, bool cypher_numbers) {
    const std::string from = fmt::format("FROM (SELECT {0} AS v) __lv CROSS JOIN node_property x", v);
    std::string sql = fmt::format(
        "  SELECT x.node_id {1} WHERE x.key_id = {0} AND typeof(x.value) IN ('integer','real')"
        " AND typeof(__lv.v) IN ('integer','real') AND x.value = __lv.v\n"
        "  UNION ALL\n"
        "  SELECT x.node_id {1} WHERE x.key_id = {0} AND typeof(x.value) = 'text'"
        " AND typeof(__lv.v) = 'text' AND substr(x.value,1,12) = substr(__lv.v,1,12) AND x.value = __lv.v\n"
        "  UNION ALL\n"
        "  SELECT x.node_id {1} WHERE x.key_id = (CASE WHEN typeof(__lv.v) = 'blob' THEN {0} END)"
        " AND typeof(x.value) = 'blob' AND nuxo_cypher_eq(x.value, __lv.v) = 1",
        key, from);
    if (cypher_numbers) {
      // Within 1024 of a double of magnitude below 2^64 lie all the integers
      // that round to it.
      const std::string beyond =
          "typeof(__lv.v) IN ('integer','real') AND (__lv.v >= 9007199254740992.0 OR __lv.v <= -9007199254740992.0)";
      sql += fmt::format(
          "\n  UNION ALL\n"
          "  SELECT x.node_id {1} WHERE x.key_id = {0} AND typeof(x.value) IN ('integer','real')"
          " AND x.value BETWEEN (CASE WHEN {2} THEN __lv.v - 2048.0 END) AND (CASE WHEN {2} THEN __lv.v + 2048.0 END)"
          " AND nuxo_cypher_eq(x.value, __lv.v) = 1",
          key, from, beyond);
    }
    return sql;
  }

  Status<QueryError> add_condition(const IRFilterIdT& filter, const MatchFilterScope& scope) {
    auto sql = match_filter_sql(filter, scope);
    if (!sql) return Err(std::move(sql).error());
    conditions_.push_back("(" + *sql + ")");
    return {};
  }

  const Stage3Context& context_;
  const HybridSegment& segment_;
  const PlanDictionaryIds& ids_;
  BindsValueMap& values_;
  const BindsValueMap row_values_;  // the values of the row alone
  struct OrderedSeed {
    std::size_t cte;  // the seed's entry in ctes_
    std::string sql;
    bool one_range = false;
  };
  std::map<VarSlot, std::string> seeds_;
  std::map<VarSlot, OrderedSeed> ordered_seeds_;
  const bool row_sources_;  // UNWIND sources lead the loops
  const bool lists_lead_;   // they are stored lists
  std::set<VarSlot> reached_;
  std::optional<std::string> leading_id_;
  std::vector<PropCorrelation> correlations_;
  std::vector<Cte> ctes_;
  std::string joins_;
  std::vector<std::string> conditions_;
};

}  // namespace

Status<QueryError> emit_graph_base_binds(const Stage3Context& context, const Stage3Analysis& analysis,
                                         const HybridSegment& segment, const std::vector<std::string>& order_keys,
                                         std::vector<Op>& ops) {
  if (context.ids == nullptr) return Err(internal_error("the binding stage has no dictionary ids"));
  const std::optional<StoredUnwindLists> lists = stored_unwind_lists(context, analysis);
  auto parts = build_row_parts(context, analysis, lists ? &*lists : nullptr);
  if (!parts) return Err(std::move(parts).error());
  GraphBase base(context, segment, *context.ids, *parts);
  if (auto ok = base.run(); !ok) return ok;

  std::vector<std::string> select;
  if (context.incoming) {
    select.push_back("s." + sql_quote_ident(kRowNumberColumn) + " AS \"__seed_rn\"");
    for (std::size_t i = 0; i < context.incoming->order_columns.size(); ++i) {
      select.push_back("s." + sql_quote_ident(context.incoming->order_columns[i]) + " AS " +
                       sql_quote_ident(seed_key_column(i)));
    }
  }
  for (const BindColumn& column : analysis.schema.columns) {
    const std::string quoted = sql_quote_ident(column.name);
    auto it = parts->values.find(column.name);
    select.push_back((it != parts->values.end() ? it->second : typed_null_sql(column.kind)) + " AS " + quoted);
  }
  std::vector<std::string> keys = row_order_columns(*parts, select);
  if (select.empty()) select.emplace_back("1 AS \"__dummy\"");
  // A value the seed row holds as it is follows from the seed row, which
  // orders first: it is no key, and it is read after numbering.
  std::vector<std::string> carried;
  if (context.incoming) {
    for (const BindColumn& column : analysis.schema.columns) {
      auto it = parts->values.find(column.name);
      if (column.kind != BindColumnKind::Id && it != parts->values.end() &&
          it->second == "s." + sql_quote_ident(column.name)) {
        carried.push_back(column.name);
      }
    }
  }
  for (const std::string& key : order_keys) {
    if (std::find(carried.begin(), carried.end(), key) == carried.end()) keys.push_back(key);
  }

  std::vector<Cte> ctes = parts->ctes;
  ctes.insert(ctes.end(), base.ctes().begin(), base.ctes().end());
  const std::string base_sql =
      "SELECT\n  " + join_sql(select, ",\n  ") + "\n" + base.from_clause(parts->joins + base.joins()) + base.where();
  // Rows of one node each, read in id order (a range, or ranges merged),
  // are numbered by its id: ascending as SQLite steps, so no window sorts
  // them.
  const bool keyed = !context.incoming && keys.size() == 1 && base.leading_id() == keys.front();
  if (lists) push_stored_unwind_lists(*lists, analysis, ops);
  emit_base_insert(context, analysis, std::move(ctes), parts->recursive, base_sql, keys, kComment, ops, carried,
                   keyed);
  return {};
}

}  // namespace nuxo::core
