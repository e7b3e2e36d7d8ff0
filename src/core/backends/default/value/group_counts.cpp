/*
 * Sums counts per distinct value in a hash table, writes the groups as one sorted BLOB and reads
 * such a BLOB back as table rows. Each aggregate step turns its value into a key probe, finds or
 * adds the group with that key and adds the count; the final call sorts the groups and encodes
 * them. The table side is a set of SQLite virtual table callbacks: the filter copies the BLOB into
 * the cursor, and each advance decodes one row that the column callback then serves. encode and
 * read_group_row share one byte layout in the machine's own byte order, so a change to either
 * needs the same change in the other.
 */
#include "core/backends/default/value/group_counts.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/value/column_value.h"
#include "core/backends/default/value/conversion_functions.h"

namespace nuxo::core {
namespace {

using types::SqlStorageClass;
using types::SqlValue;
using types::SqlValueRef;
using Blob = std::span<const std::uint8_t>;

// One message for every failure here: a count that is no integer, a sum that overflows, a group
// key that is no BLOB, and bytes that cannot be decoded.
constexpr std::string_view kMalformedGroups = "Internal error - malformed groups";

// The classes a group key falls in, in the order SQLite sorts them. Integer
// and Real keys are both numbers, compared by value; a Real key is never an
// integer in the range of an Integer.
enum class GroupKeyKind : std::uint8_t { Null, Integer, Real, Text, Blob };

// Integer and Real share a rank, so less() goes on to compare them by value instead of putting one
// kind before the other.
int group_key_rank(GroupKeyKind kind) {
  switch (kind) {
    case GroupKeyKind::Null: return 0;
    case GroupKeyKind::Integer:
    case GroupKeyKind::Real: return 1;
    case GroupKeyKind::Text: return 2;
    case GroupKeyKind::Blob: return 3;
  }
  return 0;
}

// One group: the key it is matched by and, apart from it, the first value fed, which is what
// encode writes. The two can differ in class: 1.0 fed first gives kind Integer with key_number 1
// but value_class Real, so after 1.0 with count 2 and 1 with count 3 the group is 1.0 with count
// 5. Byte runs are held as arena offsets.
struct CountedGroup {
  std::uint64_t hash = 0;
  std::int64_t count = 0;
  std::int64_t key_number = 0;  // an Integer key, or a Real key's bits
  std::size_t key_at = 0;       // a Text or Blob key's bytes in the arena
  std::size_t key_size = 0;
  std::int64_t value_number = 0;  // the first value fed: an integer or a real's bits
  std::size_t value_at = 0;       // or its bytes in the arena
  std::size_t value_size = 0;
  GroupKeyKind kind = GroupKeyKind::Null;
  SqlStorageClass value_class = SqlStorageClass::Null;
};

// A key about to be looked up: its bytes are borrowed.
struct GroupKeyProbe {
  GroupKeyKind kind = GroupKeyKind::Null;
  std::int64_t number = 0;
  Blob bytes;
  std::uint64_t hash = 0;
};

// Each step can be undone, so two different inputs never give the same result.
std::uint64_t mix_hash64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The length and kind seed the hash, so an empty text and an empty BLOB start apart, and the zero
// padding of the last word does not make "a" equal to "a" followed by a zero byte. Eleven bytes
// are hashed as one full word and one word of three bytes plus padding.
std::uint64_t hash_key_bytes(Blob bytes, GroupKeyKind kind) {
  std::uint64_t h = mix_hash64(bytes.size() * 0x9e3779b97f4a7c15ULL + static_cast<std::uint64_t>(kind));
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    h = mix_hash64(h ^ word);
  }
  if (at < bytes.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, bytes.size() - at);
    h = mix_hash64(h ^ word);
  }
  return h;
}

