#pragma once
// nodes(), relationships() and length() of a value computed at run time (a
// path carried by WITH, taken out of a list, an aggregate's result): a path
// in any of its run-time forms answers, NULL gives NULL, and every other value
// fails with a TypeError naming the function and the kind of value it got.

#include "core/backends/default/value/function_frame.h"

namespace nuxo::core {

// (value, place): the path as a path value (tag 0x35), also one taken out of
// a list; NULL for NULL; anything else fails with "TypeError:
// InvalidArgumentType: {place} expects a path or null, got {type}", the place
// being the function ("nodes()").
FunctionResult cypher_path_argument(SqlArgs args, int param);

// (value): the number of relationships of a path; NULL for NULL; any other
// value fails as cypher_path_argument does for "length()".
FunctionResult cypher_path_length(SqlArgs args, int param);

}  // namespace nuxo::core
