/*
 * Turns one vector or full-text index procedure call and its RETURN into a plan of four ops: begin
 * a deferred transaction, run the index query in a callback, select from the results table,
 * commit. The callback and the SELECT are linked only by the name of that table, so the callback
 * has to come first. Planning checks the call's arguments, translates the RETURN into a select
 * list, and works out how many hits to ask for. An empty optional means the clauses do not fit,
 * which is not an error. The filtered vector plan first matches the MATCH and WITH clauses against
 * one fixed shape, then computes the permitted nodes inside its callback. A staged block takes
 * just the callback op and names its own table.
 */
#include "core/backends/default/index/index_procedure_plan.h"

#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/index/fulltext_query.h"
#include "core/backends/default/index/index_messages.h"
#include "core/backends/default/index/vector_filter_targets.h"
#include "core/backends/default/index/vector_index_host.h"
#include "core/backends/default/index/vector_query.h"
#include "core/backends/default/index/vector_trace.h"
#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/runtime_tags.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_literals.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/database/database.h"
#include "core/engine/ir/block_operations.h"
#include "core/engine/ir/index_procedure_source.h"
#include "core/errors.h"
#include "ql/analyzer/clause.h"
#include "ql/analyzer/expression.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

// In each plan the same constant goes to the query op, which fills the table, and to result_sql,
// which reads it. Changing it in one place only would leave the SELECT without its rows.
constexpr std::string_view kVectorResults = "__nuxo_vector_results";
constexpr std::string_view kFulltextResults = "__nuxo_fts_results";

// Planning errors travel as plain strings here, so the message is made an invalid-query error and
// rendered to text at once.
std::string procedure_refusal(std::string message) { return query_error_to_text(QueryError::invalid_query(std::move(message))); }

Result<std::uint64_t, std::string> nonneg(const qa::ExprE& arg, std::string_view name, std::string_view procedure) {
  auto value = expect_nonneg_int_literal(arg, name, procedure);
  if (!value) return Err(procedure_refusal(std::move(value).error()));
  // The cast relies on expect_nonneg_int_literal having refused negative values; a negative number
  // would otherwise become a huge unsigned count.
  return static_cast<std::uint64_t>(*value);
}

// The comparison subtracts from the maximum instead of adding first, so the test itself cannot
// overflow. With a = max - 1 and b = 5, a is above max - 5 and the result is max. A wrapped sum
// would ask for 3 hits instead.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The kinds run parallel to the columns of the select list: 1 for a node, 2 for a relationship, 0
// for any other value. An absent limit means no LIMIT was given, which is different from a limit
// of 0.
struct Projection {
  std::string select_list;
  std::vector<std::uint8_t> column_kinds;
  std::uint64_t skip = 0;
  std::optional<std::uint64_t> limit;
};

// The variable an item names, and its output name; none for other items.
struct ProcedureItem {
  // Points into the analysed statement and owns nothing, so it must not outlive that tree.
  const qa::ExprE* expr;
  std::string name;
};

// `y AS n` gives the expression y with the name n, and a bare `y` is named after itself. `y.title`
// without an alias gets an empty name, which projection replaces for a property and declines for
// id().
ProcedureItem procedure_item(const qa::ExprE& item) {
  if (const auto* alias = std::get_if<qa::AliasE>(&item.node)) return ProcedureItem{&*alias->expr, alias->name};
  const auto* var = std::get_if<qa::VarE>(&item.node);
  return ProcedureItem{&item, var != nullptr ? var->name : std::string()};
}

// The key of `var.key`, none for other expressions.
std::optional<std::string> ipp_entity_property(const qa::ExprE& expr, const std::string& var) {
  const auto* general = std::get_if<qa::GeneralOpE>(&expr.node);
  const auto* access = general != nullptr ? std::get_if<qa::PropertyAccess>(&general->op) : nullptr;
  if (access == nullptr) return std::nullopt;
  // The object must be the variable itself. In `y.a.b` the object of the outer access is another
  // access, so nothing is returned.
  const auto* object = std::get_if<qa::VarE>(&access->object->node);
  if (object == nullptr || object->name != var) return std::nullopt;
  // The key is a name, or a string literal.
  if (const auto* name = std::get_if<qa::VarE>(&access->key->node)) return name->name;
  const auto* key = std::get_if<qa::ValueE>(&access->key->node);
  const auto* text = key != nullptr ? std::get_if<qa::StringV>(&key->value) : nullptr;
  if (text == nullptr) return std::nullopt;
  return text->value;
}

