# Unity builds: with NUXO_UNITY_BUILD on, a library's sources compile in
# batches of NUXO_UNITY_BATCH_SIZE, so the shared headers are parsed once per
# batch instead of once per source. A one-off build (CI) is much faster; an
# edit recompiles its whole batch, so day-to-day builds keep it off.
# Sources of one library must therefore not define clashing names in their
# anonymous namespaces; the few below keep short local aliases or helpers
# that other sources define differently, and compile on their own.
set(NUXO_UNITY_SKIPPED
  src/core/backends/default/sql/global_pred_sql.cpp
  src/core/backends/default/sql/list_builders.cpp
  src/core/backends/default/sql/local_filter_sql.cpp
  src/core/backends/default/sql/node_filter_cte_sql.cpp
  src/core/backends/default/sql/read_property_joins.cpp
  src/core/backends/default/staged/create_from_binds.cpp
  src/core/backends/default/value/arithmetic_functions.cpp
  src/core/backends/default/value/list_functions.cpp
  src/core/backends/default/value/runtime_args.cpp
  src/core/backends/default/value/sqlite_numeric.cpp
  src/core/backends/default/value/temporal_functions.cpp
  src/core/engine/ir/where_fallback.cpp
  src/ql/parser/compliant/query_composition_rules.cpp
)

function(nuxo_unity_build target)
  if(NOT NUXO_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${NUXO_UNITY_BATCH_SIZE})
  foreach(src IN LISTS NUXO_UNITY_SKIPPED)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${src} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
