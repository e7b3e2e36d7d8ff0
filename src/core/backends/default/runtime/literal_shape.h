#pragma once
// The shape of a read script whose MATCH patterns hold literal property
// values: `MATCH (n:Person {id: 5}) RETURN n.name` has the shape
// `MATCH (n:Person {id: $`…0`}) RETURN n.name` with that parameter 5. Texts
// that differ only in those values share one compiled script and its kept
// parameterised plans (param_plan_cache.h), so a new value costs a bind, not
// a parse, analysis, planning and prepare.
//
// A value is taken only where a parameter means the same: a lone string,
// integer or float literal as an entry of a node or relationship pattern's
// property map, in a MATCH or OPTIONAL MATCH pattern. Scripts with an
// updating, schema, procedure or EXPLAIN keyword, with a parameter name that
// could meet the shape's own, or that do not lex cleanly have no shape.

#include <optional>
#include <string>
#include <string_view>

#include "core/query_params.h"

namespace nuxo::core {

struct LiteralShape {
  std::string text;     // the script with its taken literals as parameters
  QueryParams params;   // the run's parameters and the taken values
};

// The shape of `text` run with `params`, when at least one literal is taken.
std::optional<LiteralShape> literal_shape(std::string_view text, const QueryParams& params);

// Test hook: process-wide, on by default; off, every text compiles as written.
void set_literal_shapes_enabled(bool enabled);
bool literal_shapes_enabled();

}  // namespace nuxo::core
