#include "core/backends/default/runtime/read_binds_fold.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/stage3.h"

namespace nuxo::core {

namespace {

// The last key of a staged RETURN's ORDER BY when it has no other.
constexpr std::string_view kRowNumberOrder = "\nORDER BY b.__rn ASC\n";

// Functions whose value differs from call to call: a table computing one
// is computed once.
constexpr std::array<std::string_view, 4> kVolatileFunctions{"random", "randomblob", "nuxo_cypher_realtime_millis",
                                                             "nuxo_cypher_temporal_current"};

bool fold_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::size_t fold_word_count(std::string_view text, std::string_view word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool before = at > 0 && fold_word_char(text[at - 1]);
    const bool after = at + word.size() < text.size() && fold_word_char(text[at + word.size()]);
    if (!before && !after) ++count;
  }
  return count;
}

std::size_t fold_occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string_view fold_trim_front(std::string_view text) {
  const std::size_t at = text.find_first_not_of(" \t\r\n");
  return at == std::string_view::npos ? std::string_view() : text.substr(at);
}

// An Exec that only drops and creates a binds table (create_binds_table_sql).
bool creates_binds_table(const Op::Exec& exec) {
  const std::string_view sql = fold_trim_front(exec.sql);
  return exec.fill == nullptr && exec.blobs.empty() && sql.starts_with("DROP TABLE IF EXISTS ") &&
         sql.find("CREATE TEMP TABLE ") != std::string_view::npos && sql.find("INSERT") == std::string_view::npos;
}

struct FoldedFill {
  std::size_t op;  // index of the fill's Exec
  const BindsFill* fill;
  bool materialized;
};

// The text of `select` with `ctes` in front, joined to a WITH it starts with.
std::string with_ctes(const std::string& select, const std::vector<std::string>& ctes) {
  const std::string list = join_sql(ctes, ",\n");
  const std::string_view body = fold_trim_front(select);
  for (std::string_view head : {std::string_view("WITH RECURSIVE"), std::string_view("WITH")}) {
    if (body.starts_with(head) && body.size() > head.size() && !fold_word_char(body[head.size()])) {
      return "\n" + std::string(head) + "\n" + list + ",\n" + std::string(body.substr(head.size() + 1));
    }
  }
  return "\nWITH\n" + list + "\n" + std::string(body);
}

}  // namespace

void fold_read_binds(StatementPlan& plan) {
  std::vector<Op>& ops = plan.ops;
  std::size_t y = ops.size();
  while (y > 0 && ops[y - 1].is<Op::Commit>()) --y;
  if (y == 0 || !ops[y - 1].is<Op::YieldSelect>()) return;
  --y;
  auto& yield = std::get<Op::YieldSelect>(ops[y].kind);

  // From the result back: the nearest fill of a table the last reader reads,
  // while every op between is a folded fill or creates another binds table.
  std::vector<FoldedFill> chain;
  std::string readers = yield.select_sql;  // every text that runs after the next fill
  std::string_view reader = yield.select_sql;
  std::vector<bool> folded(ops.size(), false);
  for (std::size_t i = y; i-- > 0;) {
    if (folded[i]) continue;
    const auto* exec = std::get_if<Op::Exec>(&ops[i].kind);
    if (exec == nullptr) break;
    if (exec->fill == nullptr || !contains_sql_word(reader, exec->fill->table)) {
      if (!creates_binds_table(*exec)) break;
      continue;
    }
    const BindsFill& fill = *exec->fill;
    const auto touches = [&](const std::string& table) {
      for (std::size_t j = i + 1; j < y; ++j) {
        if (folded[j]) continue;
        const auto* between = std::get_if<Op::Exec>(&ops[j].kind);
        if (between == nullptr || !creates_binds_table(*between) || contains_sql_word(between->sql, table)) return true;
      }
      return false;
    };
    if (touches(fill.table) || (!fill.source.empty() && touches(fill.source))) break;
    const bool volatile_values = std::any_of(kVolatileFunctions.begin(), kVolatileFunctions.end(),
                                             [&](std::string_view f) { return contains_sql_word(fill.select_sql, f); });
    chain.push_back(FoldedFill{i, &fill, volatile_values || fold_word_count(readers, fill.table) != 1});
    folded[i] = true;
    // Nothing stores the table now: its creation goes too.
    if (i > 0) {
      const auto* create = std::get_if<Op::Exec>(&ops[i - 1].kind);
      if (create != nullptr && creates_binds_table(*create) && contains_sql_word(create->sql, fill.table)) {
        folded[i - 1] = true;
      }
    }
    readers += fill.select_sql;
    reader = fill.select_sql;
  }
  if (chain.empty()) return;

  // The rows keep the row-number order through every table read first and
  // kept in order, down to a table that orders its own rows or is stored.
  bool ordered = fold_occurrences(yield.select_sql, kRowNumberOrder) == 1;
  for (std::size_t k = 0; ordered && k < chain.size(); ++k) {
    const BindsFill& fill = *chain[k].fill;
    if (chain[k].materialized || fill.order == BindsFill::Order::None) ordered = false;
    if (fill.order == BindsFill::Order::Own) break;
    if (fill.order == BindsFill::Order::Input && k + 1 < chain.size() && chain[k + 1].fill->table != fill.source) {
      ordered = false;
    }
  }

  // OFFSET keeps SQLite from flattening a table into its reader, which would
  // compute a column again at every place the reader uses it.
  std::vector<std::string> ctes;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    ctes.push_back(sql_quote_ident(it->fill->table) + "(" + it->fill->columns + ") AS " +
                   (it->materialized ? "MATERIALIZED " : "") + "(\nSELECT * FROM (\n" + it->fill->select_sql +
                   "\n) LIMIT -1 OFFSET 0\n)");
  }
  std::string select = yield.select_sql;
  if (ordered) select.replace(select.find(kRowNumberOrder), kRowNumberOrder.size(), "\n");
  yield.select_sql = with_ctes(select, ctes);

  std::vector<Op> kept;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (!folded[i]) kept.push_back(std::move(ops[i]));
  }
  ops = std::move(kept);
}

}  // namespace nuxo::core
