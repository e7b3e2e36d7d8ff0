/*
 * Turns the property keys, labels and relationship types that a query or bulk write mentions into
 * database ids, inserting rows for those that have to exist. dictcache_ensure is the common path:
 * it refreshes the catalog, inserts what is still missing under a savepoint, refreshes again and
 * reads the ids from the cache. For a query segment, NameWalk first gathers the names as created
 * or merely referenced, and that split, together with whether the segment writes, decides which
 * are inserted. Referenced names left without a row resolve to -1. The plan, single-write and
 * endpoint functions then add label groups, which need the label ids, and text equality index
 * data.
 */
#include "core/backends/default/catalog/dictionary_ensure.h"

#include <set>
#include <unordered_set>

#include "core/backends/default/catalog/catalog_messages.h"
#include "core/backends/default/catalog/dictionary_ids.h"
#include "core/backends/default/catalog/name_collector.h"
#include "core/backends/default/runtime/index_meta.h"
#include "core/engine/ir/expr_children.h"
#include "core/engine/ir/hybrid_segment.h"
#include "core/sqlite/connection.h"
#include "ql/support/stack_guard.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace {

// OR IGNORE makes SQLite skip a row that breaks a uniqueness constraint, so one such name does not
// fail the whole batch.
std::string_view insert_prefix(Dict dict) {
  switch (dict) {
    case Dict::Keys: return "INSERT OR IGNORE INTO key_dict(name) VALUES ";
    case Dict::EdgeTypes: return "INSERT OR IGNORE INTO edge_type(type) VALUES ";
    case Dict::Labels: return "INSERT OR IGNORE INTO label_type(type) VALUES ";
  }
  // Reached only for a value outside the enumerators, since the switch covers all three
  // dictionaries.
  return {};
}

// Appends one placeholder group per row: 3 rows give (?),(?),(?). The reserve counts four
// characters per row, three for the group and one for a comma, so 3 rows reserve 12 and use 11.
// Zero rows would leave VALUES without a list, which SQLite rejects; insert_missing calls this
// only while names are left.
std::string insert_sql(Dict dict, std::size_t rows) {
  std::string sql(insert_prefix(dict));
  sql.reserve(sql.size() + rows * 4);
  for (std::size_t i = 0; i < rows; ++i) {
    if (i > 0) sql.push_back(',');
    sql += "(?)";
  }
  return sql;
}

// Placeholders and bound values match in number because both counts come from names. The first
// failing step, be it prepare, bind or run, ends the chunk with its error.
Status<StorageError> insert_chunk(const Connection& conn, Dict dict, std::span<const std::string_view> names) {
  auto stmt = conn.prepare(insert_sql(dict, names.size()));
  if (!stmt) return Err(std::move(stmt).error());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // SQLite numbers parameters from 1, so names[0] goes to parameter 1.
    if (auto b = stmt->bind_text(static_cast<int>(i + 1), names[i]); !b) return Err(std::move(b).error());
  }
  return stmt->run();
}

// Runs inside the savepoint "dictcache_ensure" and releases it. A failed
// RELEASE (a commit refused in autocommit mode) would leave the savepoint
// open, so the caller rolls back on any error here.
Status<StorageError> insert_missing(const Connection& conn, Dict dict, std::span<const std::string_view> missing) {
  // Keeps each statement to at most kDictInsertChunk names, as SQLite limits the parameters of one
  // statement. With a chunk of n and 2n + 1 names the loop runs three inserts, the last with a
  // single row, which is why the SQL is built anew for each chunk.
  while (!missing.empty()) {
    std::size_t n = std::min(missing.size(), kDictInsertChunk);
    if (auto inserted = insert_chunk(conn, dict, missing.first(n)); !inserted) return inserted;
    missing = missing.subspan(n);
  }
  return conn.exec("RELEASE dictcache_ensure;");
}

