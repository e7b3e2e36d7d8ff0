/*
 * Plans the read of a single node-relationship-node pattern whose results are path-shaped values
 * or values of its two end nodes, and returns nothing when the query does not fit. An equality
 * lookup on one end makes that end the walk's start. PathValuesPlanner then turns the items into
 * columns, and the ORDER BY keys into references to those columns or into hidden slots. Columns
 * must be planned before the order, because a key is first searched among the columns collected so
 * far.
 */
#include "core/backends/default/runtime/varlen_path_values_plan.h"

#include <algorithm>
#include <string>

#include "core/backends/default/runtime/literal_conversion.h"
#include "core/backends/default/runtime/varlen_planning_parts.h"
#include "core/engine/query_shapes.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

// Left and right follow the written pattern, while `start_name` equals one of the two names,
// depending on the anchor. The node pointers refer into the pattern and are not owned.
struct Ends {
  const NodePattern* left;
  const NodePattern* right;
  std::string left_name;
  std::string right_name;
  std::string start_name;  // the walk's start
};

// Keeps references to the pattern, the ends and the relationship parts, which must outlive it.
// When columns() or order() returns false the output is only partly filled, so take() is meant for
// after both have succeeded.
class PathValuesPlanner {
 public:
  PathValuesPlanner(const Pattern& pattern, const Ends& ends, const RelPatternParts& rel)
      : pattern_(pattern), ends_(ends), rel_(rel) {}

  bool columns(std::span<const ExprE> items) {
    for (const auto& item : items) {
      std::optional<PathColumn> column = column_of(item);
      if (!column) return false;
      // Order keys can find a column by its name, so two columns with one name would make the
      // reference ambiguous.
      const bool taken = std::any_of(out_.columns.begin(), out_.columns.end(),
                                     [&](const PathColumn& c) { return c.name == column->name; });
      if (taken) return false;
      out_.columns.push_back(std::move(*column));
    }
    return true;
  }

  bool order(std::span<const OrderBy> order_by) {
    std::size_t slot = 0;
    for (const auto& key : order_by) {
      PathOrderItem item;
      item.descending = key.order == SortOrder::Desc;
      const ExprE& e = unaliased(key.expr);
      // A key that matches a visible column is not stored again and uses no slot. If length(p) is
      // returned, ORDER BY a.name, length(p), b.age puts a.name in slot 0, refers to the column,
      // and puts b.age in slot 1.
      if (const std::optional<std::size_t> column = column_ref(e)) {
        item.kind = PathOrderItem::Kind::ColumnRef;
        item.index = *column;
        out_.order.push_back(std::move(item));
        continue;
      }
      // Hidden keys take slots 0, 1, 2, ... in ORDER BY order.
      item.index = slot;
      if (auto var = named_call_variable(e, "length")) {
        // length() of anything but this pattern's path variable cannot be computed from the walk,
        // so the whole plan is declined.
        if (!pattern_.var || *var != *pattern_.var) return false;
        item.kind = PathOrderItem::Kind::HopCount;
      } else if (auto size_var = named_call_variable(e, "size")) {
        if (!rel_.rel->var || *size_var != *rel_.rel->var) return false;
        item.kind = PathOrderItem::Kind::RelationshipVariableSize;
      } else if (auto value = hidden_order_item(e, slot)) {
        const std::optional<bool> use_end = end_flag(value->var());
        if (!use_end) return false;
        item.kind = PathOrderItem::Kind::Endpoint;
        item.use_end = *use_end;
        item.endpoint = std::move(*value);
      } else {
        return false;
      }
      ++slot;
      out_.order.push_back(std::move(item));
    }
    return true;
  }

  VarlenOutput::PathValues take() { return std::move(out_); }

 private:
  // Whether `var` names the walk's end (true) or start (false) node.
  std::optional<bool> end_flag(std::string_view var) const {
    if (var != ends_.left_name && var != ends_.right_name) return std::nullopt;
    // For (a)-[*]->(b) anchored on b, the walk starts at b: "b" gives false and "a" gives true.
    return var != ends_.start_name;
  }

  // Tries the path variable's forms first, then those of the relationship variable. Endpoint
  // serves as the "no match yet" shape, and what is still unmatched must be a value of one of the
  // two end nodes.
  std::optional<PathColumn> column_of(const ExprE& item) const {
    const ExprE& e = unaliased(item);
    PathColumn column;
    if (pattern_.var) {
      const std::string& p = *pattern_.var;
      if (variable_name(e) == p) {
        column.shape = PathColumn::Shape::WholePath;
      } else if (named_call_variable(e, "length") == p) {
        column.shape = PathColumn::Shape::HopCount;
      } else if (named_call_variable(e, "nodes") == p) {
        column.shape = PathColumn::Shape::NodeList;
      } else if (named_call_variable(e, "relationships") == p) {
        column.shape = PathColumn::Shape::RelationshipList;
      } else {
        column.shape = PathColumn::Shape::Endpoint;
      }
    } else {
      column.shape = PathColumn::Shape::Endpoint;
    }
    if (column.shape == PathColumn::Shape::Endpoint && rel_.rel->var) {
      const std::string& r = *rel_.rel->var;
      if (variable_name(e) == r) {
        column.shape = PathColumn::Shape::RelationshipVariable;
      } else if (named_call_variable(e, "size") == r) {
        column.shape = PathColumn::Shape::RelationshipVariableSize;
      }
    }
    if (column.shape == PathColumn::Shape::Endpoint) {
      // Takes `item` and not `e`, because the alias that names the column has been stripped from
      // `e`.
      std::optional<EndpointValue> value = endpoint_value_item(item);
      if (!value) return std::nullopt;
      const std::optional<bool> use_end = end_flag(value->var());
      if (!use_end) return std::nullopt;
      column.use_end = *use_end;
      column.name = value->alias();
      column.endpoint = std::move(*value);
      return column;
    }
    std::optional<std::string> name = walk_item_output_name(item);
    if (!name) return std::nullopt;
    column.name = std::move(*name);
    return column;
  }

