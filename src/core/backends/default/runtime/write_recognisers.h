#pragma once
// Recognisers of the fixed write shapes that the small-write fast path and
// the MERGE chain take: nodes keyed by one literal property, nodes created
// with literal properties, SET items of constants and single relationships
// between two variables. They read the analysed clauses only; anything they
// do not recognise is "no" (nullopt), never an error.

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ql/analyzer/clause.h"
#include "types/sql_value.h"

namespace nuxo::core {

// (key, stored value); a null value means: remove the property.
using ConstantItem = std::pair<std::string, types::SqlValue>;

// One node with a variable, exactly one label and one property whose value
// folds to a stored constant other than null; no path variable.
struct KeyedNode {
  std::string var;
  std::string label;
  ConstantItem key;
};

// One node of a CREATE: any labels, optional variable, literal properties.
struct NewNode {
  std::optional<std::string> var;
  std::vector<std::string> labels;
  std::vector<ConstantItem> properties;
};

// (left)-[:T]->(right) or (left)<-[:T]-(right) between two plain variables.
struct EdgeShape {
  std::string left;
  std::string right;
  std::string type;
  bool reversed = false;  // right-to-left: the right node is the start
  std::vector<ConstantItem> properties;
};

// The patterns of a MATCH without the separators between merged clauses.
std::vector<const ql::analyzer::Pattern*> match_patterns(const ql::analyzer::Match& match);

std::optional<KeyedNode> keyed_node_of(const ql::analyzer::Pattern& pattern);
// The nodes of a MATCH whose patterns are each one keyed node: by its one
// inline property, or, with none, by one v.key = constant conjunct of the
// WHERE (either side); the WHERE holds nothing else. In pattern order for
// inline keys, then in conjunct order.
std::optional<std::vector<KeyedNode>> keyed_match_nodes(const ql::analyzer::Match& match);
// The node of a MERGE without ON CREATE / ON MATCH items.
std::optional<KeyedNode> merge_node_of(const ql::analyzer::Merge& merge);
// A CREATE of exactly one pattern that is one node.
std::optional<NewNode> new_node_of(const ql::analyzer::Create& create);
// `with_properties`: CREATE (literal properties allowed); MERGE takes none.
std::optional<EdgeShape> edge_shape_of(const ql::analyzer::Pattern& pattern, bool with_properties);

// v.key = constant, for every item of every clause (all must be SET clauses
// on `var`); nullopt when one is anything else.
std::optional<std::vector<ConstantItem>> trailing_constant_sets(std::span<const ql::analyzer::Clause> clauses,
                                                                std::string_view var);
// The SET items of one SET clause as above.
std::optional<std::vector<ConstantItem>> constant_set_items(const ql::analyzer::Set& set, std::string_view var);

// v.key = null: the variable and the key.
std::optional<std::pair<std::string, std::string>> set_key_to_null_item(const ql::analyzer::ExprE& item);

}  // namespace nuxo::core