bool ipp_is_var(const qa::ExprE& expr, std::string_view name) {
  const auto* var = std::get_if<qa::VarE>(&expr.node);
  return var != nullptr && var->name == name;
}

// An error declines the fast plan; only SKIP and LIMIT errors fail it.
// `filtered`: the RETURN of a filtered vector search, which leaves out the
// entity itself and may order by the score, descending.
Result<std::optional<Projection>, std::string> projection(const qa::Return* ret, bool nodes,
                                                          const std::string& node_var, const std::string& score_var,
                                                          std::string_view procedure, bool filtered = false) {
  // The tagged object, as every entity column of a read result holds it.
  const std::string entity =
      nodes ? runtime_tagged_blob_sql(NODE_JSON_BLOB_TAG, node_json_object_sql("r.node_id"))
            : runtime_tagged_blob_sql(RELATIONSHIP_JSON_BLOB_TAG, edge_json_by_id_sql("r.node_id"));
  const std::uint8_t entity_kind = nodes ? 1 : 2;
  Projection p;
  // Without a RETURN the yielded entity and score become the two columns, named after their
  // variables. Skip stays 0 and limit stays absent, so the call's own arguments decide the number
  // of rows.
  if (ret == nullptr) {
    p.select_list = fmt::format("{} AS {}, r.score AS {}", entity, sql_quote_ident(node_var), sql_quote_ident(score_var));
    p.column_kinds = {entity_kind, 0};
    return std::optional<Projection>{std::move(p)};
  }
  // result_sql writes a plain SELECT that removes no duplicates, so a DISTINCT cannot be honoured
  // here.
  if (ret->distinct || ret->exprs.empty()) return std::optional<Projection>{};
  if (!ret->order_by.empty()) {
    // result_sql has one fixed order, by score descending. A requested order is therefore accepted
    // only in a filtered search and only when it asks for exactly that.
    if (!filtered || ret->order_by.size() != 1 || ret->order_by[0].order != qa::SortOrder::Desc)
      return std::optional<Projection>{};
    // The score itself, or the name of the score column.
    bool by_score = ipp_is_var(ret->order_by[0].expr, score_var);
    // An alias of the score counts too: in `RETURN s AS score ORDER BY score DESC` the item's
    // expression is s and its name matches the sort key.
    for (const qa::ExprE& item : ret->exprs) {
      const ProcedureItem it = procedure_item(item);
      if (ipp_is_var(*it.expr, score_var) && ipp_is_var(ret->order_by[0].expr, it.name)) by_score = true;
    }
    if (!by_score) return std::optional<Projection>{};
  }
  std::vector<std::string> columns;
  for (const qa::ExprE& item : ret->exprs) {
    const ProcedureItem it = procedure_item(item);
    const auto* var = std::get_if<qa::VarE>(&it.expr->node);
    const auto* call = std::get_if<qa::FunctionE>(&it.expr->node);
    if (var != nullptr && var->name == node_var) {
      if (filtered) return std::optional<Projection>{};
      columns.push_back(fmt::format("{} AS {}", entity, sql_quote_ident(it.name)));
      p.column_kinds.push_back(entity_kind);
    } else if (var != nullptr && var->name == score_var) {
      columns.push_back(fmt::format("r.score AS {}", sql_quote_ident(it.name)));
      p.column_kinds.push_back(0);
    } else if (auto key = ipp_entity_property(*it.expr, node_var)) {
      // A property of the yielded entity, read by the hit's id.
      const std::string key_id = key_id_subselect_sql(*key);
      // An unaliased property takes its source form as the column name: variable y and key title
      // give "y.title".
      const std::string name = it.name.empty() ? node_var + "." + *key : it.name;
      columns.push_back(fmt::format("{} AS {}",
                                    nodes ? node_prop_value_sql("r.node_id", key_id)
                                          : edge_prop_value_sql("r.node_id", key_id),
                                    sql_quote_ident(name)));
      p.column_kinds.push_back(0);
    } else if (call != nullptr && !it.name.empty() && call->args.size() == 1 && !call->distinct &&
               (call->name == "id" || call->name == "ID" || call->name == "Id") &&
               std::get_if<qa::VarE>(&call->args[0].node) != nullptr &&
               std::get<qa::VarE>(call->args[0].node).name == node_var) {
      // id() of the yielded entity is the hit's id itself.
      columns.push_back(fmt::format("r.node_id AS {}", sql_quote_ident(it.name)));
      p.column_kinds.push_back(0);
    } else {
      // One item that cannot be translated gives up the whole RETURN. This happens before SKIP and
      // LIMIT are read, so an error in those is reported only for a RETURN whose items all fit.
      return std::optional<Projection>{};
    }
  }
  p.select_list = fmt::format("{}", fmt::join(columns, ", "));
  if (ret->skip) {
    auto skip = nonneg(ret->skip->expr, "SKIP", procedure);
    if (!skip) return Err(std::move(skip).error());
    p.skip = *skip;
  }
  if (ret->limit) {
    auto limit = nonneg(ret->limit->expr, "LIMIT", procedure);
    if (!limit) return Err(std::move(limit).error());
    p.limit = *limit;
  }
  return std::optional<Projection>{std::move(p)};
}

