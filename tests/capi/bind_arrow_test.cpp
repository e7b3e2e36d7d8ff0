// Arrow C data arrays and Arrow IPC files bound through the C API and read by
// scripts with BIND('t'): argument checks, values, chunks, files written by
// the reference Arrow writer (run by node from third_party/arrow-oracle) and
// our own export read back.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "nuxo.h"
#include "arrow/c_arrays.h"
#include "script_results.h"

namespace NUXO_FILE_LOCAL {

namespace ta = nuxo::testing::arrow;
namespace fs = std::filesystem;
using nuxo::testing::capi::take_error;
using I64 = std::optional<std::int64_t>;
using U64 = std::optional<std::uint64_t>;

const fs::path kSourceRoot = NUXO_SOURCE_DIR;

// The view points into `s` without copying, so `s` must outlive it. strlen stops at the first NUL
// byte, so a name that holds one has to be built by hand.
NuxoTextView tv(const char* s) { return {reinterpret_cast<const uint8_t*>(s), std::strlen(s)}; }

// Status and message are compared as one value, so a check fails when a call gives the right code
// for the wrong reason. The stream operator below lets a failure print both.
struct Outcome {
  int32_t status;
  std::string message;
  bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) { return os << o.status << " \"" << o.message << "\""; }

// The status and message of a call; `err` is read after the call ran.
Outcome outcome(int32_t status, char** err) {
  // The pointer's address is passed because C++ does not fix the order in which arguments are
  // evaluated: with `err` by value, the old pointer could be read before the call sets it. It is
  // reset to null afterwards so that one variable can serve a whole list of calls.
  Outcome out{status, status == NUXO_OK ? "" : take_error(*err)};
  *err = nullptr;
  return out;
}

class BindArrow : public nuxo::testing::capi::ScriptTest {
 protected:
  // Binds under the fixed name 't', replacing what was bound there before. Tests pass temporaries
  // as `bytes`, which are gone by the time a script reads the rows, so the binding has to work
  // without the caller's buffer.
  Outcome bind_ipc(const std::vector<uint8_t>& bytes) {
    char* err = nullptr;
    return outcome(nuxo_bind_arrow_ipc(db_, "t", bytes.data(), bytes.size(), &err), &err);
  }

