#pragma once
// Cosine similarity of two vectors given as SQL values: JSON arrays of
// numbers (text or run-time lists), stored integer and float lists, and
// stored vectors. The score is mapped into [0, 1].

#include "core/backends/default/value/function_frame.h"

namespace nuxo::core {

// Arguments: the candidate (per row), then the query. The parsed query is
// kept with the call site for as long as SQLite keeps the argument constant.
FunctionResult cypher_vector_similarity_cosine(SqlArgs args, int param);

}  // namespace nuxo::core
