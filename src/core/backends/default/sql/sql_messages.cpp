/*
 * Builds the error texts that carry a run-time detail such as a variable number, an operator or a
 * key. Each function only formats its arguments and returns a new string; choosing the error kind
 * and raising it is left to the caller. Many texts begin with a routine's name written out as a
 * literal, so renaming that routine does not change them.
 */
#include "core/backends/default/sql/sql_messages.h"

#include <fmt/format.h>

namespace nuxo::core::msg {

std::string unsupported_ordered_cmp(std::string_view op) {
  return fmt::format("unsupported Cypher ordered comparison operator: {}", op);
}

// The known values arrive as text the caller has already joined, with their number passed
// separately; nothing here checks that the two agree.
std::string unknown_path_var(std::int64_t var, std::string_view known, std::size_t count) {
  return fmt::format("unknown path var {} (known PathBinding.var values: {}, paths.len={})", var, known, count);
}

std::string local_var_unsupported(std::int64_t number) {
  return fmt::format("expr_sql_local_scalar: scalar Var({}) not supported in local Expr", number);
}

std::string local_graph_unsupported(std::string_view access) {
  return fmt::format("expr_sql_local_scalar: Graph({}) not allowed in local Expr", access);
}

std::string local_binop_unsupported(std::string_view op) {
  return fmt::format("expr_sql_local_scalar: unsupported binop {}", op);
}

std::string return_only_scalar_unsupported(std::string_view expr) {
  return fmt::format("RETURN-only unsupported scalar expr: {}", expr);
}

std::string return_only_json_unsupported(std::string_view expr) {
  return fmt::format("RETURN-only unsupported JSON expr: {}", expr);
}

std::string return_only_item_unsupported(std::string_view item) {
  return fmt::format("RETURN-only unsupported ReturnItem: {}", item);
}

std::string return_only_agg_arg_unsupported(std::string_view arg) {
  return fmt::format("RETURN-only unsupported aggregate arg: {}", arg);
}

std::string return_only_group_by_unsupported(std::string_view item) {
  return fmt::format("RETURN-only GROUP BY unsupported item: {}", item);
}

std::string cannot_reference_variable(std::string_view what) {
  return fmt::format("{} cannot reference a variable without MATCH, OPTIONAL MATCH, or UNWIND", what);
}

std::string generated_sql_too_long(std::size_t limit) {
  return fmt::format("the query is too large: its SQL would exceed {} bytes", limit);
}

// The access text carries the whole wording: "id(node): unknown node variable" with var "n" gives
// "id(node): unknown node variable n".
std::string unknown_graph_variable(std::string_view access, std::string_view var) {
  return fmt::format("{} {}", access, var);
}

// Only the endpoint, key and variable vary, and the key stands before the variable: "name" and "r"
// end the text as ".name: unknown edge variable r".
std::string unknown_edge_variable_for_key(std::string_view endpoint, std::string_view key, std::string_view var) {
  return fmt::format("{}(edge).{}: unknown edge variable {}", endpoint, key, var);
}

std::string global_access_not_joined(std::string_view access, std::string_view id_set) {
  return fmt::format("global_ir_expr_sql: {} not in {}", access, id_set);
}

std::string global_prop_not_joined(std::string_view routine, bool node, std::int64_t var, std::string_view key) {
  // The flag switches both the kind and the id set, so they cannot disagree: var 3 with key "age"
  // reads "node-kind var 3 not in node_ids for key age", or the edge wording when false.
  return node ? fmt::format("{}: node-kind var {} not in node_ids for key {}", routine, var, key)
              : fmt::format("{}: edge-kind var {} not in edge_ids for key {}", routine, var, key);
}

std::string global_prop_join_missing(std::string_view routine, std::string_view join_key) {
  return fmt::format("{}: missing gf join for {}", routine, join_key);
}

std::string global_pred_label_not_joined(std::int64_t var) {
  return fmt::format("global_pred_sql: Label(var={}, ...) but var not in node_ids", var);
}

// A node, relationship or value of the enclosing query: the pattern's own
// WHERE reads only what its pattern names.
std::string exists_where_unknown_alias(bool /*node*/, std::string_view var) {
  // Doubled braces are fmt's escape for literal ones, so the reader sees EXISTS { ... }. The only
  // placeholder is the quoted '{}', filled by var; the node flag is ignored and both kinds get the
  // same text.
  return fmt::format(
      "the WHERE inside a pattern (EXISTS {{ pattern WHERE ... }}, [pattern WHERE ... | value]) reads only the "
      "variables its pattern names, not '{}'; EXISTS {{ MATCH pattern WHERE ... RETURN 1 }} reads the enclosing "
      "query's variables",
      var);
}

std::string global_access_label_not_joined(std::int64_t var, std::string_view label) {
  return fmt::format("global_access_expr: Label(var={}, label={}) but var not in node_ids", var, label);
}

std::string global_label_op_unsupported(std::string_view op) {
  return fmt::format("global_pred_sql: unsupported PropOp for Label: {}", op);
}

std::string global_scalar_var_unsupported(std::int64_t var) {
  return fmt::format("global_ir_expr_sql: scalar Var({}) is not supported in read/global filter SQL", var);
}

std::string local_label_op_unsupported(std::string_view op) {
  return fmt::format("Unsupported PropOp for Label access in local filters: {}", op);
}

std::string prop_op_not_comparison(std::string_view op) {
  return fmt::format("prop_op_sql: {} is not a comparison operator", op);
}

std::string id_local_filter_column(std::string_view expected, std::string_view got) {
  // Both arguments are column names of the same type, so swapping them compiles and merely reports
  // the mismatch backwards.
  return fmt::format("id(...) local filter expected row id column {}, got {}", expected, got);
}

std::string local_filter_lhs_unsupported(std::string_view operand) {
  return fmt::format("unsupported local filter lhs: {}", operand);
}

std::string gf_ref_not_in_segment(bool graph, bool node, std::int64_t var, std::string_view key) {
  // The flags fill three places in order: graph adds "(graph)" to the routine name, and node picks
  // the kind and then the id set. With true, false, 3 and "age" the text is
  // "collect_gf_prop_refs(graph): edge-kind var 3 not in edge_ids for key age".
  return fmt::format("collect_gf_prop_refs{}: {}-kind var {} not in {}_ids for key {}", graph ? "(graph)" : "",
                     node ? "node" : "edge", var, node ? "node" : "edge", key);
}

std::string gf_label_not_in_segment(std::int64_t var, std::string_view label) {
  return fmt::format("collect_gf_prop_refs: label var {} not in node_ids for label {}", var, label);
}

}  // namespace nuxo::core::msg
