/*
 * Maps keyword ids to their spelling and back. The spelling is a plain array lookup by id. The way
 * back uses a hash table that is computed at compile time from the same array, so neither
 * direction needs set-up at run time or allocates memory. Building and searching share word_hash
 * and the same probe step, and changing one without the other would make words impossible to find.
 */
#include "ql/lexer/keyword.h"

#include <algorithm>
#include <array>
#include <utility>

namespace nuxo::ql {
namespace {

// In KeywordId order.
constexpr std::array<std::string_view, kKeywordCount> kWords = {
    "ACCESS", "ACTIVE", "ADD", "ADMIN", "ADMINISTRATOR", "ALIAS", "ALIASES", "ALLSHORTESTPATHS", "ALL",
    "ALTER", "AND", "ANY", "ARRAY", "AS", "ASC", "ASCENDING", "ASSIGN", "AT", "AUTH", "BINDINGS", "BOOL",
    "BOOLEAN", "BOOSTED", "BOTH", "BREAK", "BUILT", "BY", "CALL", "CASCADE", "CASE", "CHANGE", "CIDR",
    "COLLECT", "COMMAND", "COMMANDS", "COMPOSITE", "CONCURRENT", "CONSTRAINT", "CONSTRAINTS", "CONTAINS",
    "COPY", "CONTINUE", "COUNT", "CREATE", "CSV", "CURRENT", "DATA", "DATABASE", "DATABASES", "DATE",
    "DATETIME", "DBMS", "DEALLOCATE", "DEFAULT", "DEFINED", "DELETE", "DENY", "DESC", "DESCENDING",
    "DESTROY", "DETACH", "DIFFERENT", "DISTINCT", "DRIVER", "DROP", "DO", "DRYRUN", "DUMP", "DURATION",
    "EACH", "EDGE", "ENABLE", "ELEMENT", "ELEMENTS", "ELSE", "ENCRYPTED", "END", "ENDS", "EXECUTABLE",
    "EXECUTE", "EXIST", "EXISTENCE", "EXISTS", "ERROR", "FAIL", "FALSE", "FIELDTERMINATOR", "FINISH",
    "FLOAT", "FOR", "FOREACH", "FROM", "FULLTEXT", "FUNCTION", "FUNCTIONS", "GRANT", "GRAPH", "GRAPHS",
    "GROUP", "GROUPS", "HEADERS", "HOME", "ID", "IF", "IMPERSONATE", "IMMUTABLE", "IN", "INDEX", "INDEXES",
    "INF", "INFINITY", "INSERT", "INT", "INTEGER", "IS", "JOIN", "KEY", "LABEL", "LABELS", "LEADING",
    "LIMIT", "LIST", "LOAD", "LOCAL", "LOOKUP", "MANAGEMENT", "MAP", "MANDATORY", "MATCH", "MERGE", "NAME",
    "NAMES", "NAN", "NFC", "NFKC", "NFKD", "NEW", "NODE", "NODETACH", "NODES", "NONE", "NORMALIZE",
    "NORMALIZED", "NOT", "NOTHING", "NOWAIT", "NULL", "OF", "OFFSET", "ON", "ONLY", "OPTIONAL", "OPTIONS",
    "OPTION", "OR", "ORDER", "PASSWORD", "PASSWORDS", "PATH", "PATHS", "PLAINTEXT", "POINT", "POPULATED",
    "PRIMARY", "PRIMARIES", "PRIVILEGE", "PRIVILEGES", "PROCEDURE", "PROCEDURES", "PROPERTIES", "PROPERTY",
    "PROVIDER", "PROVIDERS", "RANGE", "READ", "REALLOCATE", "REDUCE", "RENAME", "REL", "RELATIONSHIP",
    "RELATIONSHIPS", "REMOVE", "REPEATABLE", "REPLACE", "REPORT", "REQUIRE", "REQUIRED", "RESTRICT",
    "RETURN", "REVOKE", "ROLE", "ROLES", "ROW", "ROWS", "SCALAR", "SCAN", "SEC", "SECOND", "SECONDARY",
    "SECONDARIES", "SECONDS", "SEEK", "SERVER", "SERVERS", "SET", "SETTING", "SETTINGS", "SHORTESTPATH",
    "SHORTEST", "SHOW", "SIGNED", "SINGLE", "SKIP", "START", "STARTS", "STATUS", "STOP", "STRING",
    "SUPPORTED", "SUSPEND", "TARGET", "TERMINATE", "TEXT", "THEN", "TIME", "TIMESTAMP", "TIMEZONE", "TO",
    "TOPOLOGY", "TRAILING", "TRANSACTION", "TRANSACTIONS", "TRAVERSE", "TRIM", "TRUE", "TYPE", "TYPED",
    "TYPES", "UNION", "UNIQUE", "UNIQUENESS", "UNWIND", "URL", "USE", "USER", "USERS", "USING", "VALUE",
    "VARCHAR", "VECTOR", "VERTEX", "WAIT", "WHEN", "WHERE", "WITH", "WITHOUT", "WRITE", "XOR", "YIELD",
    "ZONE", "ZONED",
};

// Comes to 16, the length of ALLSHORTESTPATHS. Together with kShortestWord it lets a lookup turn
// away most lengths unhashed.
constexpr std::size_t kLongestWord = [] {
  std::size_t n = 0;
  for (std::string_view w : kWords) n = std::max(n, w.size());
  return n;
}();

// Starts from the longest length, an upper bound for the minimum, and comes to 2 for words such as
// AS and BY.
constexpr std::size_t kShortestWord = [] {
  std::size_t n = kLongestWord;
  for (std::string_view w : kWords) n = std::min(n, w.size());
  return n;
}();

constexpr std::uint32_t word_hash(std::string_view w) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (char c : w) {
    // The cast matters where char is signed: a byte of 0x80 or above would otherwise be
    // sign-extended and change the upper bits of the hash too.
    h ^= static_cast<unsigned char>(c);
    // Unsigned arithmetic wraps modulo 2^32, which the hash relies on.
    h *= 16777619u;
  }
  return h;
}

// Open-addressing table of the words, built at compile time: a slot holds a
// KeywordId or kEmpty; probes go to the next slot until an empty one.
constexpr std::size_t kSlots = 1024;  // a power of two, about four times the word count
// Can't be mistaken for an id, as the ids end at 260.
constexpr std::uint16_t kEmpty = 0xFFFF;

// The 261 words leave 763 of the 1024 slots empty, so every probe sequence ends at an empty slot.
// If a word were listed twice, a lookup would always meet the lower id first.
constexpr std::array<std::uint16_t, kSlots> kTable = [] {
  std::array<std::uint16_t, kSlots> t{};
  t.fill(kEmpty);
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    // The mask stands in for a modulo and works only because kSlots is a power of two. It also
    // wraps the probe: from slot 1023 the next is 1024 & 1023, which is 0.
    std::size_t slot = word_hash(kWords[i]) & (kSlots - 1);
    while (t[slot] != kEmpty) slot = (slot + 1) & (kSlots - 1);
    t[slot] = static_cast<std::uint16_t>(i);
  }
  return t;
}();

}  // namespace

// There is no range check: id must be one of the enumerators, since its value is used directly as
// the index.
std::string_view keyword_text(KeywordId id) { return kWords[static_cast<std::size_t>(id)]; }

std::optional<KeywordId> keyword_from_upper(std::string_view upper) {
  // Also turns away an empty word, as the shortest keyword has two letters.
  if (upper.size() < kShortestWord || upper.size() > kLongestWord) return std::nullopt;
  // Starts at the word's home slot and steps just as the build did. Slots are never cleared, so
  // the first empty one proves that the word is absent.
  for (std::size_t slot = word_hash(upper) & (kSlots - 1); kTable[slot] != kEmpty; slot = (slot + 1) & (kSlots - 1)) {
    // The full comparison is needed because different words can share a home slot or stand in the
    // same run of filled slots.
    if (kWords[kTable[slot]] == upper) return static_cast<KeywordId>(kTable[slot]);
  }
  return std::nullopt;
}

}  // namespace nuxo::ql