Blob text_as_bytes(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// A number's key: a real that is a whole number within the integers' range
// is that integer, so that 1 and 1.0 meet (-0.0 is 0).
GroupKeyProbe number_group_key(double real) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The upper bound is exclusive because 2^63 does not fit an int64, while -2^63 does; the test
  // also keeps the cast below defined. 2.0 becomes Integer 2, while 2.5, 1e19, infinities and NaN
  // stay Real.
  if (real >= -kLimit && real < kLimit && std::trunc(real) == real) {
    return {GroupKeyKind::Integer, static_cast<std::int64_t>(real), {}, 0};
  }
  return {GroupKeyKind::Real, std::bit_cast<std::int64_t>(real), {}, 0};
}

// -1, 0 or 1 as an integer compares with a real that is no integer of its range.
int compare_integer_with_real(std::int64_t integer, double real) {
  constexpr double kLimit = 9223372036854775808.0;
  if (std::isnan(real)) return 1;
  if (real >= kLimit) return -1;
  if (real < -kLimit) return 1;
  // Comparing with the floor avoids rounding a large integer to double. For 2.5 the floor is 2, so
  // 2 sorts below and 3 above; for -2.5 it is -3, so -3 sorts below and -2 above. Equality cannot
  // arise, since number_group_key has already made such a real an Integer.
  const auto floor = static_cast<std::int64_t>(std::floor(real));
  return integer <= floor ? -1 : 1;
}