std::string result_sql(const Projection& p, std::string_view table) {
  std::string sql = fmt::format("SELECT {}\n           FROM {} AS r\n          ORDER BY r.score DESC", p.select_list,
                                sql_quote_ident(table));
  if (p.limit) {
    sql += fmt::format(" LIMIT {}", *p.limit);
    if (p.skip != 0) sql += fmt::format(" OFFSET {}", p.skip);
  } else if (p.skip != 0) {
    // SQLite accepts OFFSET only after a LIMIT, and a negative LIMIT means no bound. A skip of 5
    // without a limit thus becomes "LIMIT -1 OFFSET 5".
    sql += fmt::format(" LIMIT -1 OFFSET {}", p.skip);
  }
  return sql + ";";
}

std::string_view vector_procedure_name(bool nodes) {
  return nodes ? "db.index.vector.queryNodes" : "db.index.vector.queryRelationships";
}

std::string_view fulltext_procedure_name(bool nodes) {
  return nodes ? "db.index.fulltext.queryNodes" : "db.index.fulltext.queryRelationships";
}

// REQUIRES: the database has a vector sidecar root.
Op vector_query_op(Database& db, std::string index_name, types::PropertyValue query, std::uint64_t hits,
                   std::string results_table, bool nodes) {
  // The callback runs after planning has returned, so it captures its own root, host, name, query
  // value and table name rather than references to the locals here. The root is dereferenced while
  // the op is built, which is why callers test it beforehand.
  return Op{Op::Callback{[root = *db.vector_root(), host = vector_index_host(db), name = std::move(index_name),
                          value = std::move(query), hits, table = std::move(results_table),
                          kind = nodes ? EntityKind::Node : EntityKind::Relationship](
                             const Connection& conn) -> Status<StorageError> {
    if (auto r = query_vector_index(conn, root, host->embedders, name, value, hits, table, kind); !r)
      return Err(StorageError::sqlite(1, 1, std::move(r).error()));
    return {};
  }}};
}

// REQUIRES: the database has a full-text sidecar root.
Op fulltext_query_op(Database& db, std::string index_name, std::string query, std::uint64_t hits,
                     std::string results_table, bool nodes) {
  return Op{Op::Callback{[root = *db.fulltext_root(), name = std::move(index_name), text = std::move(query), hits,
                          table = std::move(results_table), kind = nodes ? EntityKind::Node : EntityKind::Relationship](
                             const Connection& conn) -> Status<StorageError> {
    if (auto r = query_fulltext_index(conn, root, name, text, hits, table, kind); !r)
      return Err(msg::index_failure(std::move(r).error()));
    return {};
  }}};
}

// Bare text without the invalid-query wrapping: the full-text plan returns it as it is, while
// index_procedure_query_op puts it into a QueryError.
std::string fulltext_sidecar_required(std::string_view procedure) {
  return fmt::format("{} requires a file-backed database with a {} sidecar", procedure, msg::kFulltextEngine);
}

std::string vector_sidecar_required(std::string_view procedure) {
  return fmt::format("{} requires a file-backed database with a usearch sidecar", procedure);
}

}  // namespace

