#pragma once
// C API tests of Cypher scripts: a handle with the default front end, and
// the result of a script as text (rows) or as its JSON rows document.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "capi/handles.h"
#include "core/backends/default/runtime/script_cache.h"
#include "core/database/database.h"
#include "nuxo.h"

namespace nuxo::testing::capi {

inline NuxoTextView text_view(const std::string& s) {
  return NuxoTextView{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The message, freed; "<none>" when there is none.
inline std::string take_error(char* err) {
  std::string s = err != nullptr ? err : "<none>";
  nuxo_string_free(err);
  return s;
}

// The rows of the script's table on `db` as JSON (cells parsed), or "error: "
// and the message.
inline std::string json_rows_on(nuxo_db* db, const char* script, const NuxoExecOptions* options = nullptr) {
  nuxo_table* table = nullptr;
  char* err = nullptr;
  if (nuxo_exec_one_with_options(db, script, options, &table, &err) != NUXO_OK) return "error: " + take_error(err);
  uint8_t* ptr = nullptr;
  size_t len = 0;
  std::string out;
  if (nuxo_table_json_rows_malloc(table, 1, &ptr, &len, &err) != NUXO_OK) {
    out = "error: " + take_error(err);
  } else {
    out.assign(reinterpret_cast<const char*>(ptr), len);
    nuxo_free(ptr, len);
  }
  nuxo_table_close(table);
  return out;
}

// Every row's cells of the script's table on `db` as text (booleans as
// true/false, floats with "f" after them, JSON cells as their text), cells
// joined by ",", rows by "|"; or "error: " and the message.
inline std::string rows_on(nuxo_db* db, const char* script, const NuxoExecOptions* options = nullptr) {
  nuxo_table* table = nullptr;
  char* err = nullptr;
  if (nuxo_exec_one_with_options(db, script, options, &table, &err) != NUXO_OK) return "error: " + take_error(err);
  nuxo_rows* cursor = nullptr;
  EXPECT_EQ(nuxo_table_rows_open(table, &cursor, nullptr), NUXO_OK);
  std::string out;
  NuxoResultCell cells[8];
  std::uint64_t n = 0;
  int rc = 0;
  bool first = true;
  while ((rc = nuxo_rows_next(cursor, cells, 8, &n, &err)) == 1) {
    if (!first) out += "|";
    first = false;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i > 0) out += ",";
      switch (cells[i].kind) {
        case NUXO_CELL_NULL: out += "null"; break;
        case NUXO_CELL_BOOL: out += cells[i].int_value != 0 ? "true" : "false"; break;
        case NUXO_CELL_INT: out += std::to_string(cells[i].int_value); break;
        case NUXO_CELL_FLOAT: {
          std::ostringstream f;
          f << cells[i].float_value << "f";
          out += f.str();
          break;
        }
        case NUXO_CELL_TEXT:
        case NUXO_CELL_JSON: out += std::string(reinterpret_cast<const char*>(cells[i].ptr), cells[i].len); break;
        default: out += "?"; break;
      }
    }
  }
  if (rc != 0) out = "error: " + take_error(err);
  nuxo_rows_close(cursor);
  nuxo_table_close(table);
  return out;
}

// An in-memory handle as a host opens it.
class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(nuxo_open(nullptr, &db_, nullptr), NUXO_OK); }
  void TearDown() override { nuxo_close(db_); }

  // Every row's cells as text (booleans as true/false, floats with "f" after
  // them, JSON cells as their text), cells joined by ",", rows by "|"; or
  // "error: " and the message.
  std::string rows(const char* script, const NuxoExecOptions* options = nullptr) {
    return rows_on(db_, script, options);
  }

  // The table's rows as JSON (cells parsed), or "error: " and the message.
  std::string json_rows(const char* script, const NuxoExecOptions* options = nullptr) {
    return json_rows_on(db_, script, options);
  }

  // The column names of the script's table, in order.
  std::vector<std::string> column_names(const std::string& script) {
    nuxo_table* table = nullptr;
    char* err = nullptr;
    std::vector<std::string> names;
    if (nuxo_exec_one(db_, script.c_str(), &table, &err) != NUXO_OK) {
      ADD_FAILURE() << script << ": " << take_error(err);
      return names;
    }
    for (std::size_t i = 0; i < nuxo_table_column_count(table); ++i) {
      const uint8_t* ptr = nullptr;
      std::size_t len = 0;
      EXPECT_EQ(nuxo_table_column_name(table, i, &ptr, &len), NUXO_OK);
      names.emplace_back(reinterpret_cast<const char*>(ptr), len);
    }
    nuxo_table_close(table);
    return names;
  }

  // The message nuxo_exec_start gives `script`, or "started" when it starts.
  std::string start_error(const std::string& script) {
    nuxo_stream* stream = nullptr;
    char* err = nullptr;
    if (nuxo_exec_start(db_, script.c_str(), &stream, &err) == NUXO_OK) {
      nuxo_exec_close(stream);
      return "started";
    }
    EXPECT_EQ(stream, nullptr);
    return take_error(err);
  }

  // Compilations the handle's script cache asked of the front end.
  std::uint64_t compilations() const { return db_->db->script_cache().compilations(); }

  nuxo_db* db_ = nullptr;
};

// The compact trace of `explain` (nuxo_explain or nuxo_explain_analyze) over
// `script`: its SQL and SQLite's plans, or "error: ...".
using ExplainEntry = int32_t (*)(nuxo_db*, const char*, nuxo_explain_trace**, char**);
inline std::string compact_explain_on(nuxo_db* db, const std::string& script, ExplainEntry explain = nuxo_explain) {
  nuxo_explain_trace* trace = nullptr;
  char* err = nullptr;
  if (explain(db, script.c_str(), &trace, &err) != NUXO_OK) return "error: " + take_error(err);
  uint8_t* ptr = nullptr;
  size_t len = 0;
  std::string out;
  if (nuxo_explain_trace_compact_malloc(trace, &ptr, &len, &err) != NUXO_OK) {
    out = "error: " + take_error(err);
  } else {
    out.assign(reinterpret_cast<const char*>(ptr), len);
    nuxo_free(ptr, len);
  }
  nuxo_explain_trace_close(trace);
  return out;
}

}  // namespace nuxo::testing::capi
