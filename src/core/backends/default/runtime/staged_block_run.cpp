#include "core/backends/default/runtime/staged_block_run.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "core/backends/default/catalog/dictionary_ensure.h"
#include "core/backends/default/index/index_procedure_plan.h"
#include "core/backends/default/runtime/exists_semi_apply.h"
#include "core/backends/default/runtime/segment_row_cap.h"
#include "core/backends/default/runtime/yield_select.h"
#include "core/backends/default/staged/binds_table.h"
#include "core/backends/default/staged/bound_row_sources.h"
#include "core/backends/default/staged/stage3.h"
#include "core/backends/default/staged/stage4.h"
#include "core/database/database.h"
#include "core/database/schema_version.h"
#include "core/engine/ir/hybrid_block.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {

namespace {

QueryError staged_block_dict_error(DictEnsureError error) {
  return std::visit(ql::Overloaded{[](StorageError& e) { return query_error_from_storage(e); },
                                   [](QueryError& e) { return std::move(e); }},
                    error);
}

// Every row of the block goes on, as it is and in its order, to the next
// block: its WITH only projects, and nothing after the binding stage
// refills or writes its rows.
bool hands_rows_on(const HybridSegment& segment) {
  if (!segment.projection) return false;
  const StagedProjection& p = *segment.projection;
  const bool projects = p.is_with && !p.has_aggregation && !p.distinct && p.order_by.empty() && !p.skip && !p.limit &&
                        std::none_of(p.items.begin(), p.items.end(), [](const ReturnItem& item) {
                          return std::holds_alternative<ReturnItem::Path>(item.node);
                        });
  return projects && segment.writes.empty() && segment.optional_parts.empty() && segment.path_bindings.empty() &&
         segment.carried_paths.empty() && segment.path_vars.empty() && segment.varlen_segments.empty() &&
         !segment.procedure && segment.bound_sources.empty();
}

}  // namespace

Result<StagedBlockOutcome, QueryError> run_staged_block(Database& db, const QueryBlock& block, BlockScope& scope,
                                                        const std::optional<IncomingBinds>& carried,
                                                        std::uint64_t& counter, std::vector<Op>& ops,
                                                        bool& after_writes, bool wrote_before) {
  // The scope the block was lowered against, kept for a subquery's seed rows.
  std::optional<BlockScope> before;
  if (block.where_) before = scope;
  auto segment = lower_hybrid_block(db.function_registry(), block, scope);
  if (!segment) return Err(std::move(segment).error());
  const bool groups_fixed = !after_writes && !wrote_before;
  after_writes = after_writes || !segment->writes.empty();

  // A row cap holds only while no filter runs after the binding stage.
  const std::optional<std::uint64_t> row_cap = segment_row_cap(*segment);
  auto exists = full_exists_checks_opt(std::move(segment->deferred_filter));
  if (!exists) return Err(std::move(exists).error());
  segment->deferred_filter = std::move(exists->rest);

  // Names a write stores get their dictionary rows now, after the schema
  // guard of the caller and before the stages read their ids.
  auto ids = ensure_plan_dictionary_ids(db.connection(), db.catalog(), *segment);
  if (!ids) return Err(staged_block_dict_error(std::move(ids).error()));

  const EmitterContext emitter{&db.connection(), &db.catalog()};
  Stage3Context context{next_alias_name(counter, kBindsPrefix), carried, row_cap, &*ids, &emitter, {}, {}, groups_fixed};
  context.carry_order = exists->checks.empty() && hands_rows_on(*segment);
  if (segment->procedure) {
    context.procedure_query = [&db](const IndexProcedureSource& source, std::string results_table) {
      return index_procedure_query_op(db, source, std::move(results_table));
    };
  }
  for (const auto& [alias, source] : segment->bound_sources) {
    auto columns = bound_source_columns(db.connection(), source);
    if (!columns) return Err(QueryError::io_error(storage_error_to_text(columns.error())));
    if (*columns) context.bound_columns.insert_or_assign(source, std::move(**columns));
  }
  auto stage3 = run_stage3(context, *segment, counter);
  if (!stage3) return Err(std::move(stage3).error());
  counter = stage3->counter;
  append_ops(ops, std::move(stage3->ops));

  if (!exists->checks.empty()) {
    stage3->key_ordered = false;
    const OuterBinds outer{stage3->binds_table, stage3->schema.columns,
                           block_symbol_summary(*segment, std::move(before).value_or(BlockScope{}))};
    if (auto ok = full_exists_semi_apply(db, counter, outer, exists->checks, ops); !ok) return Err(std::move(ok).error());
  }

  const Stage4Settings settings{&*ids, db.schema_version() >= kGraphShapeSchemaVersion};
  auto stage4 = run_stage4(settings, *stage3, *segment, counter);
  if (!stage4) return Err(std::move(stage4).error());
  counter = stage4->counter;
  append_ops(ops, std::move(stage4->ops));

  // The write stage is done with the ids; the projection takes them over,
  // with the types of the relationships the block deleted.
  const Stage5Context projection_context{std::move(ids->property_keys), std::move(ids->labels),
                                         std::move(stage4->deleted_edge_types), after_writes};
  auto stage5 = run_stage5(*stage3, *segment, projection_context);
  if (!stage5) return Err(std::move(stage5).error());

  StagedBlockOutcome out;
  out.kind = stage5->kind;
  out.projection_ops = std::move(stage5->ops);
  switch (stage5->kind) {
    case Stage5Result::Kind::NoProjection:
      out.next = IncomingBinds{stage3->binds_table, stage3->schema.columns, stage3->key_ordered};
      break;
    case Stage5Result::Kind::Return: break;
    case Stage5Result::Kind::With: out.next = std::move(stage5->next); break;
  }
  return out;
}

}  // namespace nuxo::core
