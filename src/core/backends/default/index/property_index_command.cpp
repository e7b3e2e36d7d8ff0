/*
 * Turns a CREATE INDEX command into a transaction plan that creates partial SQLite indexes and
 * registers each of them as metadata. The property's key id is resolved first, because the index's
 * WHERE clause and some generated names contain it. A name stem is then derived from the given or
 * generated name, and the SQLite names are that stem plus a suffix. An index that is already there
 * is detected before any operation is queued, giving either an empty plan or an error.
 */
#include "core/backends/default/index/property_index_command.h"

#include <array>
#include <span>

#include <fmt/format.h>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/index/index_messages.h"
#include "core/backends/default/runtime/index_meta.h"
#include "core/backends/default/runtime/storage_helpers.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"
#include "core/database/maintenance.h"
#include "ql/analyzer/index_command.h"

namespace nuxo::core {
namespace {

bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the well-formed UTF-8 sequence at `i`, or 0 for an invalid byte.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  // The length is tested before the loop reads ahead, so a sequence cut off at the end of the text
  // counts as invalid. Lead bytes 0x80 to 0xC1 and 0xF5 upwards leave length at 0.
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    // Continuation bytes have the bit form 10xxxxxx.
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

Result<std::int64_t, std::string> resolve_key_id(Database& db, const std::string& property) {
  // ensure_key_ids takes a list, so the single name is passed as an array of one. The view points
  // into `property`, which outlives the call.
  const std::array<std::string_view, 1> names{property};
  auto ids = ensure_key_ids(db.connection(), db.catalog(), std::span<const std::string_view>(names));
  if (!ids) return Err(msg::key_id_unresolved(property, storage_error_to_text(ids.error())));
  auto found = ids->find(property);
  if (found == ids->end()) return Err(msg::key_id_unresolved(property, "no key_dict row"));
  return found->second;
}

std::string create_index_sql(bool if_not_exists, std::string_view name, bool relationship, std::int64_t key_id,
                             std::string_view value_test) {
  return fmt::format("CREATE INDEX{} {}{};", if_not_exists ? " IF NOT EXISTS" : "", sql_quote_ident(name),
                     property_index_definition_sql(relationship, key_id, value_test));
}

// FNV-1a, 64 bits.
std::uint64_t name_hash(std::string_view name) {
  // The result becomes part of index names kept in the database, so other constants or another
  // byte order would no longer lead to the indexes already created.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

Result<bool, std::string> index_exists(const Connection& conn, const std::string& name) {
  auto exists = schema_object_exists(conn, "index", name);
  if (!exists) return Err(storage_error_to_text(exists.error()));
  return *exists;
}

}  // namespace

// Walks the name by character rather than by byte, so "Größe-1" gives "gr__e_1": one underscore
// each for the two non-ASCII letters and the hyphen. Both flags are then true.
SanitizedIndexName sanitize_index_name(std::string_view name) {
  SanitizedIndexName out;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      if (is_ascii_alnum(c) || c == '_') {
        // Folding case sets no flag, so a caller that cares about capitals has to compare the stem
        // with the name, as given_index_stem does.
        out.stem.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      } else {
        out.stem.push_back('_');
        out.replaced_any = true;
      }
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(name, i);
    out.stem.push_back('_');
    out.replaced_any = out.replaced_non_ascii = true;
    // An invalid byte is skipped alone and reading resumes at the next one, so valid text after it
    // is kept and the loop always advances.
    i += length == 0 ? 1 : length;
  }
  return out;
}

std::string given_index_stem(std::string_view name) {
  std::string stem = sanitize_index_name(name).stem;
  // "ix_a" is its own stem, while "IX_a" becomes "ix_a_" and the 16 digits. The hash is taken over
  // the name as given, since the sanitized text is the same for both.
  if (stem != name) stem += fmt::format("_{:016x}", name_hash(name));
  return stem;
}

std::string text_index_name(std::string_view stem) { return std::string(stem) + "_txt_full"; }
std::string numeric_index_name(std::string_view stem) { return std::string(stem) + "_num"; }

std::string property_index_definition_sql(bool relationship, std::int64_t key_id, std::string_view value_test) {
  // With key id 7 and the text test, a node index reads " ON node_property(value, node_id) WHERE
  // key_id = 7 AND typeof(value) = 'text'". The value leads so that it can be searched for, and
  // the owner's id can then be read from the index itself. SQLite uses a partial index only for
  // queries whose conditions imply its WHERE clause, so queries must carry matching tests.
  return fmt::format(" ON {}(value, {}) WHERE key_id = {} AND {}", relationship ? "edge_property" : "node_property",
                     relationship ? "edge_id" : "node_id", key_id, value_test);
}

Result<StatementPlan, std::string> create_property_index_plan(Database& db, const ql::analyzer::CreateIndex& index) {
  if (auto r = ensure_schema_writable(db, "CREATE INDEX"); !r) return Err(std::move(r).error());
  const bool relationship = index.entity == ql::analyzer::IndexTarget::Relationship;
  const bool given = index.name.has_value();
  // A node index on label Person and property name starts from "idx_np_Person_name" and gets the
  // stem "idx_np_person_name". For property "first name" with key id 7 the stem is
  // "idx_np_person_first_name_7".
  const std::string raw =
      given ? *index.name : fmt::format("idx_{}_{}_{}", relationship ? "ep" : "np", index.label, index.property);
  auto key_id = resolve_key_id(db, index.property);
  if (!key_id) return Err(std::move(key_id).error());

  std::string stem;
  if (given) {
    stem = given_index_stem(raw);
  } else {
    // Two labels or keys that differ only in replaced characters would share
    // one SQLite index name; the key id keeps their indexes apart.
    SanitizedIndexName sanitized = sanitize_index_name(raw);
    stem = std::move(sanitized.stem);
    if (sanitized.replaced_any) stem += fmt::format("_{}", *key_id);
  }

  // The text index is made for nodes and relationships alike, so its name alone stands for the
  // whole property index in the existence check.
  const std::string text_name = text_index_name(stem);
  // Refused here, in the user's terms, rather than by SQLite naming its own
  // index; with IF NOT EXISTS a success that changes nothing.
  auto exists = index_exists(db.connection(), text_name);
  if (!exists) return Err(std::move(exists).error());
  if (*exists) {
    // A plan without operations opens no transaction.
    if (index.if_not_exists) return StatementPlan{};
    return Err(msg::property_index_exists(given ? &*index.name : nullptr, relationship, index.label, index.property));
  }
  StatementPlan plan;
  // Takes the write lock at the start, so the indexes and their metadata rows are committed
  // together.
  plan.ops.push_back(Op{Op::BeginImmediate{}});
  // IF NOT EXISTS is repeated in the SQL because the check above ran before this transaction
  // begins, and another connection may create the index in between.
  plan.ops.push_back(
      Op{Op::Exec{create_index_sql(index.if_not_exists, text_name, relationship, *key_id, kTextValueTest)}});
  plan.ops.push_back(Op{Op::Exec{register_index_meta_sql(
      relationship ? INDEX_KIND_EP_TXT_FULL_EQ : INDEX_KIND_NP_TXT_FULL_EQ, *key_id, text_name)}});
  if (relationship) {
    // Node properties share one numeric index of the storage schema.
    const std::string numeric_name = numeric_index_name(stem);
    plan.ops.push_back(
        Op{Op::Exec{create_index_sql(index.if_not_exists, numeric_name, relationship, *key_id, kNumericValueTest)}});
    // The metadata row records the exact SQLite name, so it must use the same string as the CREATE
    // statement before it.
    plan.ops.push_back(Op{Op::Exec{register_index_meta_sql(INDEX_KIND_EP_NUM, *key_id, numeric_name)}});
  }
  // Lets SQLite refresh its planner statistics where it finds that worthwhile.
  plan.ops.push_back(Op{Op::Exec{"PRAGMA optimize;"}});
  plan.ops.push_back(Op{Op::Commit{}});
  return plan;
}

}  // namespace nuxo::core
