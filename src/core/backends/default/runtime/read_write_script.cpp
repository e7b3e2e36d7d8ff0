#include "core/backends/default/runtime/read_write_script.h"

#include <optional>
#include <variant>
#include <vector>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/runtime/segment_row_cap.h"
#include "core/backends/default/staged/binds_table.h"
#include "core/backends/default/staged/bound_row_sources.h"
#include "core/backends/default/staged/stage3.h"
#include "core/backends/default/staged/stage4.h"
#include "core/backends/default/staged/stage5.h"
#include "core/backends/default/staged/staged_messages.h"
#include "core/backends/default/runtime/yield_select.h"
#include "core/database/database.h"
#include "core/database/schema_version.h"
#include "core/engine/ir/hybrid_block.h"
#include "core/engine/segment.h"
#include "core/engine/top_k_pushdown.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

using ql::analyzer::Clause;

// Runs of clauses that end with a RETURN, and the clauses after the last one.
std::vector<std::vector<Clause>> clause_groups(std::span<const Clause> clauses) {
  std::vector<std::vector<Clause>> groups;
  std::vector<Clause> current;
  for (const Clause& clause : clauses) {
    current.push_back(clause);
    if (std::holds_alternative<ql::analyzer::Return>(clause.node)) {
      groups.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) groups.push_back(std::move(current));
  return groups;
}

QueryError dict_error(DictEnsureError error) {
  return std::visit(ql::Overloaded{[](StorageError& e) { return query_error_from_storage(e); },
                                   [](QueryError& e) { return std::move(e); }},
                    error);
}

}  // namespace

std::uint64_t first_binds_counter(const Connection& conn) {
  auto stmt = conn.prepare(kBindsTablesQuery);
  if (!stmt) return 1;
  std::vector<std::string> names;
  while (true) {
    auto row = stmt->step();
    if (!row) return 1;
    if (!*row) break;
    names.emplace_back(stmt->column_text(0));
  }
  return binds_counter_start(names);
}

Result<StatementPlan, QueryError> run_read_write_script(Database& db, std::span<const Clause> clauses) {
  const std::vector<std::vector<Clause>> groups = clause_groups(clauses);
  if (groups.empty()) return Err(QueryError::invalid_query(std::string(msg::kEmptyReadWriteScript)));

  std::uint64_t counter = first_binds_counter(db.connection());
  const EmitterContext emitter{&db.connection(), &db.catalog()};
  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginDeferred{}});
  for (std::size_t g = 0; g < groups.size(); ++g) {
    auto blocks = split_statement_blocks(groups[g]);
    if (!blocks) return Err(std::move(blocks).error());
    if (blocks->empty()) return Err(QueryError::invalid_query(msg::block_without_driver(g)));

    BlockScope scope;
    std::optional<IncomingBinds> carried;
    for (std::size_t b = 0; b < blocks->size(); ++b) {
      std::optional<QueryBlock> pushed;
      if (b + 1 < blocks->size()) pushed = push_top_k_into_with((*blocks)[b], (*blocks)[b + 1], db.function_registry());
      const QueryBlock& block = pushed ? *pushed : (*blocks)[b];
      auto segment = lower_hybrid_block(db.function_registry(), block, scope);
      if (!segment) return Err(std::move(segment).error());

      // Names a write stores get their dictionary rows now, after the schema
      // guard of the caller and before the stages read their ids.
      auto ids = ensure_plan_dictionary_ids(db.connection(), db.catalog(), *segment);
      if (!ids) return Err(dict_error(std::move(ids).error()));

      Stage3Context context{next_alias_name(counter, kBindsPrefix), carried, segment_row_cap(*segment), &*ids,
                            &emitter, {}};
      for (const auto& [alias, source] : segment->bound_sources) {
        auto columns = bound_source_columns(db.connection(), source);
        if (!columns) return Err(QueryError::io_error(storage_error_to_text(columns.error())));
        if (*columns) context.bound_columns.insert_or_assign(source, std::move(**columns));
      }
      auto stage3 = run_stage3(context, *segment, counter);
      if (!stage3) return Err(std::move(stage3).error());
      counter = stage3->counter;
      append_ops(plan.ops, std::move(stage3->ops));

      const Stage4Settings settings{&*ids, db.schema_version() >= kGraphShapeSchemaVersion};
      auto stage4 = run_stage4(settings, *stage3, *segment, counter);
      if (!stage4) return Err(std::move(stage4).error());
      counter = stage4->counter;
      append_ops(plan.ops, std::move(stage4->ops));

      // The write stage is done with the ids; the projection takes them over.
      const Stage5Context projection_context{std::move(ids->property_keys), std::move(ids->labels), std::nullopt};
      auto stage5 = run_stage5(*stage3, *segment, projection_context);
      if (!stage5) return Err(std::move(stage5).error());
      append_ops(plan.ops, std::move(stage5->ops));
      switch (stage5->kind) {
        case Stage5Result::Kind::NoProjection:
          carried = IncomingBinds{stage3->binds_table, stage3->schema.columns};
          break;
        case Stage5Result::Kind::Return: carried.reset(); break;
        case Stage5Result::Kind::With: carried = std::move(stage5->next); break;
      }
    }
  }
  plan.ops.push_back(Op{Op::Commit{}});
  return plan;
}

}  // namespace nuxo::core