// Collects key id -> index name for one kind of index. Should a key id occur twice, the row read
// later replaces the earlier one. An empty map means there is no such index and is not an error.
Result<std::map<std::int64_t, std::string>, QueryError> load_text_eq_indexes(const Connection& conn) {
  // Shared by prepare and step, so both failures reach the caller as the same internal error
  // around SQLite's text.
  auto fail = [](const StorageError& e) { return internal_error(msg_index_meta_load_failed(storage_error_to_text(e))); };
  auto stmt = conn.prepare(
      "SELECT key_id, index_name FROM nuxo_index_meta WHERE kind = 'np_txt_full_eq' ORDER BY key_id");
  if (!stmt) return Err(fail(stmt.error()));
  std::map<std::int64_t, std::string> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(fail(row.error()));
    if (!*row) break;
    // The text is copied because SQLite keeps a column's text valid only until the next step.
    out.insert_or_assign(stmt->column_int64(0), std::string(stmt->column_text(1)));
  }
  return out;
}

// The views borrow the strings, so names must outlive the returned vector and stay unchanged
// meanwhile. Both callers use the result within the same expression that makes it.
std::vector<std::string_view> views_of(const std::vector<std::string>& names) {
  return std::vector<std::string_view>(names.begin(), names.end());
}

// Records every dictionary name that a segment mentions.
class NameWalk {
 public:
  // One collector per dictionary. The walk tells it whether a name is to be created or is merely
  // referenced; the database is not touched until the walk is over.
  NameCollector keys;
  NameCollector labels;
  NameCollector types;

  // Both forms: the UNWIND sources are resolved, the rest is by name.
  template <class V>
  void expr(const IRExpr<V>& e) {
    using E = IRExpr<V>;
    // The recursion is as deep as the expression is nested, so each level goes through the stack
    // guard.
    ql::guarded_recursion([&] {
      if (const auto* g = std::get_if<typename E::Graph>(&e.node)) {
        graph(g->ref);
      } else if (const auto* d = std::get_if<typename E::DynamicPropertyAccess>(&e.node)) {
        keys.record_referenced_name(d->key);
      } else if (const auto* p = std::get_if<typename E::PatternCount>(&e.node)) {
        pattern(p->pattern);
      }
      // Runs for every node kind, so names below an operator need no case of their own here. For
      // a.x + b.y the sum records nothing itself, and its two children record x and y.
      for_each_child(e, [this](const E& child) { expr(child); });
    });
  }

  template <class V>
  void filter(const IRFilter<V>& f) {
    using F = IRFilter<V>;
    // Conditions lead on to operands, patterns and nested conditions. An ExistsSubquery body is
    // not entered, so a name that occurs only there stays out of these collectors.
    ql::guarded_recursion([&] {
      std::visit(ql::Overloaded{
                     [this](const typename F::Pred& p) {
                       operand(p.predicate.lhs);
                       if (p.predicate.rhs) operand(*p.predicate.rhs);
                     },
                     [this](const typename F::ExistsPattern& x) { pattern(x.pattern); },
                     [](const typename F::ExistsSubquery&) {},
                     [this](const typename F::And& a) {
                       for (const F& child : a.children) filter(child);
                     },
                     [this](const typename F::Or& o) {
                       for (const F& child : o.children) filter(child);
                     },
                     [this](const typename F::Not& n) { filter(*n.child); },
                 },
                 f.node);
    });
  }

  // Records the names found in the patterns and conditions. The part's key_names, extra_key_names
  // and the keys of keyed relationships are left to add_required_keys, because those are inserted
  // even for a read.
  void match_part(const IRMatchPartT& part) {
    for (const IRNodePatternT& n : part.nodes) {
      for (const std::string& label : n.labels) labels.record_referenced_name(label);
      filter_opt(n.predicate);
    }
    for (const IRRelPatternT& r : part.rels) {
      for (const std::string& type : r.types) types.record_referenced_name(type);
      filter_opt(r.predicate);
    }
    for (const IRKeyedRelPatternT& r : part.keyed_rels) {
      for (const std::string& type : r.types) types.record_referenced_name(type);
      filter_opt(r.predicate);
    }
    filter_opt(part.where);
  }

