/*
 * Builds the SQL text that a write block needs for its signed counts: the script that resets the
 * delta tables, the flush for the touched families, and the two expressions that classify a
 * property value. The table script must run before any statement records a delta, since it drops
 * whatever the tables hold. The grouped tables are only dropped here, not created.
 */
#include "core/backends/default/staged/graph_shape_deltas.h"

#include "core/backends/default/runtime/graph_shape.h"

namespace nuxo::core {

std::string graph_shape_delta_tables_sql() {
  return "DROP TABLE IF EXISTS __nuxo_gs_node_scope_delta;\n"
         "DROP TABLE IF EXISTS __nuxo_gs_node_property_delta;\n"
         "DROP TABLE IF EXISTS __nuxo_gs_edge_scope_delta;\n"
         "DROP TABLE IF EXISTS __nuxo_gs_edge_property_delta;\n"
         "DROP TABLE IF EXISTS __nuxo_gs_node_scope_grouped;\n"
         "DROP TABLE IF EXISTS __nuxo_gs_node_property_grouped;\n"
         "DROP TABLE IF EXISTS __nuxo_gs_edge_scope_grouped;\n"
         "DROP TABLE IF EXISTS __nuxo_gs_edge_property_grouped;\n"
         "CREATE TEMP TABLE __nuxo_gs_node_scope_delta(\n"
         "  label_id INTEGER NOT NULL,\n"
         "  delta INTEGER NOT NULL\n"
         ");\n"
         "CREATE TEMP TABLE __nuxo_gs_node_property_delta(\n"
         "  label_id INTEGER NOT NULL,\n"
         "  key_id INTEGER NOT NULL,\n"
         "  storage_class TEXT NOT NULL,\n"
         "  tag TEXT NOT NULL,\n"
         "  delta INTEGER NOT NULL\n"
         ");\n"
         "CREATE TEMP TABLE __nuxo_gs_edge_scope_delta(\n"
         "  type_id INTEGER NOT NULL,\n"
         "  source_label_id INTEGER NOT NULL,\n"
         "  target_label_id INTEGER NOT NULL,\n"
         "  delta INTEGER NOT NULL\n"
         ");\n"
         "CREATE TEMP TABLE __nuxo_gs_edge_property_delta(\n"
         "  type_id INTEGER NOT NULL,\n"
         "  source_label_id INTEGER NOT NULL,\n"
         "  target_label_id INTEGER NOT NULL,\n"
         "  key_id INTEGER NOT NULL,\n"
         "  storage_class TEXT NOT NULL,\n"
         "  tag TEXT NOT NULL,\n"
         "  delta INTEGER NOT NULL\n"
         ");\n";
}

std::string graph_shape_block_flush_sql(const GraphShapeMask& touched) {
  // The flags are passed by position, so their order must stay in step with the fields of
  // GraphShapeFlushKinds.
  return graph_shape_flush_sql(
      GraphShapeFlushKinds{touched.node_scope, touched.node_property, touched.edge_scope, touched.edge_property},
      /*insert_new=*/true, /*drop_triggers=*/true);
}

std::string storage_class_sql(const std::string& v) { return "typeof(" + v + ")"; }

// A blob x'05AB' gives '05', while the integer 5 gives ''. The fallback is '' and not NULL because
// the tag columns of the delta tables are NOT NULL.
std::string value_tag_sql(const std::string& v) {
  return "CASE WHEN typeof(" + v + ") = 'blob' THEN hex(substr(" + v + ", 1, 1)) ELSE '' END";
}

}  // namespace nuxo::core
