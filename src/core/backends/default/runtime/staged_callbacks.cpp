/*
 * Each callback runs one INSERT from SELECT that copies a dictionary's ids and names into a lookup
 * table. Building a callback touches no database: the copy is made when the callback is run, on
 * the connection it is handed.
 */
#include "core/backends/default/runtime/staged_callbacks.h"

#include "core/database/sql_exec.h"

namespace nuxo::core {

RuntimeCallback fill_stage3_key_names_callback() {
  return [](const Connection& conn) {
    return run_single_statement(conn,
                                "INSERT INTO \"__nuxo_stage3_key_names\"(id, name)\n"
                                "                   SELECT id, name FROM key_dict");
  };
}

RuntimeCallback fill_stage3_rel_type_names_callback() {
  // The text column is called type in edge_type and lands in name by position, so both column
  // lists must keep their order.
  return [](const Connection& conn) {
    return run_single_statement(conn,
                                "INSERT INTO \"__nuxo_stage3_rel_type_names\"(id, name)\n"
                                "                   SELECT id, type FROM edge_type");
  };
}

RuntimeCallback fill_stage3_label_names_callback() {
  return [](const Connection& conn) {
    return run_single_statement(conn,
                                "INSERT INTO \"__nuxo_stage3_label_names\"(id, name)\n"
                                "                   SELECT id, type FROM label_type");
  };
}

}  // namespace nuxo::core