  // A read part (the MATCH's or an OPTIONAL MATCH part's): labels and types
  // are read, never created.
  void read_part(const std::vector<NodeSlot>& nodes, const std::vector<EdgeSlot>& edges,
                 const std::vector<VarLenSlot>& varlens) {
    for (const NodeSlot& n : nodes) {
      for (const std::string& label : n.labels) labels.record_referenced_name(label);
      if (n.filter) filter(*n.filter);
    }
    for (const EdgeSlot& e : edges) {
      for (const std::string& type : e.types) types.record_referenced_name(type);
      if (e.filter) filter(*e.filter);
    }
    for (const VarLenSlot& v : varlens) {
      for (const std::string& type : v.types) types.record_referenced_name(type);
      if (v.filter) filter(*v.filter);
    }
  }

  // The part's WHERE is kept apart from the filters attached to its slots, so both have to be
  // walked.
  void optional_part(const OptionalPart& part) {
    read_part(part.shape.nodes, part.shape.edges, part.shape.varlens);
    if (part.where) filter(*part.where);
  }

  void projection(const StagedProjection& proj) {
    for (const ReturnItem& item : proj.items) return_item(item);
    // The condition on a projection is either a plain expression or a filter tree, and each form
    // has its own walker.
    std::visit(ql::Overloaded{
                   [](const ProjectionFilter::None&) {},
                   [this](const ProjectionFilter::Scalar& s) { expr(s.expr); },
                   [this](const ProjectionFilter::Filter& f) { filter(f.filter); },
               },
               proj.where_filter.node);
    // SKIP and LIMIT are expressions too and may mention names, so they are walked like the
    // returned items.
    if (proj.skip) expr(*proj.skip);
    if (proj.limit) expr(*proj.limit);
  }

  // Names that a write stores are recorded as created, which later gives them a row if they lack
  // one. Expressions inside the write are walked as well, and a key that they only read counts as
  // referenced.
  void write(const IRWriteItemT& item) {
    std::visit(ql::Overloaded{
                   [this](const CreateWrite& c) {
                     for (const CreatedNode& n : c.nodes) {
                       for (const std::string& label : n.labels) labels.record_created_name(label);
                       created_properties(n.props, n.dyn_props);
                     }
                     for (const CreatedRel& r : c.rels) {
                       types.record_created_name(r.rel_type);
                       created_properties(r.props, r.dyn_props);
                     }
                   },
                   [this](const IRMergeItemT& m) {
                     if (m.rel_type) types.record_created_name(*m.rel_type);
                     for (const IRNodeSpecT& n : m.nodes) node_spec(n);
                     created_properties(m.literal_properties, m.computed_properties);
                     // Whether ON CREATE or ON MATCH applies is known only when the statement
                     // runs, so the names of both are recorded.
                     for (const IRSetItemT& s : m.on_create) set_item(s);
                     for (const IRSetItemT& s : m.on_match) set_item(s);
                   },
                   [this](const IRSetItemT& s) { set_item(s); },
                   [this](const MergeNodeWrite& m) {
                     for (const std::string& label : m.labels) labels.record_created_name(label);
                     merge_keys_and_items(m);
                   },
                   [this](const MergeEdgeWrite& m) {
                     types.record_created_name(m.type);
                     merge_keys_and_items(m);
                   },
                   [this](const DeleteWrite& d) {
                     // A delete creates no names; only a target given as an expression can mention
                     // some.
                     for (const DeleteTarget& t : d.targets) {
                       if (const auto* e = std::get_if<DeleteTarget::Expr>(&t.target)) expr(e->expr);
                     }
                   },
               },
               item);
  }

 private:
  void filter_opt(const std::optional<IRFilterT>& f) {
    if (f) filter(*f);
  }