// Groups live in groups_ in order of arrival, slots_ is an open-addressing index into them, and
// arena_ holds all text and BLOB bytes. Groups are never removed, so probing needs no deletion
// markers.
class CountedGroupTable {
 public:
  // Adds `count` to the group of `value`.
  Status<SqlFunctionError> add(const SqlValueRef& value, std::int64_t count) {
    // Owns the made key's bytes while `key` borrows them, so it must outlive the find_or_add call
    // below.
    std::optional<SqlValue> blob_key;
    GroupKeyProbe key;
    switch (value.storage_class()) {
      case SqlStorageClass::Null: break;
      case SqlStorageClass::Integer: key = {GroupKeyKind::Integer, std::get<std::int64_t>(value), {}, 0}; break;
      case SqlStorageClass::Real: key = number_group_key(std::get<double>(value)); break;
      case SqlStorageClass::Text: key = {GroupKeyKind::Text, 0, text_as_bytes(std::get<std::string_view>(value)), 0}; break;
      case SqlStorageClass::Blob: {
        // The group-key function's answer, which GROUP BY would compare.
        const SqlValueRef arg = value;
        auto made = cypher_group_key(SqlArgs(&arg, 1), 0);
        if (!made) return Err(std::move(made).error());
        blob_key = std::move(*made);
        const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&*blob_key);
        if (bytes == nullptr) return Err(function_error(std::string(kMalformedGroups)));
        key = {GroupKeyKind::Blob, 0, Blob(*bytes), 0};
        break;
      }
    }
    // Mixing the kind into the number makes an Integer and a Real with the same 64 bits hash
    // differently. NULL has kind and number 0, so all NULLs meet in one group.
    key.hash = key.kind == GroupKeyKind::Text || key.kind == GroupKeyKind::Blob
                   ? hash_key_bytes(key.bytes, key.kind)
                   : mix_hash64(static_cast<std::uint64_t>(key.number) ^ (static_cast<std::uint64_t>(key.kind) << 56));
    CountedGroup& group = find_or_add(key, value);
    // A new group starts at count 0, so the first count takes this path too. A sum outside the
    // int64 range fails instead of wrapping.
    if (__builtin_add_overflow(group.count, count, &group.count)) {
      return Err(function_error(std::string(kMalformedGroups)));
    }
    return {};
  }

  // The groups in key order: per group the first value fed (its storage
  // class, then 8 bytes of number or a size and its bytes) and the count.
  std::vector<std::uint8_t> encode() const {
    // Sorts indices, which leaves the groups in place and moves four bytes per swap side instead
    // of a whole group.
    std::vector<std::uint32_t> order(groups_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return less(groups_[a], groups_[b]); });
    std::vector<std::uint8_t> out;
    // An upper bound: a row takes at most 17 bytes besides its value's bytes, and those are all in
    // the arena.
    out.reserve(groups_.size() * 18 + arena_.size());
    const auto put = [&](const void* bytes, std::size_t size) {
      const auto* p = static_cast<const std::uint8_t*>(bytes);
      out.insert(out.end(), p, p + size);
    };
    for (const std::uint32_t i : order) {
      const CountedGroup& g = groups_[i];
      out.push_back(static_cast<std::uint8_t>(g.value_class));
      if (g.value_class == SqlStorageClass::Integer || g.value_class == SqlStorageClass::Real) {
        // The raw 64 bits serve both classes; the class byte written before them tells the reader
        // whether they are an integer or a real.
        put(&g.value_number, 8);
      } else if (g.value_class == SqlStorageClass::Text || g.value_class == SqlStorageClass::Blob) {
        const std::uint64_t size = g.value_size;
        put(&size, 8);
        put(arena_.data() + g.value_at, g.value_size);
      }
      put(&g.count, 8);
    }
    return out;
  }

 private:
  Blob key_bytes(const CountedGroup& g) const { return {arena_.data() + g.key_at, g.key_size}; }

  bool same(const CountedGroup& g, const GroupKeyProbe& key) const {
    // The hash comparison is only a quick way out; equal hashes still need equal keys, so a
    // collision cannot merge two groups.
    if (g.hash != key.hash || g.kind != key.kind) return false;
    if (key.kind != GroupKeyKind::Text && key.kind != GroupKeyKind::Blob) return g.key_number == key.number;
    const Blob bytes = key_bytes(g);
    return std::ranges::equal(bytes, key.bytes);
  }

  // As SQLite orders the keys: NULL, numbers by value, texts, BLOBs, each
  // run of bytes by memcmp and then by length.
  bool less(const CountedGroup& a, const CountedGroup& b) const {
    const int ra = group_key_rank(a.kind);
    const int rb = group_key_rank(b.kind);
    if (ra != rb) return ra < rb;
    switch (a.kind) {
      case GroupKeyKind::Null: return false;
      case GroupKeyKind::Integer:
        if (b.kind == GroupKeyKind::Integer) return a.key_number < b.key_number;
        // Integer and Real keys are never equal, so the mixed comparisons here and in the Real
        // case give the same order whichever side comes first.
        return compare_integer_with_real(a.key_number, std::bit_cast<double>(b.key_number)) < 0;
      case GroupKeyKind::Real:
        if (b.kind == GroupKeyKind::Real) return std::bit_cast<double>(a.key_number) < std::bit_cast<double>(b.key_number);
        return compare_integer_with_real(b.key_number, std::bit_cast<double>(a.key_number)) > 0;
      case GroupKeyKind::Text:
      case GroupKeyKind::Blob: {
        const Blob x = key_bytes(a);
        const Blob y = key_bytes(b);
        const std::size_t common = std::min(x.size(), y.size());
        // The zero-length case skips memcmp, because an empty run may have a null data pointer.
        const int c = common == 0 ? 0 : std::memcmp(x.data(), y.data(), common);
        return c != 0 ? c < 0 : x.size() < y.size();
      }
    }
    return false;
  }

  // Appends bytes and returns their offset rather than a pointer, because later growth can move
  // the arena.
  std::size_t keep(Blob bytes) {
    const std::size_t at = arena_.size();
    arena_.insert(arena_.end(), bytes.begin(), bytes.end());
    return at;
  }

  // Returns the key's group, adding it with count 0 when it is new. The reference holds only until
  // the next insertion, which may move groups_.
  CountedGroup& find_or_add(const GroupKeyProbe& key, const SqlValueRef& value) {
    // Keeps at most half the slots in use, so the probe loop below always meets an empty slot.
    // With 64 slots, 32 groups fit and the next call grows the table first.
    if ((groups_.size() + 1) * 2 > slots_.size()) grow();
    // Works as a modulus because the slot count is a power of two.
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = key.hash & mask;
    while (slots_[at] != 0) {
      CountedGroup& g = groups_[slots_[at] - 1];
      if (same(g, key)) return g;
      at = (at + 1) & mask;
    }
    CountedGroup g;
    g.hash = key.hash;
    g.kind = key.kind;
    g.key_number = key.number;
    if (key.kind == GroupKeyKind::Text || key.kind == GroupKeyKind::Blob) {
      g.key_at = keep(key.bytes);
      g.key_size = key.bytes.size();
    }
    g.value_class = value.storage_class();
    switch (g.value_class) {
      case SqlStorageClass::Null: break;
      case SqlStorageClass::Integer: g.value_number = std::get<std::int64_t>(value); break;
      case SqlStorageClass::Real: g.value_number = std::bit_cast<std::int64_t>(std::get<double>(value)); break;
      // Text is its own key, so the bytes are stored once. A BLOB is grouped by its derived key,
      // so its original bytes are stored as well.
      case SqlStorageClass::Text:  // the key's own bytes
        g.value_at = g.key_at;
        g.value_size = g.key_size;
        break;
      case SqlStorageClass::Blob: {
        const Blob bytes = std::get<Blob>(value);
        g.value_at = keep(bytes);
        g.value_size = bytes.size();
        break;
      }
    }
    groups_.push_back(g);
    // Stored after the push, so the new size is already the group's index plus one.
    slots_[at] = static_cast<std::uint32_t>(groups_.size());
    return groups_.back();
  }

  // Starts at 64 slots and doubles from there. Every group is placed again by its stored hash,
  // without key comparisons since the groups are already distinct.
  void grow() {
    std::vector<std::uint32_t> slots(std::max<std::size_t>(64, slots_.size() * 2), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t i = 0; i < groups_.size(); ++i) {
      std::size_t at = groups_[i].hash & mask;
      while (slots[at] != 0) at = (at + 1) & mask;
      slots[at] = i + 1;
    }
    slots_ = std::move(slots);
  }

  std::vector<CountedGroup> groups_;
  std::vector<std::uint32_t> slots_;  // a group's index + 1; 0 is empty
  std::vector<std::uint8_t> arena_;
};

