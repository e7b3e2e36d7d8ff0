#pragma once
// The items of SET and REMOVE clauses as the write stage applies them. A
// target is a node or relationship variable by name (its binds column is
// "<name>__id"), or a carried scalar holding an entity. Values are in the id
// form; REMOVE n.k is SET n.k = null.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/var_ref.h"

namespace nuxo::core {

// v.key = value on a node or relationship variable.
struct SetPropertyItem {
  VarKind kind = VarKind::Node;
  std::string var;
  std::string key;
  IRExprIdT value;
};

// x.key = value on a carried scalar that holds a node or a relationship.
struct SetEntityPropertyItem {
  std::string var;
  std::string key;
  IRExprIdT value;
};

// v = {...} (replace) or v += {...}: the entries in written order.
struct SetMapItem {
  VarKind kind = VarKind::Node;
  std::string var;
  bool replace = false;
  std::vector<std::pair<std::string, IRExprIdT>> entries;
};

// v = properties(s), v = s, and the += forms: all properties of another bound
// node or relationship.
struct SetFromEntityItem {
  VarKind kind = VarKind::Node;
  std::string var;
  bool replace = false;
  VarKind source_kind = VarKind::Node;
  std::string source;
};

// v = row.m, v += row: a map value carried in the row.
struct SetFromRowItem {
  VarKind kind = VarKind::Node;
  std::string var;
  bool replace = false;
  IRExprIdT value;
};

// SET n:A:B, or REMOVE n:A:B with `remove`.
struct SetLabelsItem {
  std::string var;
  std::vector<std::string> labels;
  bool remove = false;
};

// SET x:A or REMOVE x:A on a carried scalar: the node it holds; a null
// value changes nothing, any other value is a type error.
struct SetEntityLabelsItem {
  std::string var;
  std::vector<std::string> labels;
  bool remove = false;
  std::string place;  // how a type error names the target: "x in SET x:A"
};

using IRSetItemT = std::variant<SetPropertyItem, SetEntityPropertyItem, SetMapItem, SetFromEntityItem, SetFromRowItem,
                                SetLabelsItem, SetEntityLabelsItem>;

// The variable an item changes.
inline const std::string& set_item_target(const IRSetItemT& item) {
  return std::visit([](const auto& x) -> const std::string& { return x.var; }, item);
}

}  // namespace nuxo::core