  // Only alternatives that carry a literal key or label record anything; Labels, Keys and
  // Properties ask for whatever an entity has. There is no catch-all handler, so a new alternative
  // in GraphRef stops the build here until someone decides whether it holds a name.
  template <class V>
  void graph(const GraphRef<V>& ref) {
    using G = GraphRef<V>;
    std::visit(ql::Overloaded{
                   [](const typename G::NodeId&) {},
                   [](const typename G::EdgeId&) {},
                   [](const typename G::StartNodeId&) {},
                   [](const typename G::EndNodeId&) {},
                   [this](const typename G::StartNodeProp& p) { keys.record_referenced_name(p.key); },
                   [this](const typename G::EndNodeProp& p) { keys.record_referenced_name(p.key); },
                   [](const typename G::EdgeType&) {},
                   [this](const typename G::Prop& p) { keys.record_referenced_name(p.key); },
                   [](const typename G::Labels&) {},
                   [this](const typename G::HasLabel& h) { labels.record_referenced_name(h.label); },
                   [](const typename G::Keys&) {},
                   [](const typename G::Properties&) {},
                   [](const typename G::KeyValueStrings&) {},
                   [](const typename G::PathNodes&) {},
                   [](const typename G::PathRels&) {},
                   [](const typename G::PathLength&) {},
               },
               ref.node);
  }

  // An expression operand goes back to expr(), which closes the cycle filter, operand, expr,
  // pattern, filter. Names are therefore found however deeply patterns and conditions are nested
  // in each other.
  template <class V>
  void operand(const IROperand<V>& o) {
    using O = IROperand<V>;
    std::visit(ql::Overloaded{
                   [this](const typename O::Prop& p) { keys.record_referenced_name(p.key); },
                   [](const typename O::RowField&) {},
                   [this](const typename O::Label& l) { labels.record_referenced_name(l.label); },
                   [](const typename O::Const&) {},
                   [](const typename O::BindCol&) {},
                   [this](const typename O::Expr& e) { expr(e.expr); },
               },
               o.node);
  }

  // Names here count as referenced even when the pattern sits inside a write, since an EXISTS or
  // counted pattern tests for data and inserts none.
  template <class V>
  void pattern(const IRExistsPattern<V>& p) {
    using P = IRPatternElem<V>;
    for (const P& el : p.elements) {
      std::visit(ql::Overloaded{
                     [this](const typename P::Node& n) {
                       for (const std::string& label : n.labels) labels.record_referenced_name(label);
                       for (const auto& [key, value] : n.props) keys.record_referenced_name(key);
                     },
                     [this](const typename P::Edge& e) {
                       for (const std::string& type : e.types) types.record_referenced_name(type);
                       for (const auto& [key, value] : e.props) keys.record_referenced_name(key);
                     },
                 },
                 el.node);
    }
    if (p.where_) filter(**p.where_);
  }

  void return_item(const ReturnItem& item) {
    using R = ReturnItem;
    std::visit(ql::Overloaded{
                   [](const R::Node&) {},
                   [this](const R::NodeProperty& p) { keys.record_referenced_name(p.key); },
                   [](const R::NodeId&) {},
                   [](const R::Edge&) {},
                   [this](const R::EdgeProperty& p) { keys.record_referenced_name(p.key); },
                   [](const R::EdgeId&) {},
                   [](const R::EdgeType&) {},
                   [](const R::Path&) {},
                   [](const R::PathNodes&) {},
                   [](const R::PathRels&) {},
                   [](const R::PathLength&) {},
                   [this](const R::Scalar& s) { expr(s.expr); },
                   [this](const R::Agg& a) {
                     // A percentile aggregate has a second expression besides its argument, so
                     // both are walked.
                     agg_arg(a.item.arg);
                     if (a.item.percentile) expr(*a.item.percentile);
                   },
               },
               item.node);
  }

  // Plays the part of return_item for an aggregate's argument: count(*) and whole entities name
  // nothing, while properties and expressions do.
  void agg_arg(const AggArg& arg) {
    using A = AggArg;
    std::visit(ql::Overloaded{
                   [](const A::Star&) {},
                   [](const A::NodeId&) {},
                   [](const A::EdgeId&) {},
                   [](const A::Path&) {},
                   [](const A::PathNodes&) {},
                   [](const A::PathRels&) {},
                   [](const A::PathLength&) {},
                   [](const A::EdgeType&) {},
                   [this](const A::NodeProp& p) { keys.record_referenced_name(p.key); },
                   [this](const A::EdgeProp& p) { keys.record_referenced_name(p.key); },
                   [this](const A::Expr& e) { expr(e.expr); },
               },
               arg.node);
  }