// Needs two arguments. The count is checked before the value is added, so a NULL or real count
// creates no group.
Status<SqlFunctionError> group_counts_step(CountedGroupTable& table, SqlArgs args, int) {
  const auto* count = std::get_if<std::int64_t>(&args[1]);
  if (count == nullptr) return Err(function_error(std::string(kMalformedGroups)));
  return table.add(args[0], *count);
}

FunctionResult group_counts_finish(CountedGroupTable* table, int) {
  // No step ran, so the result is SQL NULL, which group_rows_filter reads as no rows.
  if (table == nullptr) return SqlValue();
  return SqlValue(table->encode());
}

// nuxo_cypher_groups: one row per group of the BLOB, decoded as it is read.

enum GroupRowsColumn : int { kGroupValue = 0, kGroupCount = 1, kGroupBlob = 2 };

// `base` must stay the first member: SQLite holds a pointer to it, and group_rows_cursor casts
// that pointer back to the whole cursor.
struct GroupRowsCursor {
  sqlite3_vtab_cursor base{};
  std::vector<std::uint8_t> bytes;
  std::size_t next_at = 0;  // where the row after the current one starts
  std::int64_t row = 0;
  bool at_end = true;
  // The current row.
  SqlStorageClass value_class = SqlStorageClass::Null;
  std::int64_t number = 0;
  std::size_t value_at = 0;
  std::size_t value_size = 0;
  std::int64_t count = 0;
};

GroupRowsCursor& group_rows_cursor(sqlite3_vtab_cursor* base) { return *reinterpret_cast<GroupRowsCursor*>(base); }

