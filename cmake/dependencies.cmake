# Third-party dependencies: Debian packages found in the system, npm tarballs
# fetched and verified into third_party/ when they are missing.

find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(date REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(FlatBuffers REQUIRED)
find_package(xapian REQUIRED)
pkg_check_modules(utf8proc REQUIRED IMPORTED_TARGET libutf8proc)
find_package(Threads REQUIRED)

set(NUXO_THIRD_PARTY ${PROJECT_SOURCE_DIR}/third_party)
if(NOT EXISTS ${NUXO_THIRD_PARTY}/sqlite3/sqlite3.c OR NOT EXISTS ${NUXO_THIRD_PARTY}/usearch/usearch/index_dense.hpp
   OR NOT EXISTS ${NUXO_THIRD_PARTY}/numkong/numkong/numkong.h)
  message(STATUS "Fetching pinned npm tarballs into ${NUXO_THIRD_PARTY}")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-deps.sh RESULT_VARIABLE fetch_rc)
  if(NOT fetch_rc EQUAL 0)
    message(FATAL_ERROR "scripts/fetch-deps.sh failed (${fetch_rc})")
  endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/deps.lock)

# SQLite, compiled into the library. Always optimised and never sanitised:
# it is third-party code and the slowest unit to build.
add_library(nuxo_sqlite STATIC ${NUXO_THIRD_PARTY}/sqlite3/sqlite3.c)
target_include_directories(nuxo_sqlite SYSTEM PUBLIC ${NUXO_THIRD_PARTY}/sqlite3)
target_compile_definitions(nuxo_sqlite PRIVATE
  SQLITE_DQS=0
  SQLITE_THREADSAFE=1
  SQLITE_DEFAULT_FOREIGN_KEYS=0
  SQLITE_MAX_COMPOUND_SELECT=4096
  SQLITE_ENABLE_MATH_FUNCTIONS
  SQLITE_DEFAULT_MEMSTATUS=0
  SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(nuxo_sqlite PRIVATE -O2 -w)
set_target_properties(nuxo_sqlite PROPERTIES C_VISIBILITY_PRESET hidden)
target_link_libraries(nuxo_sqlite PUBLIC Threads::Threads m)

# The vectorised distance kernels of the vector indexes: NumKong, which the
# usearch tarball carries, looked up at run time for the processor (AVX2 or
# AVX-512, else serial code). cmake/numkong_kernels.c answers usearch's
# kernel lookup for the f32 metrics it uses, in place of NumKong's dispatch
# library of every kernel. Always optimised and never sanitised, like SQLite.
add_library(nuxo_numkong STATIC ${PROJECT_SOURCE_DIR}/cmake/numkong_kernels.c)
target_include_directories(nuxo_numkong SYSTEM PRIVATE ${NUXO_THIRD_PARTY}/numkong)
set(NUXO_NUMKONG_X86_TARGETS HASWELL SKYLAKE)
set(NUXO_NUMKONG_OTHER_X86_TARGETS ICELAKE GENOA DIAMOND SAPPHIRE SAPPHIREAMX GRANITEAMX TURIN ALDER SIERRA)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
  list(TRANSFORM NUXO_NUMKONG_X86_TARGETS PREPEND NK_TARGET_ OUTPUT_VARIABLE on)
  list(TRANSFORM on APPEND =1)
  target_compile_definitions(nuxo_numkong PRIVATE ${on})
endif()
list(TRANSFORM NUXO_NUMKONG_OTHER_X86_TARGETS PREPEND NK_TARGET_ OUTPUT_VARIABLE off)
list(TRANSFORM off APPEND =0)
target_compile_definitions(nuxo_numkong PRIVATE NK_DYNAMIC_DISPATCH=1 ${off})
target_compile_options(nuxo_numkong PRIVATE -O2 -w)
set_target_properties(nuxo_numkong PROPERTIES C_VISIBILITY_PRESET hidden)

# usearch, header-only, with the NumKong kernels, without fp16 library or OpenMP.
add_library(nuxo_usearch INTERFACE)
target_include_directories(nuxo_usearch SYSTEM INTERFACE ${NUXO_THIRD_PARTY}/usearch ${NUXO_THIRD_PARTY}/numkong)
target_compile_definitions(nuxo_usearch INTERFACE USEARCH_USE_NUMKONG=1 NK_DYNAMIC_DISPATCH=1 USEARCH_USE_FP16LIB=0
  USEARCH_USE_OPENMP=0)
target_link_libraries(nuxo_usearch INTERFACE nuxo_numkong)

add_library(nuxo_xapian INTERFACE)
target_include_directories(nuxo_xapian SYSTEM INTERFACE ${XAPIAN_INCLUDE_DIR})
target_link_libraries(nuxo_xapian INTERFACE ${XAPIAN_LIBRARIES})