  // Only written items reach here: subquery bodies are analysed clauses.
  // The match keys and ON CREATE / ON MATCH items of a node or relationship MERGE.
  template <typename MergeWriteT>
  void merge_keys_and_items(const MergeWriteT& m) {
    // A literal value holds no names, so its key is enough; the values of expr_keys are
    // expressions and are walked too.
    for (const auto& [key, value] : m.literal_keys) keys.record_created_name(key);
    for (const auto& [key, value] : m.expr_keys) {
      keys.record_created_name(key);
      expr(value);
    }
    // Looping over pointers serves both lists with one body and copies neither.
    for (const auto* items : {&m.on_create, &m.on_match}) {
      for (const MergeSetItem& item : *items) {
        if (const auto* set = std::get_if<IRSetItemT>(&item)) {
          set_item(*set);
          continue;
        }
        // std::get throws if the item is neither of the two kinds, so a third alternative in
        // MergeSetItem would need its own branch before this line.
        const auto& p = std::get<MergeSetProperty>(item);
        keys.record_created_name(p.key);
        expr(p.value);
      }
    }
  }

  // SetMapItem spells out its keys, so each is recorded. SetFromEntityItem lists none and adds
  // nothing, and SetFromRowItem adds only the names inside its value expression.
  void set_item(const IRSetItemT& item) {
    std::visit(ql::Overloaded{
                   [this](const SetPropertyItem& s) {
                     keys.record_created_name(s.key);
                     expr(s.value);
                   },
                   [this](const SetEntityPropertyItem& s) {
                     keys.record_created_name(s.key);
                     expr(s.value);
                   },
                   [this](const SetMapItem& m) {
                     for (const auto& [key, value] : m.entries) {
                       keys.record_created_name(key);
                       expr(value);
                     }
                   },
                   [](const SetFromEntityItem&) {},
                   [this](const SetFromRowItem& r) { expr(r.value); },
                   [this](const SetLabelsItem& l) { label_change(l.labels, l.remove); },
                   [this](const SetEntityLabelsItem& l) { label_change(l.labels, l.remove); },
               },
               item);
  }

  // A label removed need not exist; one added is created.
  void label_change(const std::vector<std::string>& names, bool remove) {
    for (const std::string& label : names) {
      if (remove) {
        labels.record_referenced_name(label);
      } else {
        labels.record_created_name(label);
      }
    }
  }

  void node_spec(const IRNodeSpecT& n) {
    for (const std::string& label : n.labels) labels.record_created_name(label);
    created_properties(n.literal_properties, n.computed_properties);
  }

  // Two overloads with the same effect, one for key-value pairs and one for the IR's property
  // structs; the argument types pick one. Computed values are walked, so a key read while
  // computing another is recorded as well.
  void created_properties(const std::vector<std::pair<std::string, PrimV>>& literal,
                          const std::vector<std::pair<std::string, IRExprIdT>>& computed) {
    for (const auto& [key, value] : literal) keys.record_created_name(key);
    for (const auto& [key, value] : computed) {
      keys.record_created_name(key);
      expr(value);
    }
  }

  void created_properties(const std::vector<IRLiteralPropertyT>& literal,
                          const std::vector<IRComputedPropertyT>& computed) {
    for (const IRLiteralPropertyT& p : literal) keys.record_created_name(p.key);
    for (const IRComputedPropertyT& p : computed) {
      keys.record_created_name(p.key);
      expr(p.value);
    }
  }
};