int fail_malformed_groups(sqlite3_vtab_cursor* base) {
  // SQLite expects this message in memory from its own allocator; an earlier one is freed first so
  // that it does not leak.
  sqlite3_free(base->pVtab->zErrMsg);
  base->pVtab->zErrMsg = sqlite3_mprintf("%.*s", static_cast<int>(kMalformedGroups.size()), kMalformedGroups.data());
  return SQLITE_ERROR;
}

// Reads the row at next_at; false when the bytes are malformed.
bool read_group_row(GroupRowsCursor& c) {
  std::size_t at = c.next_at;
  const std::size_t end = c.bytes.size();
  if (at == end) {
    c.at_end = true;
    return true;
  }
  const auto take = [&](void* out, std::size_t size) {
    // `at` never passes `end`, so this subtraction cannot wrap, whereas adding a size read from
    // the bytes could.
    if (end - at < size) return false;
    std::memcpy(out, c.bytes.data() + at, size);
    at += size;
    return true;
  };
  std::uint8_t cls = 0;
  if (!take(&cls, 1) || cls > static_cast<std::uint8_t>(SqlStorageClass::Blob)) return false;
  c.value_class = static_cast<SqlStorageClass>(cls);
  if (c.value_class == SqlStorageClass::Integer || c.value_class == SqlStorageClass::Real) {
    if (!take(&c.number, 8)) return false;
  } else if (c.value_class == SqlStorageClass::Text || c.value_class == SqlStorageClass::Blob) {
    std::uint64_t size = 0;
    // The size is checked against what is left before it is used. A two-byte text row takes 1 + 8
    // + 2 + 8 = 19 bytes, a NULL row 1 + 8 = 9.
    if (!take(&size, 8) || end - at < size) return false;
    c.value_at = at;
    c.value_size = static_cast<std::size_t>(size);
    at += c.value_size;
  }
  if (!take(&c.count, 8)) return false;
  // Moves on only once the whole row has been read.
  c.next_at = at;
  c.at_end = false;
  return true;
}

// The hidden column is what lets SQL pass the BLOB as a call argument; it does not show up in
// SELECT *.
int group_rows_connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
  const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(value, count, groups HIDDEN)");
  if (rc != SQLITE_OK) return rc;
  auto* table = new (std::nothrow) sqlite3_vtab{};
  if (table == nullptr) return SQLITE_NOMEM;
  *out = table;
  // Allowed only while xConnect runs; it lets views and triggers use the table.
  sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
  return SQLITE_OK;
}

int group_rows_disconnect(sqlite3_vtab* table) {
  delete table;
  return SQLITE_OK;
}

// The groups must come as an equality on the hidden column.
int group_rows_best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  info->idxNum = 0;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& constraint = info->aConstraint[i];
    if (constraint.iColumn != kGroupBlob) continue;
    // SQLITE_CONSTRAINT tells the planner that this plan cannot work, for instance when the BLOB
    // comes from a table not yet read in this join order, so it tries another.
    if (!constraint.usable || constraint.op != SQLITE_INDEX_CONSTRAINT_EQ) return SQLITE_CONSTRAINT;
    info->aConstraintUsage[i].argvIndex = 1;
    // Asks SQLite not to test the equality again. group_rows_column gives NULL for this column, so
    // a second test would drop every row.
    info->aConstraintUsage[i].omit = 1;
    info->idxNum = 1;
  }
  // The huge cost steers the planner away from a plan without the argument, which yields no rows.
  info->estimatedCost = info->idxNum == 1 ? 1.0 : 1e12;
  info->estimatedRows = 1000;
  return SQLITE_OK;
}

int group_rows_open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* cursor = new (std::nothrow) GroupRowsCursor{};
  if (cursor == nullptr) return SQLITE_NOMEM;
  *out = &cursor->base;
  return SQLITE_OK;
}

int group_rows_close(sqlite3_vtab_cursor* base) {
  delete &group_rows_cursor(base);
  return SQLITE_OK;
}