// Yields the query op alone; the transaction and the SELECT over `results_table` are the caller's
// part. The source's limit or k is passed on unchanged as the hit count, with no widening for a
// SKIP. Each branch tests its sidecar root first because the op builders dereference it.
Result<Op, QueryError> index_procedure_query_op(Database& db, const IndexProcedureSource& source,
                                                std::string results_table) {
  if (const auto* text = std::get_if<FulltextProcedureSource>(&source)) {
    if (!db.fulltext_root()) {
      return Err(QueryError::invalid_query(fulltext_sidecar_required(fulltext_procedure_name(!text->relationships))));
    }
    return fulltext_query_op(db, text->index_name, text->query, text->limit, std::move(results_table),
                             !text->relationships);
  }
  // Whatever is not a full-text source is taken to be a vector source; std::get throws if the
  // variant holds something else.
  const auto& vector = std::get<VectorProcedureSource>(source);
  if (!db.vector_root()) {
    return Err(QueryError::invalid_query(vector_sidecar_required(vector_procedure_name(!vector.relationships))));
  }
  return vector_query_op(db, vector.index_name, vector.query, vector.k, std::move(results_table),
                         !vector.relationships);
}

Result<types::PropertyValue, std::string> procedure_query_argument(const qa::ExprE& query, std::string_view procedure) {
  auto value = vector_procedure_query_value(query, procedure);
  if (!value) return Err(query_error_to_text(value.error()));
  return std::move(*value);
}

// The arguments of a vector query call, checked in the order the procedure
// takes them.
struct VectorCallArguments {
  std::string index_name;
  std::uint64_t k = 0;
  types::PropertyValue query;
};

Result<VectorCallArguments, std::string> vector_call_arguments(const Database& db, const qa::VectorQueryNodes& call,
                                                               std::string_view procedure) {
  auto index_name = expect_string_literal_arg(call.index_name, "vector index name", procedure);
  if (!index_name) return Err(query_error_to_text(index_name.error()));
  auto k = nonneg(call.k, "numberOfNearestNeighbours", procedure);
  if (!k) return Err(std::move(k).error());
  auto query = procedure_query_argument(call.query, procedure);
  if (!query) return Err(std::move(query).error());
  // Tested last, so a malformed call on an in-memory database reports its argument error first.
  // Once this function succeeds the root is present, as the ops built from its result require.
  if (!db.vector_root()) return Err(vector_sidecar_required(procedure));
  return VectorCallArguments{std::move(*index_name), *k, std::move(*query)};
}

// A LIMIT takes the place of k, and SKIP is added because skipped rows have to be fetched too.
// With k = 10, `SKIP 2 LIMIT 5` asks for 7 hits, and `SKIP 2` alone asks for 12, of which the
// SELECT drops 2. `LIMIT 0` still asks for one hit, which the SELECT then leaves out.
Result<std::optional<StatementPlan>, std::string> vector_procedure_plan(Database& db, const qa::VectorQueryNodes& call,
                                                                        const qa::Return* ret) {
  const bool nodes = call.target == qa::IndexTarget::Node;
  const std::string_view procedure = vector_procedure_name(nodes);
  auto args = vector_call_arguments(db, call, procedure);
  if (!args) return Err(std::move(args).error());
  // The arguments have been checked by now, so a bad argument fails the statement even when its
  // RETURN would not fit this plan.
  auto p = projection(ret, nodes, call.node_var, call.score_var, procedure);
  if (!p) return Err(std::move(p).error());
  if (!*p) return std::optional<StatementPlan>{};
  // k = 0 asks for no neighbours at all.
  const std::uint64_t hits =
      args->k == 0 ? 0 : std::max<std::uint64_t>(saturating_add((*p)->limit.value_or(args->k), (*p)->skip), 1);

  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginDeferred{}});
  plan.ops.push_back(vector_query_op(db, std::move(args->index_name), std::move(args->query), hits,
                                     std::string(kVectorResults), nodes));
  // Braced initialisers are evaluated left to right, so result_sql has read the projection before
  // its column kinds are moved out.
  plan.ops.push_back(Op{Op::YieldSelect{result_sql(**p, kVectorResults), std::move((*p)->column_kinds)}});
  plan.ops.push_back(Op{Op::Commit{}});
  return std::optional<StatementPlan>{std::move(plan)};
}

