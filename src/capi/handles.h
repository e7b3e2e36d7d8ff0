#pragma once
// The records behind the opaque C handles. Only src/capi/ sees them.

#include "core/query_params.h"
#include "nuxo.h"

// Holds one reference to a shared parameter set; runs started with the set
// hold further references (see QueryParams).
struct nuxo_query_params {
  nuxo::core::QueryParams params;
};
