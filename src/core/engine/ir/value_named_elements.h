#pragma once
// Pattern nodes and relationships named by a variable that holds a value
// (an UNWIND variable, a carried WITH alias, a procedure's score):
// `UNWIND l AS x MATCH (x)-->(y)` binds the node that the value of x is,
// never a new node; the binding stage reads the entity's id from the value
// (a type error for a value that is no such entity, no row for NULL).
//
// In a MATCH pattern, x becomes that entity for the rest of the block: the
// value keeps a hidden name in the block's scalars (an UNWIND of x in the
// block unwinds into it), so that every later read of x reads the entity.
// In an OPTIONAL MATCH pattern alone, the element takes a hidden name
// instead and x stays the value: where nothing matches, x keeps it.
// A variable-length relationship named by a value walks the relationships
// of the carried list instead.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/ir/hybrid_segment.h"
#include "core/engine/segment.h"

namespace nuxo::core {

struct ValueNamedElements {
  const QueryBlock* source = nullptr;
  // The block with the hidden names, when it has any: in its UNWIND
  // variables for the MATCH elements, in its OPTIONAL MATCH patterns for
  // the others.
  std::optional<QueryBlock> renamed;
  const QueryBlock& block() const { return renamed ? *renamed : *source; }
  // MATCH pattern element -> the name of its value in the binds row.
  std::map<std::string, std::string, std::less<>> matched;
  // Hidden OPTIONAL MATCH element -> the variable holding its value.
  std::map<std::string, std::string, std::less<>> optional;
};

ValueNamedElements name_value_pattern_elements(const QueryBlock& block, const BlockScope& scope);

// The hidden name of the value a MATCH pattern element `name` binds by.
std::string hidden_value_name(std::string_view name);

// Whether `name` is the hidden name of an OPTIONAL MATCH element named by a
// value.
bool is_hidden_value_element_name(std::string_view name);

}  // namespace nuxo::core
