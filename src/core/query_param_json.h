#pragma once
// Conversion of one JSON document into a query-parameter value.

#include <string>
#include <string_view>

#include "core/query_params.h"
#include "types/result.h"

namespace nuxo::core {

// Parses `json` as one whole document (surrounding whitespace allowed) and
// converts it: integers that fit 64 bits become Integer, other numbers Float,
// arrays List, objects Map (sorted by key; a repeated key keeps its last
// value). Fails with the parser's description of a syntax fault, or with the
// conversion's message for an integer beyond 64 bits (either sign, however
// long), a float beyond the double range or a document nested deeper than
// 512 levels.
// REQUIRES: `json` is valid UTF-8.
Result<QueryParamValue, std::string> query_param_from_json(std::string_view json);

}  // namespace nuxo::core
