/*
 * Decides whether a block's literal UNWIND lists can be kept in temp tables, and writes the SQL
 * that fills them. stored_unwind_lists picks one table name per list; push_stored_unwind_lists
 * must get that result with the same analysis, since it looks each alias up with at(), which
 * throws on a missing one.
 */
#include "core/backends/default/staged/stored_unwind_lists.h"

#include <algorithm>

#include "core/backends/default/sql/sql_text.h"

namespace nuxo::core {

std::optional<StoredUnwindLists> stored_unwind_lists(const Stage3Context& context, const Stage3Analysis& analysis) {
  // The op pushed later is built from SQL text alone, so lists whose sources need bound blobs are
  // turned down.
  if (context.incoming || analysis.unwinds.empty() || !analysis.unwind_blobs.empty()) return std::nullopt;
  const bool literal = std::all_of(analysis.unwinds.begin(), analysis.unwinds.end(),
                                   [](const ClassifiedUnwind& u) { return u.kind == UnwindClass::Literal; });
  if (!literal) return std::nullopt;
  StoredUnwindLists lists;
  for (std::size_t i = 0; i < analysis.unwinds.size(); ++i) {
    lists.tables.emplace(analysis.unwinds[i].alias, context.binds_table + "__list_" + std::to_string(i));
  }
  return lists;
}

void push_stored_unwind_lists(const StoredUnwindLists& lists, const Stage3Analysis& analysis, std::vector<Op>& ops) {
  std::string sql;
  for (const ClassifiedUnwind& item : analysis.unwinds) {
    const std::string table = sql_quote_ident(lists.tables.at(item.alias));
    sql += "\nDROP TABLE IF EXISTS " + table + ";\nCREATE TEMP TABLE " + table +
           "(ord INTEGER PRIMARY KEY, value);\nINSERT INTO " + table + "(ord, value)\nSELECT ord, value FROM " +
           item.literal_source + ";\n";
  }
  ops.push_back(Op{Op::Exec{std::move(sql)}});
}

}  // namespace nuxo::core