// Can run many times on one cursor, as on the inner side of a join, so all position state is reset
// first. It also reads the first row, since SQLite asks xEof right after it.
int group_rows_filter(sqlite3_vtab_cursor* base, int index, const char*, int argc, sqlite3_value** argv) {
  GroupRowsCursor& c = group_rows_cursor(base);
  c.bytes.clear();
  c.next_at = 0;
  c.row = 0;
  c.at_end = true;
  // A missing or NULL argument gives an empty table; another class that is no BLOB is an error.
  if (index != 1 || argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) return SQLITE_OK;
  if (sqlite3_value_type(argv[0]) != SQLITE_BLOB) return fail_malformed_groups(base);
  try {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_value_blob(argv[0]));
    // Copied because the argument is only valid during this call, while rows are decoded later. An
    // exception must not pass into SQLite's C code, hence the catch.
    c.bytes.assign(data, data + sqlite3_value_bytes(argv[0]));
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  return read_group_row(c) ? SQLITE_OK : fail_malformed_groups(base);
}

int group_rows_next(sqlite3_vtab_cursor* base) {
  GroupRowsCursor& c = group_rows_cursor(base);
  ++c.row;
  return read_group_row(c) ? SQLITE_OK : fail_malformed_groups(base);
}

int group_rows_eof(sqlite3_vtab_cursor* base) { return group_rows_cursor(base).at_end ? 1 : 0; }

int group_rows_column(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int col) {
  const GroupRowsCursor& c = group_rows_cursor(base);
  if (col == kGroupCount) {
    sqlite3_result_int64(ctx, c.count);
    return SQLITE_OK;
  }
  if (col != kGroupValue) {
    sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
  // Not null even for an empty value, since a current row means the buffer has bytes; a null
  // pointer would turn an empty text into NULL. The size fits an int because the whole BLOB's
  // length came from SQLite as one.
  const auto* bytes = c.bytes.data() + c.value_at;
  const int size = static_cast<int>(c.value_size);
  switch (c.value_class) {
    case SqlStorageClass::Null: sqlite3_result_null(ctx); break;
    case SqlStorageClass::Integer: sqlite3_result_int64(ctx, c.number); break;
    case SqlStorageClass::Real: sqlite3_result_double(ctx, std::bit_cast<double>(c.number)); break;
    case SqlStorageClass::Text:
      sqlite3_result_text(ctx, reinterpret_cast<const char*>(bytes), size, SQLITE_TRANSIENT);
      break;
    case SqlStorageClass::Blob: sqlite3_result_blob(ctx, bytes, size, SQLITE_TRANSIENT); break;
  }
  return SQLITE_OK;
}

// Row numbers start at 0 and restart with each filter call.
int group_rows_rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
  *out = group_rows_cursor(base).row;
  return SQLITE_OK;
}

// Callbacks left null are features the table lacks; without xUpdate it is read-only.
sqlite3_module make_group_rows_module() {
  sqlite3_module m{};
  m.xConnect = group_rows_connect;  // no xCreate: a table-valued function only
  m.xBestIndex = group_rows_best_index;
  m.xDisconnect = group_rows_disconnect;
  m.xOpen = group_rows_open;
  m.xClose = group_rows_close;
  m.xFilter = group_rows_filter;
  m.xNext = group_rows_next;
  m.xEof = group_rows_eof;
  m.xColumn = group_rows_column;
  m.xRowid = group_rows_rowid;
  return m;
}

// SQLite keeps a pointer to the module while it is registered, so it needs static lifetime.
const sqlite3_module kGroupRowsModule = make_group_rows_module();

}  // namespace

// The header's extern declaration gives this constant external linkage, which constexpr alone
// would not.
constexpr AggregateBody kGroupCountsAggregate = typed_aggregate<CountedGroupTable, group_counts_step, group_counts_finish>();

Status<std::string> register_group_rows_table(sqlite3* db) {
  if (sqlite3_create_module_v2(db, kGroupRowsTable, &kGroupRowsModule, nullptr, nullptr) != SQLITE_OK) {
    return Err(std::string(sqlite3_errmsg(db)));
  }
  return {};
}

}  // namespace nuxo::core