  // The table of `script` exported as an IPC file.
  std::vector<uint8_t> exported(const char* script) {
    nuxo_table* table = nullptr;
    char* err = nullptr;
    if (nuxo_exec_one(db_, script, &table, &err) != NUXO_OK) {
      ADD_FAILURE() << take_error(err);
      return {};
    }
    uint8_t* ptr = nullptr;
    size_t len = 0;
    EXPECT_EQ(nuxo_table_ipc_file_malloc(table, &ptr, &len, &err), NUXO_OK);
    // The copy must come before nuxo_free, which ends the library's buffer. The table is closed
    // separately.
    std::vector<uint8_t> bytes(ptr, ptr + len);
    nuxo_free(ptr, len);
    nuxo_table_close(table);
    return bytes;
  }
};

TEST_F(BindArrow, ArgumentChecks) {
  // One valid array serves all the cases. That works only because a call refused for its arguments
  // leaves the array with the caller; the last check of the test confirms it.
  ta::Exported col(ta::fixed<std::int64_t>("l", {I64(1)}));
  ArrowSchema* schemas[] = {&col.schema};
  ArrowArray* arrays[] = {&col.array};
  ArrowSchema* null_schema[] = {nullptr};
  const NuxoTextView names[] = {tv("x")};
  const NuxoTextView null_name[] = {{nullptr, 3}};
  // The byte 0xff cannot occur anywhere in UTF-8, so this name is refused whatever its length.
  const NuxoTextView bad_name[] = {tv("\xff")};
  // The lists are valid here and only the chunk count is 0, so the count itself has to be what is
  // refused.
  const NuxoArrowChunkedColumn no_chunks[] = {{schemas, arrays, 0}};
  const NuxoArrowChunkedColumn null_lists[] = {{nullptr, arrays, 1}};
  const NuxoArrowChunkedColumn null_chunk[] = {{null_schema, arrays, 1}};
  // Three bytes are shorter than the six-byte file magic, so reading must fail without running
  // past the end.
  const uint8_t junk[] = {1, 2, 3};
  char* err = nullptr;
  struct Case {
    const char* what;
    Outcome got;
    Outcome expected;
  };
  // The calls run while this table is built, from top to bottom, and the loop below only compares
  // the results. Some cases also fix the order of the checks: no_chunks with null_name reports the
  // name, so names are checked before chunk counts, and no_chunks with a count of 0 reports
  // col_count first.
  const Case cases[] = {
      {"col_count 0", outcome(nuxo_bind_arrow(db_, "t", schemas, arrays, names, 0, &err), &err), {NUXO_EARG, "col_count == 0"}},
      {"null db", outcome(nuxo_bind_arrow(nullptr, "t", schemas, arrays, names, 1, &err), &err), {NUXO_EARG, "null argument"}},
      {"null arrays", outcome(nuxo_bind_arrow(db_, "t", schemas, nullptr, names, 1, &err), &err), {NUXO_EARG, "null argument"}},
      {"null name pointer", outcome(nuxo_bind_arrow(db_, "t", schemas, arrays, null_name, 1, &err), &err),
       {NUXO_EARG, "column name 0 pointer is null with non-zero length"}},
      {"name not utf-8", outcome(nuxo_bind_arrow(db_, "t", schemas, arrays, bad_name, 1, &err), &err),
       {NUXO_EUTF, "column name not utf-8"}},
      {"logical name not utf-8", outcome(nuxo_bind_arrow(db_, "\xff", schemas, arrays, names, 1, &err), &err),
       {NUXO_EUTF, "logical name not utf-8"}},
      {"null schema", outcome(nuxo_bind_arrow(db_, "t", null_schema, arrays, names, 1, &err), &err),
       {NUXO_EARG, "schemas[i] or arrays[i] is null"}},
      {"null tx", outcome(nuxo_tx_bind_arrow(nullptr, "t", schemas, arrays, names, 1, &err), &err), {NUXO_EARG, "null tx"}},
      {"chunks: col_count 0", outcome(nuxo_bind_arrow_chunks(db_, "t", no_chunks, names, 0, &err), &err), {NUXO_EARG, "col_count == 0"}},
      {"chunks: none", outcome(nuxo_bind_arrow_chunks(db_, "t", no_chunks, names, 1, &err), &err),
       {NUXO_EARG, "cols[i].chunk_count == 0"}},
      {"chunks: null lists", outcome(nuxo_bind_arrow_chunks(db_, "t", null_lists, names, 1, &err), &err),
       {NUXO_EARG, "cols[i].schemas or cols[i].arrays is null"}},
      {"chunks: null chunk", outcome(nuxo_bind_arrow_chunks(db_, "t", null_chunk, names, 1, &err), &err),
       {NUXO_EARG, "cols[i].{schemas,arrays}[j] is null"}},
      {"chunks: null name pointer", outcome(nuxo_bind_arrow_chunks(db_, "t", no_chunks, null_name, 1, &err), &err),
       {NUXO_EARG, "column name 0 pointer is null with non-zero length"}},
      {"chunks: null tx", outcome(nuxo_tx_bind_arrow_chunks(nullptr, "t", no_chunks, names, 1, &err), &err),
       {NUXO_EARG, "null argument"}},
      {"ipc: null db", outcome(nuxo_bind_arrow_ipc(nullptr, "t", junk, 3, &err), &err), {NUXO_EARG, "null db"}},
      {"ipc: null name", outcome(nuxo_bind_arrow_ipc(db_, nullptr, junk, 3, &err), &err), {NUXO_EARG, "logical name is null"}},
      {"ipc: null bytes", outcome(nuxo_bind_arrow_ipc(db_, "t", nullptr, 3, &err), &err), {NUXO_EARG, "ipc_ptr is null"}},
      {"ipc: no bytes", outcome(nuxo_bind_arrow_ipc(db_, "t", junk, 0, &err), &err), {NUXO_EARG, "ipc_len == 0"}},
      {"ipc: name not utf-8", outcome(nuxo_bind_arrow_ipc(db_, "\xff", junk, 3, &err), &err), {NUXO_EUTF, "logical name not utf-8"}},
      {"ipc: junk", outcome(nuxo_bind_arrow_ipc(db_, "t", junk, 3, &err), &err),
       {NUXO_EERR, "failed to read Arrow IPC file metadata: not an Arrow IPC file (magic bytes missing)"}},
      {"ipc: null tx", outcome(nuxo_tx_bind_arrow_ipc(nullptr, "t", junk, 3, &err), &err), {NUXO_EARG, "null tx"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // In the Arrow C data interface a consumer that takes an array over sets its `release` to null,
  // so a non-null pointer means the caller still owns it.
  EXPECT_NE(col.array.release, nullptr) << "no call took the array over";
}

// The C data interface gives no buffer sizes: an array whose offset and
// length overflow, or claim more memory than any process has, is refused at
// the bind (and taken over all the same) instead of read out of bounds.
TEST_F(BindArrow, ArraysClaimingImpossibleExtentsAreRefused) {
  constexpr std::int64_t kMax = INT64_MAX;
  // `column` describes a small real array; `offset` and `length` are then written over the
  // exported header, so the claim and the buffers disagree.
  struct Case {
    const char* what;
    ta::CCol column;
    std::int64_t offset;
    std::int64_t length;
    const char* message;
  };
  // The first case overflows in the sum: kMax - 1 + 2 is kMax + 1. The others add up without
  // overflow and fail on size: kMax - 10 + 2 fits, but not once multiplied by 8 bytes per Int64.
  // For Int8, kMax / 2 + 1 is 2^62 bytes, and even at one bit per Boolean, kMax values need about
  // 2^60 bytes.
  const Case cases[] = {
      {"offset + length overflows", ta::fixed<std::int64_t>("l", {I64(1), I64(2)}), kMax - 1, 2,
       "Arrow array offset plus length overflows"},
      {"Int64 offset near the top", ta::fixed<std::int64_t>("l", {I64(1), I64(2)}), kMax - 10, 2,
       "Arrow array of Int64 reaches past the address space"},
      {"Int8 offset near the top", ta::fixed<std::int8_t>("c", {std::optional<std::int8_t>(1)}), kMax / 2, 1,
       "Arrow array of Int8 reaches past the address space"},
      {"Int64 length INT64_MAX", ta::fixed<std::int64_t>("l", {I64(1)}), 0, kMax,
       "Arrow array of Int64 reaches past the address space"},
      {"Boolean length INT64_MAX", ta::booleans({true}), 0, kMax, "Arrow array of Boolean reaches past the address space"},
      {"Utf8 length INT64_MAX", ta::texts("u", {std::string("a")}), 0, kMax,
       "Arrow array of Utf8 reaches past the address space"},
  };
  const NuxoTextView names[] = {tv("v")};
  for (const Case& c : cases) {
    // Each case needs a fresh export, since even a refused bind takes the array over.
    ta::Exported col(c.column);
    col.array.offset = c.offset;
    col.array.length = c.length;
    ArrowSchema* schemas[] = {&col.schema};
    ArrowArray* arrays[] = {&col.array};
    // The release counter is shared by all exported arrays, so the check below compares it with
    // its value just before the call.
    const int released = ta::array_releases();
    char* err = nullptr;
    EXPECT_EQ(outcome(nuxo_bind_arrow(db_, "t", schemas, arrays, names, 1, &err), &err),
              (Outcome{NUXO_EERR, c.message}))
        << c.what;
    EXPECT_EQ(ta::array_releases(), released + 1) << c.what;
  }
  // None of the refused binds may leave a binding behind, not even an empty one.
  EXPECT_EQ(rows("UNWIND BIND('t') AS r RETURN r.v"), "error: no bound rows named 't'");
  // A column name holding a NUL byte is refused before it reaches SQL.
  ta::Exported col(ta::fixed<std::int64_t>("l", {I64(7)}));
  ArrowSchema* schemas[] = {&col.schema};
  ArrowArray* arrays[] = {&col.array};
  // The length 3 is given by hand to keep the bytes after the NUL; tv() would have stopped at "a".
  const NuxoTextView nul_name[] = {NuxoTextView{reinterpret_cast<const uint8_t*>("a\0b"), 3}};
  char* err = nullptr;
  EXPECT_EQ(outcome(nuxo_bind_arrow(db_, "t", schemas, arrays, nul_name, 1, &err), &err),
            (Outcome{NUXO_EERR, "column name 0 holds a NUL byte"}));
}

TEST_F(BindArrow, ColumnsReadThroughBind) {
  // 18446744073709551615 is above the signed 64-bit range and reads back as the nearest float,
  // 18446744073709551616.0, while 5 in the same column stays an integer. The choice is made per
  // value, not per column.
  ta::Exported u(ta::fixed<std::uint64_t>("L", {U64(18446744073709551615ull), U64(5), std::nullopt}));
  ta::Exported s(ta::texts("u", {std::string("a"), std::string("b"), std::nullopt}));
  ArrowSchema* schemas[] = {&u.schema, &s.schema};
  ArrowArray* arrays[] = {&u.array, &s.array};
  const NuxoTextView names[] = {tv("u"), tv("s")};
  char* err = nullptr;
  ASSERT_EQ(nuxo_bind_arrow(db_, "t", schemas, arrays, names, 2, &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(u.array.release, nullptr) << "taken over";
  EXPECT_EQ(json_rows("UNWIND BIND('t') AS r RETURN r.u, r.s"), R"([[18446744073709551616.0,"a"],[5,"b"],[null,null]])");

  // Chunk lengths 2 and 3; rows come in chunk order.
  ta::Exported c0(ta::fixed<std::int64_t>("l", {I64(1), I64(2)}));
  ta::Exported c1(ta::fixed<std::int64_t>("l", {I64(3), I64(4), I64(5)}));
  ArrowSchema* chunk_schemas[] = {&c0.schema, &c1.schema};
  ArrowArray* chunk_arrays[] = {&c0.array, &c1.array};
  // One column made of two chunks. `names` has two entries, but the column count of 1 passed below
  // means that only "u" is used, and this binding replaces the two-column one.
  const NuxoArrowChunkedColumn cols[] = {{chunk_schemas, chunk_arrays, 2}};
  ASSERT_EQ(nuxo_bind_arrow_chunks(db_, "t", cols, names, 1, &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(json_rows("UNWIND BIND('t') AS r RETURN r.u"), "[[1],[2],[3],[4],[5]]");

  // Columns of different lengths are refused, and the arrays released.
  ta::Exported one(ta::fixed<std::int64_t>("l", {I64(1)}));
  ta::Exported two(ta::fixed<std::int64_t>("l", {I64(1), I64(2)}));
  ArrowSchema* uneven_schemas[] = {&one.schema, &two.schema};
  ArrowArray* uneven_arrays[] = {&one.array, &two.array};
  const int released = ta::array_releases();
  // Lengths are compared with column 0: column 1 has 2 rows where column 0 has 1.
  EXPECT_EQ(outcome(nuxo_bind_arrow(db_, "t", uneven_schemas, uneven_arrays, names, 2, &err), &err),
            (Outcome{NUXO_EERR, "bind_arrow_tx_vtab_owned: column 1 length 2 != 1"}));
  EXPECT_EQ(ta::array_releases(), released + 2);
  // Chunked columns: chunks of 2 and 3 rows beside one chunk of 4.
  ta::Exported a0(ta::fixed<std::int64_t>("l", {I64(1), I64(2)}));
  ta::Exported a1(ta::fixed<std::int64_t>("l", {I64(3), I64(4), I64(5)}));
  ta::Exported b0(ta::fixed<std::int64_t>("l", {I64(1), I64(2), I64(3), I64(4)}));
  ArrowSchema* a_schemas[] = {&a0.schema, &a1.schema};
  ArrowArray* a_arrays[] = {&a0.array, &a1.array};
  ArrowSchema* b_schemas[] = {&b0.schema};
  ArrowArray* b_arrays[] = {&b0.array};
  // For chunked columns the totals must agree, not the chunk boundaries: 2 + 3 = 5 rows in the
  // first column against 4 in the second.
  const NuxoArrowChunkedColumn uneven_cols[] = {{a_schemas, a_arrays, 2}, {b_schemas, b_arrays, 1}};
  EXPECT_EQ(outcome(nuxo_bind_arrow_chunks(db_, "t", uneven_cols, names, 2, &err), &err),
            (Outcome{NUXO_EERR, "bind_arrow_chunks: column 1 total len 4 != 5"}));
  // Counted from the same starting value: 2 arrays from the flat bind plus a0, a1 and b0 make 5.
  // The arrays of the binding still in place are not among them.
  EXPECT_EQ(ta::array_releases(), released + 5);
  EXPECT_EQ(json_rows("UNWIND BIND('t') AS r RETURN r.u"), "[[1],[2],[3],[4],[5]]") << "the old binding stays";
}

// A value the engine cannot read fails the reading statement with a message
// that names the Arrow input, on the read road and on the write road alike.
TEST_F(BindArrow, ReadFailuresNameTheArrowInput) {
  // The format string "tsu:" is a timestamp in microseconds without a time zone. The bind below
  // accepts it; the type is refused only when a script reads a value.
  ta::Exported ts(ta::fixed<std::int64_t>("tsu:", {I64(1)}));
  ArrowSchema* schemas[] = {&ts.schema};
  ArrowArray* arrays[] = {&ts.array};
  const NuxoTextView names[] = {tv("when")};
  char* err = nullptr;
  ASSERT_EQ(nuxo_bind_arrow(db_, "events", schemas, arrays, names, 1, &err), NUXO_OK) << take_error(err);
  const std::string refused = "error: Arrow input 'events' column 'when': unsupported Arrow type for Nuxo bind: Timestamp";
  EXPECT_EQ(rows("UNWIND BIND('events') AS r RETURN r.when"), refused);
  EXPECT_EQ(rows("UNWIND BIND('events') AS r CREATE (e:E {t: r.when}) RETURN count(e)"), refused);
  // The failed CREATE must leave no node behind.
  EXPECT_EQ(json_rows("MATCH (e:E) RETURN count(e)"), "[[0]]");
}

TEST_F(BindArrow, TransactionBindingEndsWithTheTransaction) {
  ta::Exported v(ta::fixed<std::int64_t>("l", {I64(1), I64(2)}));
  ArrowSchema* schemas[] = {&v.schema};
  ArrowArray* arrays[] = {&v.array};
  const NuxoTextView names[] = {tv("v")};
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  char* err = nullptr;
  ASSERT_EQ(nuxo_tx_bind_arrow(tx, "t", schemas, arrays, names, 1, &err), NUXO_OK) << take_error(err);
  // The binding is visible to statements run inside the transaction that made it.
  ASSERT_EQ(nuxo_tx_run(tx, "UNWIND BIND('t') AS r CREATE (:T {v: r.v})", &err), NUXO_OK) << take_error(err);
  // Taken after the script and before the commit, so the one release counted below is the work of
  // the commit: the array has to stay alive while the transaction can still read it.
  const int released = ta::array_releases();
  ASSERT_EQ(nuxo_tx_commit(tx, &err), NUXO_OK) << take_error(err);
  EXPECT_EQ(ta::array_releases(), released + 1);
  // The rows written from the binding outlast it: 1 + 2 = 3 is read after the commit, while the
  // name 't' is gone.
  EXPECT_EQ(json_rows("MATCH (n:T) RETURN sum(n.v)"), "[[3]]");
  EXPECT_EQ(rows("UNWIND BIND('t') AS r RETURN r.v"), "error: no bound rows named 't'");
}

TEST_F(BindArrow, ExportedTablesBindBackUnchanged) {
  // Each column has one type and at least one null. The values include the smallest 64-bit
  // integer, a letter outside ASCII and a negative fraction, which a careless round trip would
  // change.
  const char* query =
      "UNWIND [[1, 'a', true, 1.5], [null, 'é', false, null], [-9223372036854775808, null, null, -0.25]] AS r "
      "RETURN r[0] AS i, r[1] AS s, r[2] AS b, r[3] AS f";
  // The expected rows come from running the query directly, so the test compares the engine's own
  // output with and without the trip through a file.
  const std::string expected = json_rows(query);
  ASSERT_EQ(bind_ipc(exported(query)), (Outcome{NUXO_OK, ""}));
  EXPECT_EQ(json_rows("UNWIND BIND('t') AS r RETURN r.i AS i, r.s AS s, r.b AS b, r.f AS f"), expected);
  // A table without rows exports one empty batch of LargeUtf8 columns.
  ASSERT_EQ(bind_ipc(exported("UNWIND [] AS x RETURN x AS a, 1 AS b")), (Outcome{NUXO_OK, ""}));
  // Reading gives no rows rather than the "no bound rows" error, so an empty table still counts as
  // bound.
  EXPECT_EQ(json_rows("UNWIND BIND('t') AS r RETURN r.a"), "[]");
}

// Files written by the reference writer (tests/arrow/write_ipc.cjs).
class OracleFiles : public BindArrow {
 protected:
  // Runs once for the whole suite, so node is started a single time and the tests share the files
  // it wrote.
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("nuxo-arrow-bind-" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    const std::string command = "node " + (kSourceRoot / "tests/arrow/write_ipc.cjs").string() + " " +
                                (kSourceRoot / "third_party/arrow-oracle").string() + " " + dir_->string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
  // Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, which
  // the bind refuses, so the test fails there.
  static std::vector<uint8_t> file(const char* name) {
    std::ifstream in(*dir_ / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A pointer, so the directory is set up and removed with the suite instead of with the program's
  // static objects.
  static fs::path* dir_;
};
fs::path* OracleFiles::dir_ = nullptr;

TEST_F(OracleFiles, EveryTypeReadsBack) {
  ASSERT_EQ(bind_ipc(file("types.arrow")), (Outcome{NUXO_OK, ""}));
  struct Case {
    const char* column;
    const char* expected;
  };
  // The middle row is null in every column, so null can be told from an empty string, an empty
  // list and an empty map. -9007199254740993 is -(2^53 + 1), which a double cannot hold, so it
  // would change if integers passed through floating point.
  const Case cases[] = {
      {"i64", "[[1],[null],[-9007199254740993]]"},
      {"f64", "[[1.5],[null],[-0.25]]"},
      {"s", R"([["a"],[null],["é"]])"},
      {"ls", R"([["long"],[null],[""]])"},
      {"b", "[[true],[null],[false]]"},
      {"li", "[[[1,null,3]],[null],[[]]]"},
      {"st", R"([[{"a":"x","b":1}],[null],[{"a":null,"b":2}]])"},
      {"m", R"([[{"j":null,"k":1}],[null],[{}]])"},
  };
  for (const Case& c : cases) {
    const std::string query = std::string("UNWIND BIND('t') AS r RETURN r.") + c.column;
    EXPECT_EQ(json_rows(query.c_str()), c.expected) << c.column;
  }
  // Only the nulls of this column are checked, not its values.
  EXPECT_EQ(rows("UNWIND BIND('t') AS r RETURN r.bin IS NULL"), "false|true|false");
  // A dictionary-encoded column binds; reading a value of it fails.
  ASSERT_EQ(bind_ipc(file("dict.arrow")), (Outcome{NUXO_OK, ""}));
  const std::string read = rows("UNWIND BIND('t') AS r RETURN r.d");
  // A search is enough here, because the message also names the input and the column before this
  // text.
  EXPECT_NE(read.find("unsupported Arrow type for Nuxo bind: Dictionary<Int32, Utf8>"), std::string::npos) << read;
}

TEST_F(OracleFiles, BatchesSchemasAndStreams) {
  ASSERT_EQ(bind_ipc(file("batches.arrow")), (Outcome{NUXO_OK, ""}));
  EXPECT_EQ(json_rows("UNWIND BIND('t') AS r RETURN r.v"), "[[1],[2],[3],[4],[5]]");
  ASSERT_EQ(bind_ipc(file("schema.arrow")), (Outcome{NUXO_OK, ""}));
  // Both columns resolve although there are no rows: the schema alone is enough to bind.
  EXPECT_EQ(json_rows("UNWIND BIND('t') AS r RETURN r.a, r.b"), "[]");
  const Outcome stream = bind_ipc(file("stream.arrow"));
  EXPECT_EQ(stream.status, NUXO_EERR);
  // rfind with position 0 tests for a prefix, which leaves the reader's detailed reason after it
  // open.
  EXPECT_EQ(stream.message.rfind("failed to read Arrow IPC file metadata: ", 0), 0u) << stream.message;
}

}  // namespace