Result<std::optional<StatementPlan>, std::string> fulltext_procedure_plan(Database& db,
                                                                          const qa::FulltextQueryNodes& call,
                                                                          const qa::Return* ret) {
  const bool nodes = call.target == qa::IndexTarget::Node;
  const std::string_view procedure = fulltext_procedure_name(nodes);
  auto index_name = expect_string_literal_arg(call.index_name, "fulltext index name", procedure);
  if (!index_name) return Err(query_error_to_text(index_name.error()));
  auto text = expect_string_literal_arg(call.query, "fulltext query", procedure);
  if (!text) return Err(query_error_to_text(text.error()));
  std::optional<std::uint64_t> options_limit;
  if (call.limit) {
    auto limit = nonneg(*call.limit, "options.limit", procedure);
    if (!limit) return Err(std::move(limit).error());
    options_limit = *limit;
  }
  if (!db.fulltext_root()) return Err(fulltext_sidecar_required(procedure));
  auto p = projection(ret, nodes, call.node_var, call.score_var, procedure);
  if (!p) return Err(std::move(p).error());
  if (!*p) return std::optional<StatementPlan>{};
  // The hit count is SKIP plus LIMIT if there is a LIMIT, else options.limit, else 1000. Unlike in
  // the vector plan, a SKIP without LIMIT adds nothing: `SKIP 5` alone fetches up to 1000 hits and
  // returns at most 995.
  std::uint64_t hits = (*p)->limit ? saturating_add((*p)->skip, *(*p)->limit) : options_limit.value_or(1000);
  // options.limit also caps the RETURN's own demand. With `SKIP 5 LIMIT 10` and options.limit 12,
  // the 15 wanted hits become 12, and at most 7 rows are left after the offset.
  if (options_limit) hits = std::min(hits, *options_limit);

  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginDeferred{}});
  plan.ops.push_back(
      fulltext_query_op(db, std::move(*index_name), std::move(*text), hits, std::string(kFulltextResults), nodes));
  plan.ops.push_back(Op{Op::YieldSelect{result_sql(**p, kFulltextResults), std::move((*p)->column_kinds)}});
  plan.ops.push_back(Op{Op::Commit{}});
  return std::optional<StatementPlan>{std::move(plan)};
}


