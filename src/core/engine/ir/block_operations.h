#pragma once
// Small operations that block lowering shares with the MERGE, OPTIONAL
// MATCH and index-procedure lowerings: which internal names take slots, the
// variables a pattern or an expression reads, the shape of a MERGE pattern,
// and the integer arguments of the index procedures.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/ir/path_binding.h"
#include "core/engine/ir/read_shape.h"
#include "core/engine/ir/var_ref.h"
#include "core/engine/segment.h"
#include "core/errors.h"
#include "ql/analyzer/pattern.h"
#include "types/result.h"

namespace nuxo::core {

// The slot of `name` in `slots`; -1 for an empty or absent name.
VarSlot lookup_var_slot(std::string_view name, const NameMap& slots);

// False for "" and for engine names (is_engine_name), except the "__merge_" names
// of unnamed MERGE elements.
bool is_bindable_name(std::string_view name);

// Adds every variable name `expr` reads, at any depth ("*" and property
// keys excepted).
void collect_expr_var_names(const ql::analyzer::ExprE& expr, NameSet& names);

// Every variable name one clause binds or reads, its patterns, WHERE,
// items, ORDER BY, SKIP and LIMIT included.
void collect_clause_var_names(const ql::analyzer::Clause& clause, NameSet& names);

// Each element's variable, the variables of its property values and, for a
// variable-length relationship, of its hop bounds.
void collect_pattern_var_names(const std::vector<ql::analyzer::PatternElement>& elements, NameSet& names);

// The node and the relationship variables of one MERGE pattern, each sorted
// and without repeats.
std::pair<std::vector<std::string>, std::vector<std::string>> merge_pattern_var_names(
    const std::vector<ql::analyzer::PatternElement>& elements);

// Appends the OPTIONAL MATCH parts' node variables that have no slot yet (in
// name order), then their relationship variables likewise.
void append_optional_match_vars(const std::vector<OptionalMatchPart>& parts, std::vector<std::string>& node_names,
                                NameMap& node_slots, std::vector<std::string>& rel_names, NameMap& rel_slots);

// Names the anonymous slots of `read` "__anon_n<slot>" / "__anon_r<slot>",
// with "_b<block>" after them in any block but a statement's first, and
// rebuilds its node and relationship maps without them: anonymous elements
// have names in the lists but cannot be looked up by them.
void name_anonymous_elements(ReadShape& read, std::uint32_t block = 0);

// The named paths of `read` as path bindings. A path variable `path_vars`
// lacks takes `next_path` (which then grows) and is entered there. With
// `convert`, positions in `read` become the slots its names have in
// `node_slots` / `rel_slots` (-1 for a name without one); otherwise they are
// copied.
std::vector<PathBinding> bind_read_paths(const ReadShape& read, const NameMap& node_slots, const NameMap& rel_slots,
                                         NameMap& path_vars, VarSlot& next_path, bool convert);

// One MERGE pattern: a node, or node-relationship-node.
struct MergeShape {
  struct Node {
    std::optional<std::string> var;
    std::vector<std::string> labels;
    std::vector<ql::analyzer::MapEntry> properties;
  };
  struct Relationship {
    std::optional<std::string> var;
    std::string type;
    std::vector<ql::analyzer::MapEntry> properties;
  };
  Node start;
  std::optional<Relationship> relationship;
  std::optional<Node> end;
  std::uint8_t direction;  // 1 directed, 2 undirected
};

Result<MergeShape, std::string> parse_merge_pattern(const std::vector<ql::analyzer::PatternElement>& elements);

// An integer literal of 0 or more; else "<procedure> <argument> must be a
// non-negative integer literal".
Result<std::int64_t, std::string> expect_nonneg_int_literal(const ql::analyzer::ExprE& arg, std::string_view name,
                                                            std::string_view procedure);

// A string literal (a string parameter arrives substituted); else "<procedure>
// <label> must be a string literal or bound string parameter".
Result<std::string, QueryError> expect_string_literal_arg(const ql::analyzer::ExprE& arg, std::string_view label,
                                                          std::string_view procedure);

// A literal, or a list or map literal built only of literals (empty ones too).
bool is_literal_value(const ql::analyzer::ExprE& expr);

}  // namespace nuxo::core