// Gathers the keys that get a row even when the segment only reads. Empty names are skipped and
// the set drops repeats: key_names "id" and "" with extra_key_names "id" and "ts" leave "id" and
// "ts".
void add_required_keys(std::set<std::string, std::less<>>& written, const IRMatchPartT& part) {
  auto add = [&](const std::string& key) {
    if (!key.empty()) written.insert(key);
  };
  for (const std::string& key : part.key_names) add(key);
  for (const std::string& key : part.extra_key_names) add(key);
  for (const IRKeyedRelPatternT& r : part.keyed_rels) {
    if (r.key) add(*r.key);
  }
}

}  // namespace

// Returns name -> id, creating rows for names that have none. Repeated names are inserted once and
// share one map entry. An empty list still causes both refreshes but opens no savepoint.
Result<NameIdMap, StorageError> dictcache_ensure(const Connection& conn, Catalog& catalog, Dict dict,
                                                 std::span<const std::string_view> names) {
  // Picks up rows added since the last refresh, perhaps by another connection, so that their names
  // do not count as missing below.
  if (auto r = catalog.dict_cache_refresh(conn, dict); !r) return Err(std::move(r).error());

  // Missing names once each, in first-seen order; cached names need no
  // de-duplication, so the common all-cached call builds no set.
  std::vector<std::string_view> missing;
  {
    std::unordered_set<std::string_view> seen;
    for (std::string_view name : names) {
      // The cache test comes first, so seen holds missing names only. For a, b, a, c with b
      // cached, missing becomes a, c.
      if (!catalog.peek_dict_id(dict, name) && seen.insert(name).second) missing.push_back(name);
    }
  }
  if (!missing.empty()) {
    // One savepoint spans all chunks: if the third insert fails, the rows of the first two go as
    // well. It nests inside an open transaction; without one, SQLite starts a transaction here and
    // commits it at the RELEASE.
    if (auto opened = conn.exec("SAVEPOINT dictcache_ensure;"); !opened) return Err(std::move(opened).error());
    // ROLLBACK TO undoes the rows but leaves the savepoint open, hence the RELEASE after it. The
    // result of this cleanup is dropped so that the caller gets the insert's error. The catalog
    // has not been refreshed since the insert, so it holds none of the undone ids and needs no
    // discard_caches.
    if (auto inserted = insert_missing(conn, dict, missing); !inserted) {
      (void)conn.exec("ROLLBACK TO dictcache_ensure; RELEASE dictcache_ensure;");
      return Err(std::move(inserted).error());
    }
  }
  // The inserts bypass the cache, so their ids become known only by reading the rows back.
  if (auto r = catalog.dict_cache_refresh(conn, dict); !r) return Err(std::move(r).error());
  // A name that still has no row is left out of the result, so callers that need an id have to
  // check for it.
  return catalog.lookup_dict_ids(conn, dict, names);
}

Result<NameIdMap, StorageError> ensure_key_ids(const Connection& conn, Catalog& catalog,
                                               std::span<const std::string_view> names) {
  return dictcache_ensure(conn, catalog, Dict::Keys, names);
}

Result<NameIdMap, StorageError> ensure_edge_type_ids(const Connection& conn, Catalog& catalog,
                                                     std::span<const std::string_view> names) {
  return dictcache_ensure(conn, catalog, Dict::EdgeTypes, names);
}