namespace {

// What the shape test of a filtered vector search reads off the clauses.
struct FilteredVectorShape {
  std::string rel_type;
  std::string label;
  std::string target_var;
  std::string key;
  std::vector<std::string> values;
  // Set for the count(DISTINCT ...) form, where it is the N of `c = N`; absent for the WITH
  // DISTINCT form.
  std::optional<std::int64_t> exact_count;
};

// A list of string literals, as a list expression or a literal list.
std::optional<std::vector<std::string>> ipp_string_list(const qa::ExprE& expr) {
  if (const auto* value = std::get_if<qa::ValueE>(&expr.node)) {
    if (const auto* list = std::get_if<qa::StringListV>(&value->value)) return list->values;
    return std::nullopt;
  }
  const auto* list = std::get_if<qa::ListE>(&expr.node);
  if (list == nullptr) return std::nullopt;
  std::vector<std::string> out;
  for (const qa::ExprE& item : list->items) {
    const auto* v = std::get_if<qa::ValueE>(&item.node);
    const auto* text = v != nullptr ? std::get_if<qa::StringV>(&v->value) : nullptr;
    // A single item that is not a string literal rejects the whole list, whereas an empty list
    // expression gives an empty vector and still counts as a list.
    if (text == nullptr) return std::nullopt;
    out.push_back(text->value);
  }
  return out;
}

const qa::ExprE& ipp_unaliased(const qa::ExprE& item) {
  const auto* alias = std::get_if<qa::AliasE>(&item.node);
  return alias != nullptr ? *alias->expr : item;
}

std::optional<std::int64_t> ipp_nonneg_int(const qa::ExprE& expr) {
  const auto* value = std::get_if<qa::ValueE>(&expr.node);
  const auto* n = value != nullptr ? std::get_if<qa::IntV>(&value->value) : nullptr;
  if (n == nullptr || n->value < 0) return std::nullopt;
  return n->value;
}

// (y)-[:T]->(m:L) WHERE m.p IN [...], then WITH DISTINCT y, s or
// WITH y, s, count(DISTINCT m.p) AS c WHERE c = N.
std::optional<FilteredVectorShape> filtered_vector_shape(const qa::VectorQueryNodes& call, const qa::Match& match,
                                                         const qa::With& with) {
  // Three elements are one hop: node, relationship, node. A path variable, a second pattern or a
  // missing WHERE does not fit.
  if (!match.where_ || match.pattern.size() != 1 || match.pattern[0].var || match.pattern[0].pattern.size() != 3)
    return std::nullopt;
  const auto& elements = match.pattern[0].pattern;
  const auto* a = std::get_if<qa::NodePattern>(&elements[0].node);
  const auto* r = std::get_if<qa::RelationPattern>(&elements[1].node);
  const auto* b = std::get_if<qa::NodePattern>(&elements[2].node);
  if (a == nullptr || r == nullptr || b == nullptr) return std::nullopt;
  // The start must be the yielded node with nothing further asked of it. VectorFilterTargets
  // carries only a type, a label, a key, values and a count, so a label or property condition here
  // would be lost. The relationship and the target node are held to the same rule below.
  if (a->var != call.node_var || !a->labels.empty() || !a->properties.empty()) return std::nullopt;
  if (r->range || r->var || r->direction != qa::RelDirection::RightD || r->type_.size() != 1 ||
      !r->properties.empty())
    return std::nullopt;
  if (!b->var || b->labels.size() != 1 || !b->properties.empty()) return std::nullopt;
  FilteredVectorShape shape{r->type_[0], b->labels[0], *b->var, {}, {}, std::nullopt};

  const auto* in = std::get_if<qa::BooleanOpE>(&match.where_->expr.node);
  // The IN test has to be the entire WHERE: combined with another condition, the top operator is
  // no longer In and the shape is given up.
  if (in == nullptr || in->op != qa::BooleanOp::In || in->operands.size() != 2) return std::nullopt;
  auto key = ipp_entity_property(in->operands[0], shape.target_var);
  auto values = ipp_string_list(in->operands[1]);
  if (!key || !values) return std::nullopt;
  shape.key = std::move(*key);
  shape.values = std::move(*values);

  // Sorting or cutting at the WITH would take effect before the RETURN, and this plan has no step
  // for that.
  if (!with.order_by.empty() || with.skip || with.limit) return std::nullopt;
  const bool yields_first = with.exprs.size() >= 2 && ipp_is_var(ipp_unaliased(with.exprs[0]), call.node_var) &&
                            ipp_is_var(ipp_unaliased(with.exprs[1]), call.score_var);
  if (!yields_first) return std::nullopt;
  if (with.distinct) {
    // In this form one matching target is enough for a node, so no count is recorded.
    if (with.where_ || with.exprs.size() != 2) return std::nullopt;
    return shape;
  }
  if (!with.where_ || with.exprs.size() != 3) return std::nullopt;
  const auto* alias = std::get_if<qa::AliasE>(&with.exprs[2].node);
  const auto* count = alias != nullptr ? std::get_if<qa::FunctionE>(&alias->expr->node) : nullptr;
  if (count == nullptr || !count->distinct || count->args.size() != 1) return std::nullopt;
  std::string lowered = count->name;
  // Lowers ASCII letters only, independent of the locale, so COUNT and Count are recognised as
  // well.
  for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Comparing the optional with the key covers two cases at once: an argument that is no property
  // of the target variable, and a property other than the one in the IN test.
  if (lowered != "count" || ipp_entity_property(count->args[0], shape.target_var) != shape.key) return std::nullopt;
  const auto* eq = std::get_if<qa::ComparisonOpE>(&with.where_->expr.node);
  if (eq == nullptr || eq->op != qa::ComparisonOp::Equals || eq->operands.size() != 2) return std::nullopt;
  // Both ways of writing the equation are tried, `c = 2` and `2 = c`. If the other side is not a
  // non-negative integer literal, the count stays absent and the shape is declined below.
  for (int side = 0; side < 2; ++side) {
    if (ipp_is_var(eq->operands[side], alias->name)) shape.exact_count = ipp_nonneg_int(eq->operands[1 - side]);
  }
  if (!shape.exact_count) return std::nullopt;
  return shape;
}

}  // namespace

