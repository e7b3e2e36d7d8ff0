// Result tables exported as Arrow IPC files, read back by the reference Arrow
// reader (fetched for the tests into third_party/arrow-oracle, run by node).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "nuxo.h"
#include "script_results.h"

namespace NUXO_FILE_LOCAL {

using nuxo::testing::capi::take_error;
namespace fs = std::filesystem;

const fs::path kSourceRoot = NUXO_SOURCE_DIR;

class ArrowExport : public nuxo::testing::capi::ScriptTest {
 protected:
  // The file of the script's table.
  std::vector<uint8_t> exported(const std::string& script) {
    nuxo_table* table = nullptr;
    char* err = nullptr;
    if (nuxo_exec_one(db_, script.c_str(), &table, &err) != NUXO_OK) {
      ADD_FAILURE() << script << ": " << take_error(err);
      return {};
    }
    uint8_t* ptr = nullptr;
    size_t len = 0;
    EXPECT_EQ(nuxo_table_ipc_file_malloc(table, &ptr, &len, &err), NUXO_OK) << take_error(err);
    // The bytes are copied first because nuxo_free ends the library's buffer; it takes the same
    // length that the export call reported.
    std::vector<uint8_t> bytes(ptr, ptr + len);
    nuxo_free(ptr, len);
    nuxo_table_close(table);
    return bytes;
  }