// Creates first and resolves afterwards, so the returned ids cover the rows just inserted. Each
// dictcache_ensure call has its own savepoint: a failure in a later step does not undo names added
// by an earlier one, which is up to the caller's transaction if one is open.
Result<PlanDictionaryIds, DictEnsureError> ensure_plan_dictionary_ids(const Connection& conn, Catalog& catalog,
                                                                       const HybridSegment& segment) {
  NameWalk walk;
  std::set<std::string, std::less<>> written;
  add_required_keys(written, segment.match);

  walk.match_part(segment.match);
  walk.read_part(segment.node_patterns, segment.edge_patterns, segment.varlen_segments);
  for (const OptionalPart& part : segment.optional_parts) walk.optional_part(part);
  for (const UnwindSource& u : segment.unwind_sources) walk.expr(u.expr);
  if (segment.deferred_filter) walk.filter(*segment.deferred_filter);
  if (segment.projection) walk.projection(*segment.projection);
  for (const IRWriteItemT& w : segment.writes) walk.write(w);

  std::vector<std::string_view> key_list(written.begin(), written.end());
  // With required key id and referenced keys id and age, a read ensures only id, while a segment
  // with writes ensures id and age. The find keeps id from being listed twice.
  if (!segment.writes.empty()) {
    for (const std::string& key : walk.keys.referenced()) {
      if (written.find(key) == written.end()) key_list.push_back(key);
    }
  }
  if (auto r = dictcache_ensure(conn, catalog, Dict::Keys, key_list); !r) return Err(std::move(r).error());
  // Only labels that a write creates are inserted. One that a MATCH merely mentions gets no new
  // row, and if it has none its id becomes -1 below.
  if (auto r = dictcache_ensure(conn, catalog, Dict::Labels, views_of(walk.labels.created())); !r) {
    return Err(std::move(r).error());
  }
  if (auto r = dictcache_ensure(conn, catalog, Dict::EdgeTypes, views_of(walk.types.created())); !r) {
    return Err(std::move(r).error());
  }

  PlanDictionaryIds out;
  struct Field {
    Dict dict;
    const NameCollector* names;
    OrderedNameIdMap* ids;
  };
  // Ties each dictionary to its collector and its output map, so that one loop fills all three.
  const Field fields[] = {{Dict::Keys, &walk.keys, &out.property_keys},
                          {Dict::Labels, &walk.labels, &out.labels},
                          {Dict::EdgeTypes, &walk.types, &out.relationship_types}};
  for (const Field& f : fields) {
    // The returned map is not used. The call is made to bring the cache up to date, because
    // dict_ids_or_unknown reads nothing but the cache.
    if (auto r = catalog.lookup_collected_dict_ids(conn, f.dict, *f.names); !r) return Err(std::move(r).error());
    *f.ids = catalog.dict_ids_or_unknown(f.dict, *f.names);
  }

  if (auto r = catalog.refresh_label_groups(conn); !r) return Err(std::move(r).error());
  for (const auto& [name, label_id] : out.labels) {
    // An unknown label has id -1 and can be in no group. With Person = 3 and Ghost = -1,
    // label_groups gets an entry for 3 only; a known label gets its entry even if its list is
    // empty.
    if (label_id <= 0) continue;
    auto groups = catalog.cached_label_groups_with_label(conn, label_id);
    if (!groups) return Err(std::move(groups).error());
    out.label_groups.insert_or_assign(label_id, std::move(*groups));
  }

  // Read from the database on each call, as the catalog holds no index metadata.
  auto indexes = load_text_eq_indexes(conn);
  if (!indexes) return Err(std::move(indexes).error());
  out.text_equality_indexes = std::move(*indexes);
  return out;
}

// Labels are ensured and resolved before any key, so a label failure returns before key rows are
// inserted. The two key lists give separate maps; a key in both is found cached the second time
// and has the same id in each.
Result<BulkWriteIds, DictEnsureError> ensure_bulk_write_ids(const Connection& conn, Catalog& catalog,
                                                            std::span<const std::string_view> labels,
                                                            std::span<const std::string_view> first_keys,
                                                            std::span<const std::string_view> second_keys) {
  auto label_ids = dictcache_ensure(conn, catalog, Dict::Labels, labels);
  if (!label_ids) return Err(std::move(label_ids).error());
  BulkWriteIds out;
  auto resolved = resolve_label_ids(labels, *label_ids);
  if (!resolved) return Err(std::move(resolved).error());
  out.label_ids = std::move(*resolved);
  auto first = ensure_key_ids(conn, catalog, first_keys);
  if (!first) return Err(std::move(first).error());
  auto second = ensure_key_ids(conn, catalog, second_keys);
  if (!second) return Err(std::move(second).error());
  out.first_keys = std::move(*first);
  out.second_keys = std::move(*second);
  return out;
}

