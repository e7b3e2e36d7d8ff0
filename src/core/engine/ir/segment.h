#pragma once
// Placeholder shape of a staged segment: the lists that the dictionary name
// walk reads, over the IR expression, filter and item types. The block
// lowering stage will replace it with the full segment.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/ir/expr.h"
#include "core/engine/ir/filter.h"
#include "core/engine/ir/return_item.h"

namespace nuxo::core {

struct IRNodePatternT {
  std::string var;
  std::vector<std::string> labels;
  std::optional<IRFilterT> predicate;  // inline property predicate
};

struct IRRelPatternT {
  std::string var;
  std::vector<std::string> types;
  std::optional<IRFilterT> predicate;
};

// Relationship pattern that also needs one property key resolved up front.
struct IRKeyedRelPatternT {
  std::vector<std::string> types;
  std::optional<IRFilterT> predicate;
  std::optional<std::string> key;
};

// The MATCH part of a segment; optional parts have the same shape.
struct IRMatchPartT {
  std::vector<std::string> key_names;        // keys that need ids before the segment runs
  std::vector<std::string> extra_key_names;  // likewise, second list
  std::vector<IRNodePatternT> nodes;
  std::vector<IRRelPatternT> rels;
  std::vector<IRKeyedRelPatternT> keyed_rels;
  std::optional<IRFilterT> where;
};

struct IRProjectionT {
  std::vector<ReturnItem> items;
  std::variant<std::monostate, IRExprT, IRFilterT> filter;
};

// SET item kinds.
struct IRSetPropertyT {
  std::string var;
  std::string key;
  IRExprT value;
};
struct IRAddLabelT {
  std::string var;
  std::string label;
};
struct IRRemoveLabelT {
  std::string var;
  std::string label;
};
struct IRSetMapT {
  std::string var;
  IRExprT map;
};
using IRSetItemT = std::variant<IRSetPropertyT, IRAddLabelT, IRRemoveLabelT, IRSetMapT>;

struct IRLiteralPropertyT {
  std::string key;
};
struct IRComputedPropertyT {
  std::string key;
  IRExprT value;
};

struct IRNodeSpecT {
  std::string var;
  std::vector<std::string> labels;
  std::vector<IRLiteralPropertyT> literal_properties;
  std::vector<IRComputedPropertyT> computed_properties;
};

struct IRRelSpecT {
  std::string var;
  std::string type;
  std::vector<IRLiteralPropertyT> literal_properties;
  std::vector<IRComputedPropertyT> computed_properties;
};

struct IRCreateItemT {
  std::vector<IRNodeSpecT> nodes;
  std::vector<IRRelSpecT> rels;
};

struct IRMergeItemT {
  std::optional<std::string> rel_type;
  std::vector<IRNodeSpecT> nodes;
  std::vector<IRLiteralPropertyT> literal_properties;
  std::vector<IRComputedPropertyT> computed_properties;
  std::vector<IRSetItemT> on_create;
  std::vector<IRSetItemT> on_match;
};

using IRWriteItemT = std::variant<IRCreateItemT, IRMergeItemT, IRSetItemT>;

struct HybridSegment {
  IRMatchPartT match;
  std::vector<IRMatchPartT> optional_parts;
  std::vector<IRExprT> expression_items;  // driver and computed values
  IRProjectionT projection;
  std::vector<IRWriteItemT> writes;
};

}  // namespace nuxo::core