Result<std::optional<StatementPlan>, std::string> filtered_vector_procedure_plan(
    Database& db, const qa::VectorQueryNodes& call, const qa::Match& match, const qa::With& with,
    const qa::Return& ret) {
  // The shape is tested before the arguments, so a call with other clauses is handed back without
  // an error even if its arguments are bad.
  auto shape = filtered_vector_shape(call, match, with);
  if (!shape) return std::optional<StatementPlan>{};
  constexpr std::string_view procedure = "db.index.vector.queryNodes";
  auto args = vector_call_arguments(db, call, procedure);
  if (!args) return Err(std::move(args).error());
  auto p = projection(&ret, true, call.node_var, call.score_var, procedure, /*filtered=*/true);
  // Here a SKIP or LIMIT that does not fit gives the shape up as well.
  if (!p || !*p) return std::optional<StatementPlan>{};
  // Two counts are kept apart: `nearest` is passed to the index query itself, `hits` goes into the
  // filter. With k = 50 and `SKIP 5 LIMIT 10`, nearest is 50 and hits is 15; without a LIMIT,
  // nearest stands in for it. Both are at least 1.
  const std::uint64_t nearest = std::max<std::uint64_t>(args->k, 1);
  const std::uint64_t hits = std::max<std::uint64_t>(saturating_add((*p)->limit.value_or(nearest), (*p)->skip), 1);
  VectorFilterTargets targets{shape->rel_type, shape->label, shape->key, std::move(shape->values),
                              shape->exact_count};

  StatementPlan plan;
  plan.ops.push_back(Op{Op::BeginDeferred{}});
  plan.ops.push_back(Op{Op::Callback{[root = *db.vector_root(), host = vector_index_host(db), name = std::move(args->index_name),
                                      value = std::move(args->query), nearest, hits, targets = std::move(targets)](
                                         const Connection& conn) -> Status<StorageError> {
    const bool trace = vector_trace_enabled();
    const auto started = VectorTraceClock::now();
    // The permitted nodes are read when the op runs, inside the plan's transaction, and not at
    // planning time, so a plan holds no node set of its own.
    auto allowed = allowed_vector_sources(conn, targets);
    if (!allowed) return Err(msg::index_failure(std::move(allowed).error()));
    const double allowed_ms = vector_trace_ms(started);
    // Holds a pointer to the set in `allowed`, which therefore has to stay alive and unmoved until
    // the query returns.
    const VectorHitFilter filter{&*allowed, hits};
    VectorQueryTiming timing;
    auto queried = query_vector_index(conn, root, host->embedders, name, value, nearest, kVectorResults,
                                      EntityKind::Node, &filter, &timing);
    // Written for a successful query only. Its total is the sum of the open, search and table
    // phases and leaves out the time spent on the permitted nodes.
    if (trace && queried) {
      write_vector_trace(fmt::format(
          "filtered-query index={} index_size={} allowed={} procedure_limit={} output_limit={} matched={} "
          "open_ms={:.3f} search_ms={:.3f} temp_ms={:.3f} total_ms={:.3f}",
          name, timing.index_size, allowed->size(), nearest, hits, timing.matched, timing.open_ms, timing.search_ms,
          timing.table_ms, timing.open_ms + timing.search_ms + timing.table_ms));
    }
    // This line is also written for a failed query, provided it got as far as the sidecar. Its
    // total is measured from `started`, so it includes building the permitted set.
    if (trace && (queried || timing.reached_sidecar)) {
      write_vector_trace(fmt::format(
          "filtered-node-set index={} targets={} allowed={} embed_ms={:.3f} allowed_ms={:.3f} query_ms={:.3f} "
          "total_ms={:.3f}",
          name, targets.values.size(), allowed->size(), timing.embed_ms, allowed_ms, timing.query_ms,
          vector_trace_ms(started)));
    }
    if (!queried) return Err(msg::index_failure(std::move(queried).error()));
    return {};
  }}});
  // SKIP and LIMIT are applied here to the rows of the table: with 15 hits stored, `LIMIT 10
  // OFFSET 5` returns the sixth to the fifteenth by score.
  plan.ops.push_back(Op{Op::YieldSelect{result_sql(**p, kVectorResults), std::move((*p)->column_kinds)}});
  plan.ops.push_back(Op{Op::Commit{}});
  return std::optional<StatementPlan>{std::move(plan)};
}

}  // namespace nuxo::core
