#pragma once
// nuxo_json_concat(a, b, ...): the JSON arrays (or the JSON objects) given as
// text joined into one, in argument order. Generated SQL builds long list and
// map values in chunks with it, since SQLite's json_array and json_object take
// at most 1,000 arguments.

#include "core/backends/default/value/function_frame.h"

namespace nuxo::core {

// Every argument must be the compact text of an array, or every argument the
// text of an object (the caller's keys are distinct); anything else fails.
FunctionResult json_concat(SqlArgs args, int param);

}  // namespace nuxo::core
