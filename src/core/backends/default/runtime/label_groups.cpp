/*
 * Finds the label_group row for a set of label ids, or writes it with its members when its
 * signature is not stored yet. label_group_ensure sorts the ids, reads each name from label_type,
 * and builds the signature and the JSON name array in the same pass. It then looks the signature
 * up; only on a miss does it open a savepoint, leave the writes to insert_group and look the id up
 * again. The names are read before the savepoint opens, so an unknown id fails with nothing to
 * undo.
 */
#include "core/backends/default/runtime/label_groups.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/sqlite/connection.h"

namespace nuxo::core {
namespace {

constexpr std::string_view kGroupIdSql = "SELECT id FROM label_group WHERE signature = ?1";

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : text) {
    // Unsigned, since where char is signed a UTF-8 byte such as 0xC3 would be negative, pass the
    // test for being below 0x20 and be escaped as a control character.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xf]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// Steps `stmt` expecting exactly one row; the caller reads its columns.
Status<StorageError> step_one_row(Statement& stmt) {
  auto row = stmt.step();
  if (!row) return Err(std::move(row).error());
  // An empty result becomes an error of its own kind: label_group_ensure takes it as "not stored
  // yet" after a signature lookup, but passes it on for an unknown label id.
  if (!*row) return Err(StorageError{StorageError::NoRows{}});
  return {};
}

Result<std::int64_t, StorageError> group_id_by_signature(const Connection& conn, const std::string& signature) {
  auto stmt = conn.prepare(kGroupIdSql);
  if (!stmt) return Err(std::move(stmt).error());
  if (auto bound = stmt->bind_text(1, signature); !bound) return Err(std::move(bound).error());
  if (auto one = step_one_row(*stmt); !one) return Err(std::move(one).error());
  return stmt->column_int64(0);
}

// The writes between SAVEPOINT and RELEASE, the RELEASE included; the caller
// rolls the savepoint back on error.
Status<StorageError> insert_group(const Connection& conn, const std::vector<std::int64_t>& ids,
                                  const std::string& signature, const std::string& labels_json) {
  auto insert = conn.prepare("INSERT OR IGNORE INTO label_group(signature, labels_json) VALUES (?1, ?2)");
  if (!insert) return Err(std::move(insert).error());
  if (auto b = insert->bind_text(1, signature); !b) return Err(std::move(b).error());
  if (auto b = insert->bind_text(2, labels_json); !b) return Err(std::move(b).error());
  if (auto ran = insert->run(); !ran) return Err(std::move(ran).error());

  // Looked up by signature, not taken from the last insert rowid, which SQLite leaves unchanged
  // when OR IGNORE skips the row.
  auto group_id = group_id_by_signature(conn, signature);
  if (!group_id) return Err(std::move(group_id).error());

  auto member =
      conn.prepare("INSERT OR IGNORE INTO label_group_member(group_id, type_id, ordinal) VALUES (?1, ?2, ?3)");
  if (!member) return Err(std::move(member).error());
  for (std::size_t ordinal = 0; ordinal < ids.size(); ++ordinal) {
    member->reset();
    if (auto b = member->bind_int64(1, *group_id); !b) return Err(std::move(b).error());
    if (auto b = member->bind_int64(2, ids[ordinal]); !b) return Err(std::move(b).error());
    if (auto b = member->bind_int64(3, static_cast<std::int64_t>(ordinal)); !b) return Err(std::move(b).error());
    if (auto ran = member->run(); !ran) return Err(std::move(ran).error());
  }
  return conn.exec("RELEASE label_group_ensure;");
}

}  // namespace

// std::unique drops only adjacent duplicates, so the sort must come first: {7, 3, 7} becomes {3,
// 3, 7}-style neighbours in order and ends as {3, 7}.
std::vector<std::int64_t> sorted_unique_ids(std::span<const std::int64_t> ids) {
  std::vector<std::int64_t> out(ids.begin(), ids.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Result<std::int64_t, StorageError> label_group_ensure(const Connection& conn, std::span<const std::int64_t> label_ids) {
  std::vector<std::int64_t> ids = sorted_unique_ids(label_ids);

  // With label 3 named A and label 7 named B, the ids {7, 3, 7} give the signature 3,7 and the
  // array ["A","B"]. No labels give an empty signature and [], a group without member rows.
  std::string signature;
  std::string labels_json = "[";
  {
    auto name_of = conn.prepare("SELECT type FROM label_type WHERE id = ?1");
    if (!name_of) return Err(std::move(name_of).error());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      name_of->reset();
      if (auto b = name_of->bind_int64(1, ids[i]); !b) return Err(std::move(b).error());
      if (auto one = step_one_row(*name_of); !one) return Err(std::move(one).error());
      if (i > 0) {
        signature.push_back(',');
        labels_json.push_back(',');
      }
      signature += std::to_string(ids[i]);
      append_json_string(labels_json, name_of->column_text(0));
    }
  }
  labels_json.push_back(']');

  // A group is written once with its members and never changed: a stored one
  // is taken as it is, without a write transaction.
  auto stored = group_id_by_signature(conn, signature);
  if (stored) return *stored;
  // Only a missing row leads on to the insert; after another error it is unknown whether the group
  // exists.
  if (!std::holds_alternative<StorageError::NoRows>(stored.error().kind)) return Err(std::move(stored).error());
  if (auto opened = conn.exec("SAVEPOINT label_group_ensure;"); !opened) return Err(std::move(opened).error());
  if (auto written = insert_group(conn, ids, signature, labels_json); !written) {
    (void)conn.exec("ROLLBACK TO label_group_ensure; RELEASE label_group_ensure;");
    return Err(std::move(written).error());
  }
  return group_id_by_signature(conn, signature);
}

}  // namespace nuxo::core
