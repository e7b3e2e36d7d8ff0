#pragma once
// Placeholder shape of a staged segment: the lists that the dictionary name
// walk reads. The block lowering stage will replace it with the full segment.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/ir/expr.h"

namespace nuxo::core {

struct IRNodePatternT {
  std::string var;
  std::vector<std::string> labels;
  IRPredicatePtr predicate;  // inline property predicate, may be null
};

struct IRRelPatternT {
  std::string var;
  std::vector<std::string> types;
  IRPredicatePtr predicate;
};

// Relationship pattern that also needs one property key resolved up front.
struct IRKeyedRelPatternT {
  std::vector<std::string> types;
  IRPredicatePtr predicate;
  std::optional<std::string> key;
};

// The MATCH part of a segment; optional parts have the same shape.
struct IRMatchPartT {
  std::vector<std::string> key_names;        // keys that need ids before the segment runs
  std::vector<std::string> extra_key_names;  // likewise, second list
  std::vector<IRNodePatternT> nodes;
  std::vector<IRRelPatternT> rels;
  std::vector<IRKeyedRelPatternT> keyed_rels;
  IRPredicatePtr where;
};

struct ReturnItem {
  std::string alias;
  std::optional<std::string> property_key;  // set when the item reads a node or relationship property
  IRExprPtr expr;                           // set for scalar items
};

struct IRProjectionT {
  std::vector<ReturnItem> items;
  std::variant<std::monostate, IRExprT, IRPredicateT> filter;
};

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
