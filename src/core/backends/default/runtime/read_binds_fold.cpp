#include "core/backends/default/runtime/read_binds_fold.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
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

// `text` with every `word` outside string literals written as `with`.
std::string replace_sql_word(std::string_view text, std::string_view word, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '\'') {
      std::size_t end = at + 1;
      while (end < text.size()) {
        if (text[end] == '\'' && (end + 1 >= text.size() || text[end + 1] != '\'')) break;
        end += text[end] == '\'' ? 2 : 1;
      }
      end = std::min(end + 1, text.size());
      out.append(text.substr(at, end - at));
      at = end;
      continue;
    }
    if (text.substr(at).starts_with(word) && (at == 0 || !fold_word_char(text[at - 1])) &&
        (at + word.size() >= text.size() || !fold_word_char(text[at + word.size()]))) {
      out.append(with);
      at += word.size();
      continue;
    }
    out.push_back(text[at++]);
  }
  return out;
}

// The table a block refilled from itself swaps in at `exec`
// ("DROP TABLE t; ALTER TABLE t__next RENAME TO t;"); none for other ops.
std::optional<std::string> swapped_table(const Op::Exec& exec) {
  if (exec.fill != nullptr || !exec.blobs.empty()) return std::nullopt;
  const std::string_view sql = fold_trim_front(exec.sql);
  constexpr std::string_view kDrop = "DROP TABLE ";
  const std::size_t end = sql.find(";\n");
  if (!sql.starts_with(kDrop) || end == std::string_view::npos) return std::nullopt;
  const std::string quoted(sql.substr(kDrop.size(), end - kDrop.size()));
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  std::string table = quoted.substr(1, quoted.size() - 2);
  const std::string expected = "ALTER TABLE " + sql_quote_ident(table + "__next") + " RENAME TO " + quoted + ";";
  const std::string_view rest = fold_trim_front(sql.substr(end + 1));
  if (sql_quote_ident(table) != quoted || (rest != expected + "\n" && rest != expected)) return std::nullopt;
  return table;
}

// Writes the ops before the swap at `swap` without it: the table the block
// read becomes a table of its own name and the refilled one takes the
// swapped name. Only where every op from the first naming the table is SQL
// of the statement (an Exec), which creates it first, and the op before the
// swap is the described fill of the refilled table. Leaves `ops` as they
// are otherwise.
bool unswap(std::vector<Op>& ops, std::size_t swap, const std::string& table) {
  const std::string next = table + "__next";
  if (swap < 2) return false;
  const auto* fill = std::get_if<Op::Exec>(&ops[swap - 1].kind);
  if (fill == nullptr || fill->fill == nullptr || fill->fill->table != next) return false;
  std::size_t first = swap;
  for (std::size_t i = 0; i < swap && first == swap; ++i) {
    const std::string* sql = nullptr;
    if (const auto* exec = std::get_if<Op::Exec>(&ops[i].kind)) sql = &exec->sql;
    if (sql != nullptr && contains_sql_word(*sql, table)) first = i;
  }
  if (first == swap) return false;
  const auto* create = std::get_if<Op::Exec>(&ops[first].kind);
  if (create == nullptr || !creates_binds_table(*create)) return false;
  std::string earlier = table + "__prev";
  const auto named = [&](const std::string& name) {
    return std::any_of(ops.begin(), ops.end(), [&](const Op& op) {
      const auto* exec = std::get_if<Op::Exec>(&op.kind);
      const auto* yield = std::get_if<Op::YieldSelect>(&op.kind);
      return (exec != nullptr && contains_sql_word(exec->sql, name)) ||
             (yield != nullptr && contains_sql_word(yield->select_sql, name));
    });
  };
  while (named(earlier)) earlier += "_";
  for (std::size_t i = first; i < swap; ++i) {
    if (!ops[i].is<Op::Exec>()) return false;
  }
  const auto rename = [&](const std::string& text) {
    return replace_sql_word(replace_sql_word(text, table, earlier), next, table);
  };
  const auto rename_table = [&](const std::string& name) {
    return name == table ? earlier : name == next ? table : name;
  };
  for (std::size_t i = first; i < swap; ++i) {
    auto& exec = std::get<Op::Exec>(ops[i].kind);
    exec.sql = rename(exec.sql);
    if (exec.fill != nullptr) {
      BindsFill fill = *exec.fill;
      fill.table = rename_table(fill.table);
      fill.select_sql = rename(fill.select_sql);
      fill.source = rename_table(fill.source);
      if (!fill.numbered_sql.empty()) fill.numbered_sql = rename(fill.numbered_sql);
      if (!fill.unnumbered_sql.empty()) fill.unnumbered_sql = rename(fill.unnumbered_sql);
      fill.seed = rename_table(fill.seed);
      exec.fill = std::make_shared<const BindsFill>(std::move(fill));
    }
  }
  return true;
}

struct FoldedFill {
  std::size_t op;  // index of the fill's Exec
  const BindsFill* fill;
  bool materialized;
  // Which SELECT of the fill is folded.
  enum class Select : std::uint8_t { Own, Numbered, Unnumbered } select = Select::Own;
};