// Creates the label and the key if they lack a row, so an unknown name is not an error here,
// unlike a name that still has no id after the insert.
Result<WriteDictionaryIds, DictEnsureError> ensure_write_dictionary_ids(const Connection& conn, Catalog& catalog,
                                                                        const WriteDictionaryRequest& request) {
  // dictcache_ensure takes a span, so the single name is wrapped in an array of one.
  const std::string_view label[] = {request.label};
  auto label_ids = dictcache_ensure(conn, catalog, Dict::Labels, label);
  if (!label_ids) return Err(std::move(label_ids).error());
  const std::string_view key[] = {request.key};
  auto key_ids = ensure_key_ids(conn, catalog, key);
  if (!key_ids) return Err(std::move(key_ids).error());

  auto label_it = label_ids->find(request.label);
  if (label_it == label_ids->end()) return Err(internal_error(msg_unresolved_label_id(request.label)));
  auto key_it = key_ids->find(request.key);
  if (key_it == key_ids->end()) return Err(internal_error(msg_unresolved_property_key_id(request.key)));

  WriteDictionaryIds out;
  out.label_id = label_it->second;
  // The list may be empty, and the call still succeeds; resolve_endpoint_key_ids instead treats
  // that case as no match.
  auto groups = catalog.cached_label_groups_with_label(conn, out.label_id);
  if (!groups) return Err(std::move(groups).error());
  out.label_groups = std::move(*groups);
  out.key_id = key_it->second;
  out.request = request;
  // Other request kinds skip this lookup and leave text_eq_index at its default.
  if (request.kind == WriteRequestKind::TextEquality) {
    auto index = text_eq_index_name(conn, out.key_id);
    if (!index) return Err(std::move(index).error());
    out.text_eq_index = std::move(*index);
  }
  return out;
}

// An empty optional means that no node can match, while an error means that the lookup failed.
// Label and match key are only looked up, not inserted, because a name without a row cannot occur
// in stored data.
Result<std::optional<EndpointKeyIds>, DictEnsureError> resolve_endpoint_key_ids(
    const Connection& conn, Catalog& catalog, const std::optional<std::string>& label, std::string_view match_key,
    std::span<const std::string_view> filter_keys) {
  EndpointKeyIds out;
  // Tells an endpoint without a label from one whose groups were looked up; label_groups stays
  // empty in the first case.
  out.any_label = !label.has_value();
  if (label) {
    auto label_id = catalog.cached_label_id(conn, *label);
    if (!label_id) return Err(std::move(label_id).error());
    // The outer level is the Result and the inner one the optional id, hence the double
    // dereference further down.
    if (!*label_id) return std::optional<EndpointKeyIds>();
    auto groups = catalog.cached_label_groups_with_label(conn, **label_id);
    if (!groups) return Err(std::move(groups).error());
    // The label has a row, but no label group contains it, so the search can end here.
    if (groups->empty()) return std::optional<EndpointKeyIds>();
    out.label_groups = std::move(*groups);
  }
  auto match_key_id = catalog.cached_key_id(conn, match_key);
  if (!match_key_id) return Err(std::move(match_key_id).error());
  if (!*match_key_id) return std::optional<EndpointKeyIds>();
  out.match_key_id = **match_key_id;

  // Filter keys, unlike the match key, are inserted when missing. This comes after the early
  // returns above, so a call that finds no match there adds no key rows.
  auto filter_ids = ensure_key_ids(conn, catalog, filter_keys);
  if (!filter_ids) return Err(std::move(filter_ids).error());
  out.filter_key_ids.reserve(filter_keys.size());
  // Keeps filter_key_ids parallel to filter_keys, repeats included: keys a, b, a with ids 4 and 7
  // give 4, 7, 4.
  for (std::string_view key : filter_keys) {
    auto it = filter_ids->find(key);
    if (it == filter_ids->end()) return Err(internal_error(msg_unresolved_endpoint_filter_key(key)));
    out.filter_key_ids.push_back(it->second);
  }
  auto index = text_eq_index_name(conn, out.match_key_id);
  if (!index) return Err(std::move(index).error());
  out.text_eq_index = std::move(*index);
  return std::optional<EndpointKeyIds>(std::move(out));
}

}  // namespace nuxo::core
