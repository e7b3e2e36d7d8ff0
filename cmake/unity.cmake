# Unity builds: with NUXO_UNITY_BUILD on, a library's sources compile in
# batches of NUXO_UNITY_BATCH_SIZE, so the shared headers are parsed once per
# batch instead of once per source. A one-off build (CI) is much faster; an
# edit recompiles its whole batch, so day-to-day builds keep it off.
# Any batch may hold any sources of one library, so names in their anonymous
# namespaces (helpers, constants, type aliases) must not clash: give a helper
# a name that says what it does, or share it through a header. The clang
# check (NUXO_SYNTAX_CHECK) reads each library as one batch and so finds
# every clash. The source below captures file-local types in templates it
# exports (gcc's -Wsubobject-linkage outside its own file) and compiles alone.
set(NUXO_UNITY_SKIPPED
  src/ql/parser/compliant/query_composition_rules.cpp
)

# batch_size 0 puts all unity sources of the target in one batch.
function(nuxo_unity_sources target batch_size)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch_size})
  foreach(src IN LISTS NUXO_UNITY_SKIPPED)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${src} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

function(nuxo_unity_build target)
  if(NUXO_UNITY_BUILD)
    nuxo_unity_sources(${target} ${NUXO_UNITY_BATCH_SIZE})
  endif()
endfunction()