// Chooses the SELECT each fill of `chain` (the result's reader first) folds
// as. A table whose one reader numbers its rows by the seed's order columns
// need not be numbered itself: its rows come sorted by those columns, which
// SQLite then sees, and each seed row's rows are sorted alone.
void choose_keyed_selects(std::vector<FoldedFill>& chain) {
  const auto find = [&](const std::string& table) -> const FoldedFill* {
    for (const FoldedFill& f : chain) {
      if (f.fill->table == table) return &f;
    }
    return nullptr;
  };
  // Whether the rows of `table` may come sorted by its order columns.
  const auto sortable = [&](std::string table) {
    for (const FoldedFill* f = find(table); f != nullptr; f = find(f->fill->source)) {
      if (f->materialized || f->fill->order_columns.empty()) return false;
      if (f->fill->order != BindsFill::Order::Input) return !f->fill->unnumbered_sql.empty();
    }
    return false;
  };
  std::vector<std::string> keyed_readers;  // tables read by their order columns alone
  const auto keyed_read = [&](const std::string& table) {
    return std::find(keyed_readers.begin(), keyed_readers.end(), table) != keyed_readers.end();
  };
  for (FoldedFill& f : chain) {
    const BindsFill& fill = *f.fill;
    if (fill.order == BindsFill::Order::Input) {
      if (!fill.order_columns.empty() && keyed_read(fill.table)) keyed_readers.push_back(fill.source);
      continue;
    }
    if (!fill.unnumbered_sql.empty() && !f.materialized && keyed_read(fill.table)) {
      f.select = FoldedFill::Select::Unnumbered;
    } else if (!fill.numbered_sql.empty() && sortable(fill.seed)) {
      f.select = FoldedFill::Select::Numbered;
    } else {
      continue;
    }
    if (!fill.seed.empty()) keyed_readers.push_back(fill.seed);
  }
}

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
      // A block refilled from itself: the ops before write both tables
      // under names of their own, and the swap goes.
      if (const auto swapped = swapped_table(*exec);
          swapped && contains_sql_word(reader, *swapped) && unswap(ops, i, *swapped)) {
        folded[i] = true;
        continue;
      }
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
  const auto drop_folded = [&] {
    std::vector<Op> kept;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      if (!folded[i]) kept.push_back(std::move(ops[i]));
    }
    ops = std::move(kept);
  };
  if (chain.empty()) {
    drop_folded();
    return;
  }
  choose_keyed_selects(chain);

  // The rows keep the row-number order through every table read first and
  // kept in order, down to a table that orders its own rows or is stored.
  bool ordered = fold_occurrences(yield.select_sql, kRowNumberOrder) == 1;
  for (std::size_t k = 0; ordered && k < chain.size(); ++k) {
    const BindsFill& fill = *chain[k].fill;
    if (chain[k].materialized || fill.order == BindsFill::Order::None) ordered = false;
    if (fill.order == BindsFill::Order::Own || fill.order == BindsFill::Order::Key) break;
    if (fill.order == BindsFill::Order::Input && k + 1 < chain.size() && chain[k + 1].fill->table != fill.source) {
      ordered = false;
    }
  }

  // OFFSET keeps SQLite from flattening a table into its reader, which would
  // compute a column again at every place the reader uses it. A table
  // numbered by a key its loops step through in order, and a table that
  // keeps the order of such a one, say so by their ORDER BY, which costs no
  // sort: SQLite then knows the order of their rows in what reads them.
  // Rows sorted by their order columns say so the same way; a table that
  // sorts them itself is no subquery, whose ORDER BY SQLite would not pass
  // on to what reads the table.
  std::vector<std::string> ctes;
  std::vector<std::string> keyed;
  std::vector<std::string> sorted_by_columns;
  const auto listed = [](const std::vector<std::string>& tables, const std::string& table) {
    return std::find(tables.begin(), tables.end(), table) != tables.end();
  };
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const BindsFill& fill = *it->fill;
    const std::string head = sql_quote_ident(fill.table) + "(" + fill.columns + ") AS " +
                             (it->materialized ? "MATERIALIZED " : "") + "(\n";
    if (it->select == FoldedFill::Select::Unnumbered) {
      sorted_by_columns.push_back(fill.table);
      ctes.push_back(head + fill.unnumbered_sql + "LIMIT -1 OFFSET 0\n)");
      continue;
    }
    const bool input = fill.order == BindsFill::Order::Input;
    const bool by_columns = input && !fill.order_columns.empty() && listed(sorted_by_columns, fill.source);
    const bool sorted = fill.order == BindsFill::Order::Key || (input && listed(keyed, fill.source));
    if (by_columns) sorted_by_columns.push_back(fill.table);
    if (sorted) keyed.push_back(fill.table);
    const std::string& select = it->select == FoldedFill::Select::Numbered ? fill.numbered_sql : fill.select_sql;
    ctes.push_back(head + "SELECT * FROM (\n" + select + "\n) " +
                   (by_columns ? "ORDER BY " + fill.order_columns + " " : sorted ? "ORDER BY 1 " : "") +
                   "LIMIT -1 OFFSET 0\n)");
  }
  std::string select = yield.select_sql;
  if (ordered) select.replace(select.find(kRowNumberOrder), kRowNumberOrder.size(), "\n");
  yield.select_sql = with_ctes(select, ctes);
  drop_folded();
}

}  // namespace nuxo::core