  // What the reference reader sees in each file, one line per file.
  std::vector<std::string> read_back(const std::vector<std::vector<uint8_t>>& files) {
    // The process id in the directory name keeps test processes that run at the same time from
    // overwriting each other's files.
    const fs::path dir = fs::temp_directory_path() / ("nuxo-arrow-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string command = "node " + (kSourceRoot / "tests/arrow/read_ipc.cjs").string() + " " +
                          (kSourceRoot / "third_party/arrow-oracle").string();
    // Files are named f0.arrow, f1.arrow and so on and passed in that order, so line i of the
    // output can be matched to files[i].
    for (std::size_t i = 0; i < files.size(); ++i) {
      const fs::path file = dir / ("f" + std::to_string(i) + ".arrow");
      // The temporary stream is destroyed at the end of this statement, which flushes and closes
      // the file before node opens it.
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(files[i].data()),
                                                   static_cast<std::streamsize>(files[i].size()));
      command += " " + file.string();
    }
    std::vector<std::string> lines;
    // Standard error is folded into the output so that a reader failure shows up as lines the
    // tests can print.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return lines;
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    ::pclose(pipe);
    fs::remove_all(dir);
    for (std::size_t at = 0; at < out.size();) {
      std::size_t end = out.find('\n', at);
      // Output that ends without a newline still gives its last line; `at` then passes out.size()
      // and the loop ends.
      if (end == std::string::npos) end = out.size();
      lines.push_back(out.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
};

TEST_F(ArrowExport, ColumnTypesFollowTheValues) {
  struct Case {
    const char* list;
    const char* column;  // as the reference reader shows it
  };
  // A column takes one type from all its values: 2.0 beside 3 loses nothing as Int64, 2.5 makes
  // the column Float64, and values that share no number or boolean type become text. Nulls have no
  // say in the type, and NaN counts as a value, so nulls= stays 0 for it.
  const Case cases[] = {
      {"[1, 2.5]", "x:Float64:true nulls=0 [1,2.5]"},
      {"[2.0, 3]", "x:Int64:true nulls=0 [2,3]"},
      {"[1, 'a']", R"(x:LargeUtf8:true nulls=0 ["1","a"])"},
      {"[true, 5]", R"(x:LargeUtf8:true nulls=0 ["true","5"])"},
      {"[null, null, 7]", "x:Int64:true nulls=2 [null,null,7]"},
      {"[0.5, 0.0/0.0]", "x:Float64:true nulls=0 [0.5,NaN]"},
      {"[0.0/0.0, 1]", "x:Float64:true nulls=0 [NaN,1]"},
      // Beyond the 64-bit range a float stays a float.
      {"[1.0e19, 1]", "x:Float64:true nulls=0 [10000000000000000000,1]"},
      {"[-9.223372036854775808e18, 1.5]", "x:Float64:true nulls=0 [-9223372036854776000,1.5]"},
      {"[true, null, false]", "x:Bool:true nulls=1 [true,null,false]"},
      {"[1, 1.5, 'z', 1.0e20]", R"(x:LargeUtf8:true nulls=0 ["1","1.5","z","100000000000000000000"])"},
      {"[[1, 2], {a: 'b'}]", R"(x:LargeUtf8:true nulls=0 ["[1,2]","{\"a\":\"b\"}"])"},
  };
  std::vector<std::vector<uint8_t>> files;
  for (const auto& c : cases) files.push_back(exported(std::string("UNWIND ") + c.list + " AS x RETURN x"));
  const std::vector<std::string> lines = read_back(files);
  // The count is checked before lines[i] is paired with cases[i]; on a mismatch the first line,
  // which may be node's error, is printed.
  ASSERT_EQ(lines.size(), std::size(cases)) << (lines.empty() ? "" : lines.front());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string::size_type at = lines[i].find(" x:");
    // Drops the part before the column, such as the row count. If no column x is found the whole
    // line is compared, which puts the reader's own words in the failure.
    EXPECT_EQ(at == std::string::npos ? lines[i] : lines[i].substr(at + 1), cases[i].column) << cases[i].list;
    EXPECT_EQ(lines[i].find("batches=1"), lines[i].find("batches=")) << lines[i];
  }
}

TEST_F(ArrowExport, EmptyTablesNodesAndSeveralColumns) {
  ASSERT_EQ(nuxo_run(db_, "CREATE (:P {name: 'Ann'})", nullptr), NUXO_OK);
  const std::vector<std::string> lines = read_back({
      exported("UNWIND [] AS x RETURN x, x AS y"),
      exported("MATCH (n:P) RETURN n.name AS name, n, 1 AS one"),
  });
  ASSERT_EQ(lines.size(), 2u);
  // With no values to go by, both columns fall back to LargeUtf8, and the file still holds one
  // batch.
  EXPECT_EQ(lines[0], "rows=0 batches=1 x:LargeUtf8:true nulls=0 [] y:LargeUtf8:true nulls=0 []");
  EXPECT_EQ(lines[1].substr(0, lines[1].find(" n:")), R"(rows=1 batches=1 name:LargeUtf8:true nulls=0 ["Ann"])");
  EXPECT_NE(lines[1].find(R"( n:LargeUtf8:true nulls=0 ["{)"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(" one:Int64:true nulls=0 [1]"), std::string::npos) << lines[1];
}

TEST_F(ArrowExport, LengthWriteAndArguments) {
  nuxo_table* table = nullptr;
  ASSERT_EQ(nuxo_exec_one(db_, "UNWIND [1, 2] AS x RETURN x", &table, nullptr), NUXO_OK);
  size_t len = 0;
  char* err = nullptr;
  ASSERT_EQ(nuxo_table_ipc_file_len(table, &len, &err), NUXO_OK) << take_error(err);
  std::vector<uint8_t> dst(len);
  size_t written = 0;
  // One byte short of the needed size: the call fails but still stores the full size in `written`,
  // so a caller can allocate and try again.
  EXPECT_EQ(nuxo_table_ipc_file_write(table, dst.data(), len - 1, &written, &err), NUXO_ESTATE);
  EXPECT_EQ(take_error(err), "destination buffer too small");
  EXPECT_EQ(written, len) << "the size a buffer needs";
  ASSERT_EQ(nuxo_table_ipc_file_write(table, dst.data(), len, &written, &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(written, len);
  // The Arrow file format puts the six-byte magic ARROW1 at both ends, so a write that stopped
  // early would fail the second check.
  EXPECT_EQ(std::string(dst.begin(), dst.begin() + 6), "ARROW1");
  EXPECT_EQ(std::string(dst.end() - 6, dst.end()), "ARROW1");
  uint8_t* ptr = nullptr;
  EXPECT_EQ(nuxo_table_ipc_file_len(nullptr, &len, &err), NUXO_EARG);
  EXPECT_EQ(take_error(err), "null argument");
  EXPECT_EQ(nuxo_table_ipc_file_malloc(table, nullptr, &len, &err), NUXO_EARG);
  EXPECT_EQ(take_error(err), "null argument");
  EXPECT_EQ(nuxo_table_ipc_file_write(table, nullptr, len, &written, &err), NUXO_EARG);
  EXPECT_EQ(take_error(err), "null argument");
  (void)ptr;
  nuxo_table_close(table);
}

}  // namespace