  // The first visible column the key names.
  std::optional<std::size_t> column_ref(const ExprE& e) const {
    const std::optional<std::string_view> var = variable_name(e);
    const std::optional<std::string_view> length_of = named_call_variable(e, "length");
    const std::optional<std::string_view> size_of = named_call_variable(e, "size");
    // Only the variable and key are compared below, so the slot number 0 has no effect.
    const std::optional<EndpointValue> value = hidden_order_item(e, 0);
    for (std::size_t i = 0; i < out_.columns.size(); ++i) {
      const PathColumn& c = out_.columns[i];
      // RETURN length(p) AS n ORDER BY n matches here by output name; ORDER BY length(p) matches
      // the same column further down by its shape.
      if (var && *var == c.name) return i;
      // Two whole-node values match when neither has a key. The next test covers properties, where
      // both must have a key and the keys must be equal.
      if (c.shape == PathColumn::Shape::Endpoint && value && value->var() == c.endpoint->var() &&
          value->key() == nullptr && c.endpoint->key() == nullptr) {
        return i;
      }
      if (c.shape == PathColumn::Shape::Endpoint && value && value->var() == c.endpoint->var() &&
          value->key() != nullptr && c.endpoint->key() != nullptr && *value->key() == *c.endpoint->key()) {
        return i;
      }
      if (c.shape == PathColumn::Shape::HopCount && length_of && pattern_.var && *length_of == *pattern_.var) return i;
      if (c.shape == PathColumn::Shape::RelationshipVariableSize && size_of && rel_.rel->var &&
          *size_of == *rel_.rel->var) {
        return i;
      }
    }
    return std::nullopt;
  }

  const Pattern& pattern_;
  const Ends& ends_;
  const RelPatternParts& rel_;
  VarlenOutput::PathValues out_;
};

}  // namespace

// Three ids score 3002, two values for the key "id" score 2001, and one value for another key
// scores 1000. The kind of lookup decides as long as lists hold at most 1000 values; within a
// kind, the longer list scores higher. A lookup that is neither alternative makes std::get throw.
std::int64_t start_lookup_score(const EqualityLookup& lookup) {
  if (const auto* ids = std::get_if<EqualityLookup::Ids>(&lookup.lookup)) {
    return 3000 + static_cast<std::int64_t>(ids->ids.size()) - 1;
  }
  const auto& in = std::get<EqualityLookup::PropertyIn>(lookup.lookup);
  return (in.key == "id" ? 2000 : 1000) + static_cast<std::int64_t>(in.values.size()) - 1;
}

std::optional<PathValuesPlan> path_values_plan(std::span<const Pattern> patterns, const ExprE* where,
                                               std::span<const ExprE> items, std::span<const OrderBy> order_by) {
  if (patterns.size() != 1 || items.empty()) return std::nullopt;
  const Pattern& pattern = patterns[0];
  if (pattern.pattern.size() != 3) return std::nullopt;
  const auto* left = std::get_if<NodePattern>(&pattern.pattern[0].node);
  const auto* right = std::get_if<NodePattern>(&pattern.pattern[2].node);
  if (left == nullptr || right == nullptr) return std::nullopt;
  Ends ends{left, right, left->var.value_or("__native_left"), right->var.value_or("__native_right"), {}};
  // In (a)-[*]->(a) a value of a could mean either end, so the pattern is declined.
  if (ends.left_name == ends.right_name) return std::nullopt;
  std::optional<RelPatternParts> rel = rel_pattern_parts(pattern.pattern[1], kMaxPathValueHops);
  if (!rel) return std::nullopt;

  std::optional<EqualityLookup> anchor;
  StoredEqualities end_properties;
  if (where != nullptr) {
    // Under a WHERE the anchor comes from the WHERE alone, so inline properties on either node
    // would go unused; the plan is declined instead.
    if (!left->properties.empty() || !right->properties.empty()) return std::nullopt;
    anchor = equality_lookup_from_where(where);
  } else {
    std::optional<EqualityLookup> on_left = single_prop_lookup(ends.left_name, left->properties);
    std::optional<EqualityLookup> on_right = single_prop_lookup(ends.right_name, right->properties);
    // The left end must score strictly higher: 2000 against 1000 starts on the left, while 1000 on
    // both sides starts on the right.
    const bool take_left = on_left && (!on_right || start_lookup_score(*on_left) > start_lookup_score(*on_right));
    anchor = take_left ? std::move(on_left) : std::move(on_right);
    if (anchor) {
      // The lookup covers the start node's properties, and those of the other node become a filter
      // on the end node. If they cannot be folded the plan is declined, since dropping the
      // condition would return too many paths.
      auto filter = fold_inline_property_map(take_left ? right->properties : left->properties);
      if (!filter) return std::nullopt;
      end_properties = std::move(*filter);
    }
  }
  if (!anchor || (anchor->var != ends.left_name && anchor->var != ends.right_name)) return std::nullopt;
  const bool from_right = anchor->var == ends.right_name;
  // Set before planning starts, because the planner reads it through its reference to decide
  // `use_end`.
  ends.start_name = anchor->var;

  PathValuesPlanner planner(pattern, ends, *rel);
  if (!planner.columns(items) || !planner.order(order_by)) return std::nullopt;
  PathValuesPlan plan{anchored_traversal(*left, *right, *rel, from_right, start_source_of(*anchor)), planner.take()};
  plan.traversal.end_properties = std::move(end_properties);
  return plan;
}

}  // namespace nuxo::core
