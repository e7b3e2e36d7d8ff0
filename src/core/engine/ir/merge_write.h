#pragma once
// The writes of a MERGE clause: one per node pattern to find or create, and
// one per relationship between two nodes bound by then, each with the
// property assignments of the clause's ON CREATE and ON MATCH items.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/prim_value.h"
#include "core/engine/ir/set_item.h"

namespace nuxo::core {

// var.key = value of an ON CREATE or ON MATCH item; `edge` when var is the
// relationship variable.
struct MergeSetProperty {
  std::string var;
  std::string key;
  IRExprIdT value;
  bool edge = false;
};

// An ON CREATE or ON MATCH item: a property assignment, or any other SET
// form (maps, copies, labels) applied as a SET to the same rows.
using MergeSetItem = std::variant<MergeSetProperty, IRSetItemT>;

struct MergeNodeWrite {
  std::string var;
  std::vector<std::string> labels;
  std::vector<std::pair<std::string, PrimV>> literal_keys;
  std::vector<std::pair<std::string, IRExprIdT>> expr_keys;
  std::vector<MergeSetItem> on_create;
  std::vector<MergeSetItem> on_match;
};

// (from)-[var:type {keys}]->(to), or undirected; `from` and `to` are node
// variables bound before the write runs.
struct MergeEdgeWrite {
  std::string from;
  std::string to;
  std::string var;
  std::string type;
  bool undirected = false;
  std::vector<std::pair<std::string, PrimV>> literal_keys;
  std::vector<std::pair<std::string, IRExprIdT>> expr_keys;
  std::vector<MergeSetItem> on_create;
  std::vector<MergeSetItem> on_match;
};

}  // namespace nuxo::core
