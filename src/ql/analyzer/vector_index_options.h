#pragma once
// The OPTIONS of CREATE VECTOR INDEX resolved into the complete option set:
// the entries of an indexConfig map taken as if written in its place,
// aliases applied (keys compare without regard to ASCII case, the first
// match wins), defaults filled in, the metric normalised and the HNSW
// settings folded into the sidecar options. Unknown keys are ignored.

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ql/analyzer/analysis_context.h"
#include "ql/analyzer/index_command.h"
#include "ql/syntax/command.h"

namespace nuxo::ql::analyzer {

// One OPTIONS entry, indexConfig flattened. Views the option map.
struct OptionRef {
  std::string_view key;
  const syntax::OptionValue* value;
};

std::vector<OptionRef> collect_options(const syntax::OptionMap& options);

// The value of the first entry under any of `aliases`; absent when there is
// none, when its value is of another kind (later entries are not consulted)
// and, for integers, when it does not fit a signed 64-bit value.
std::optional<std::string> find_text_option(std::span<const OptionRef> entries,
                                            std::initializer_list<std::string_view> aliases);
std::optional<std::int64_t> find_integer_option(std::span<const OptionRef> entries,
                                                std::initializer_list<std::string_view> aliases);

// Fills the option fields of `index`; records VectorCachePolicyNeedsEmbedder
// for a cache policy other than "none" without an embedder.
void resolve_vector_index_options(AnalysisContext& context, const std::optional<syntax::OptionMap>& options,
                                  CreateVectorIndex& index);

}  // namespace nuxo::ql::analyzer
