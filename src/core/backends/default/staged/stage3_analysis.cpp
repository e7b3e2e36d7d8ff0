/*
 * Works out what a segment binds before any SQL for its table is written: flags for the parts
 * present, a class for each UNWIND source, and a schema of columns with a kind per variable.
 * Columns are added in a fixed sequence in which the first addition of a name wins, so the block's
 * own variables come before the incoming columns. A last pass over the finished schema marks ids
 * nullable where the mandatory match doesn't bind them. row_number_keys later sorts the same
 * columns by variable kind, and seed_values offers the incoming row's values to range bounds.
 */
#include "core/backends/default/staged/stage3_analysis.h"

#include <variant>

#include "core/backends/default/staged/bind_refs.h"
#include "core/backends/default/staged/binds_table.h"
#include "core/backends/default/staged/unwind_sources.h"
#include "core/engine/empty_variable_name.h"

namespace nuxo::core {

namespace {

// Joins a variable to its id column: n is stored as n__id. The nullability pass and
// row_number_keys cut the suffix off again to look up the variable's kind.
constexpr std::string_view kIdSuffix = "__id";

// Writes straight into the schema it is given, which must outlive it. For kinds, default_kind
// keeps an earlier entry while set_kind replaces it.
class SchemaBuilder {
 public:
  explicit SchemaBuilder(Stage3Schema& schema) : schema_(schema) {}

  // The first addition of a name fixes its kind and nullability.
  void add(std::string name, bool nullable, BindColumnKind kind, bool stored = false) {
    // A repeated name is dropped whole, along with its nullable and stored flags, so the order of
    // the passes that call this decides the outcome.
    if (schema_.find(name) != nullptr) return;
    schema_.columns.push_back(BindColumn{std::move(name), nullable, kind, stored});
  }
  void set_kind(const std::string& var, BindVarKind kind) { schema_.var_kinds.insert_or_assign(var, kind); }
  void default_kind(const std::string& var, BindVarKind kind) { schema_.var_kinds.emplace(var, kind); }

 private:
  Stage3Schema& schema_;
};

// Whether the range's bounds read nothing but the incoming row, so that one
// walk per incoming row produces its elements.
bool incoming_range(const IRExprIdT& list, const Stage3Context& context, std::span<const std::string> scalar_vars) {
  const auto* range = std::get_if<IRExprIdT::Range>(&list.node);
  if (range == nullptr) return false;
  // Empty when there is no incoming table; then only bounds that need no incoming value can pass.
  const BindsValueMap seed = seed_values(context);
  const BindsRowNames names(seed, scalar_vars, BindsRowReader::BindingStage);
  // Dereferences all three bounds, so a Range must have its start, end and step set. The SQL built
  // for each is discarded; what counts is that it could be built.
  for (const auto* bound : {&*range->start, &*range->end, &*range->step}) {
    if (!unwind_range_bound_sql(*bound, names)) return false;
  }
  return true;
}

}  // namespace

// The pointer refers into the columns vector, so adding a column may invalidate it. An unknown
// name gives null.
const BindColumn* Stage3Schema::find(std::string_view name) const {
  for (const BindColumn& column : columns) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

std::vector<std::string> Stage3Schema::column_names() const {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const BindColumn& column : columns) names.push_back(column.name);
  return names;
}

bool is_carried_var_name(std::string_view name) {
  if (name.empty()) return false;
  // Engine names are left out except for two prefixes, so __anon_n0 and __anon_r0 get id columns
  // like the query's own variables.
  return !is_engine_name(name) || name.starts_with("__anon_n") || name.starts_with("__anon_r");
}

BindsValueMap seed_values(const Stage3Context& context) {
  if (!context.incoming) return {};
  std::vector<std::string> names;
  // Takes every incoming column, the row number included, though the schema below leaves that one
  // out.
  for (const BindColumn& column : context.incoming->columns) names.push_back(column.name);
  return binds_columns_on("s", names);
}

// The classified unwinds point at expressions inside the segment, so the segment must outlive the
// returned analysis.
Result<Stage3Analysis, QueryError> analyze_stage3_segment(const Stage3Context& context, const HybridSegment& segment) {
  Stage3Analysis out;
  out.binds_table = context.binds_table;
  out.scalar_vars = segment.scalar_vars;
  out.node_vars = segment.node_vars;
  out.carried_paths = segment.carried_paths;
  out.rel_vars = segment.rel_vars;
  // The write lowerings' shapes or the MATCH read part: either binds graph rows.
  out.has_patterns = !segment.match.nodes.empty() || !segment.match.rels.empty() || !segment.match.keyed_rels.empty() ||
                     !segment.node_patterns.empty() || !segment.edge_patterns.empty() ||
                     !segment.varlen_segments.empty();
  out.has_writes = !segment.writes.empty();
  out.has_global_where = segment.match.where.has_value() || segment.deferred_filter.has_value();
  out.has_optionals = !segment.optional_parts.empty();
  out.has_paths = !segment.path_bindings.empty();

  // UNWIND classes, in segment order.
  for (const UnwindSource& source : segment.unwind_sources) {
    // The sign is tested before the cast, which would turn -1 into a huge index. A source with no
    // usable slot or alias gets no column.
    if (source.slot < 0 || static_cast<std::size_t>(source.slot) >= segment.scalar_vars.size()) continue;
    const std::string& alias = segment.scalar_vars[static_cast<std::size_t>(source.slot)];
    if (alias.empty()) continue;
    // Checked first, so a bound source is taken by its alias and its expression isn't classified
    // at all.
    if (auto bound = segment.bound_sources.find(alias); bound != segment.bound_sources.end()) {
      out.unwinds.push_back(ClassifiedUnwind{&source.expr, alias, UnwindClass::Bound, bound->second});
      continue;
    }
    // Two layers: an error ends the analysis, while a success holding no value means that the list
    // isn't literal and the next class is tried.
    auto literal = unwind_literal_list_sql(source.expr, out.unwind_blobs);
    if (!literal) return Err(std::move(literal).error());
    if (*literal) {
      out.unwinds.push_back(ClassifiedUnwind{&source.expr, alias, UnwindClass::Literal, std::move(**literal)});
    } else if (incoming_range(source.expr, context, segment.scalar_vars)) {
      out.unwinds.push_back(ClassifiedUnwind{&source.expr, alias, UnwindClass::Range, {}});
    } else {
      out.unwinds.push_back(ClassifiedUnwind{&source.expr, alias, UnwindClass::Dynamic, {}});
    }
  }

  SchemaBuilder schema(out.schema);
  // UNWIND columns: literal, bound and range items, then computed ones.
  for (UnwindClass kind : {UnwindClass::Literal, UnwindClass::Bound, UnwindClass::Range, UnwindClass::Dynamic}) {
    for (const ClassifiedUnwind& item : out.unwinds) {
      if (item.kind != kind) continue;
      schema.default_kind(item.alias, BindVarKind::Unwind);
      schema.add(item.alias, true, BindColumnKind::Value);
    }
  }
  // Graph variables the later stages need by id.
  for (const auto& [slot, name] : segment.bind_vars) {
    // Added as nullable. If the same name comes up again in node_vars or rel_vars below, that
    // addition is ignored and the column stays nullable.
    if (name.empty() || varlen_segment_named(segment, name) != nullptr) continue;
    schema.default_kind(name, slot >= 0 ? BindVarKind::Node : BindVarKind::Relationship);
    schema.add(name + std::string(kIdSuffix), true, BindColumnKind::Id);
  }
  for (const std::string& name : segment.node_vars) {
    if (!is_carried_var_name(name)) continue;
    schema.default_kind(name, BindVarKind::Node);
    // Starts as not nullable; the pass at the end changes this for variables that the mandatory
    // match doesn't bind.
    schema.add(name + std::string(kIdSuffix), false, BindColumnKind::Id);
  }
  for (const std::string& name : segment.rel_vars) {
    // A variable-length relationship variable is read from its walk's path text.
    if (!is_carried_var_name(name) || varlen_segment_named(segment, name) != nullptr) continue;
    schema.default_kind(name, BindVarKind::Relationship);
    schema.add(name + std::string(kIdSuffix), false, BindColumnKind::Id);
  }
  // The procedure's score; its entity is a node or relationship variable.
  if (segment.procedure) {
    const std::string& score = std::visit([](const auto& call) -> const std::string& { return call.score_var; },
                                          *segment.procedure);
    if (!score.empty()) {
      schema.default_kind(score, BindVarKind::Scalar);
      schema.add(score, false, BindColumnKind::Score);
    }
  }
  for (const VarLenSlot& walk : segment.varlen_segments) {
    schema.add(varlen_epath_column(static_cast<std::uint64_t>(walk.id)), true, BindColumnKind::EdgePath);
  }
  // Comes last, so a column this block already declares keeps the block's own kind and flags. The
  // incoming row number is dropped, as it numbers the rows of the earlier table.
  if (context.incoming) {
    for (const BindColumn& column : context.incoming->columns) {
      if (column.name.empty() || column.name == kRowNumberColumn) continue;
      schema.add(column.name, column.nullable, column.kind, column.stored);
    }
  }

  // Only the mandatory MATCH binds ids that are never NULL.
  NameSet bound;
  // The first node variable counts as bound even when match.nodes doesn't list it.
  if (!segment.node_vars.empty()) bound.insert(segment.node_vars.front());
  for (const IRNodePatternT& node : segment.match.nodes) bound.insert(node.var);
  for (const IRRelPatternT& rel : segment.match.rels) bound.insert(rel.var);
  // Only ever loosens a column. With a and r bound but b not, b__id becomes nullable and the other
  // two keep their flags. An incoming id whose variable has no kind here keeps the flag it arrived
  // with.
  for (BindColumn& column : out.schema.columns) {
    const std::string_view name = column.name;
    if (!name.ends_with(kIdSuffix)) continue;
    const std::string_view var = name.substr(0, name.size() - kIdSuffix.size());
    auto kind = out.schema.var_kinds.find(var);
    if (kind == out.schema.var_kinds.end()) continue;
    if (kind->second != BindVarKind::Node && kind->second != BindVarKind::Relationship) continue;
    if (!bound.contains(var)) column.nullable = true;
  }
  return out;
}

// Relationship ids come first, then node ids, then the rest, each group in schema order: columns
// x, a__id, r__id, with a a node and r a relationship, give r__id, a__id, x.
std::vector<std::string> row_number_keys(const Stage3Schema& schema) {
  std::vector<std::string> rels;
  std::vector<std::string> nodes;
  std::vector<std::string> rest;
  for (const BindColumn& column : schema.columns) {
    const std::string_view name = column.name;
    if (name.ends_with(kIdSuffix)) {
      auto kind = schema.var_kinds.find(name.substr(0, name.size() - kIdSuffix.size()));
      if (kind != schema.var_kinds.end() && kind->second == BindVarKind::Relationship) {
        rels.push_back(column.name);
        continue;
      }
      if (kind != schema.var_kinds.end() && kind->second == BindVarKind::Node) {
        nodes.push_back(column.name);
        continue;
      }
    }
    // Also takes names that end in __id but whose variable isn't known as a node or relationship.
    rest.push_back(column.name);
  }
  std::vector<std::string> keys = std::move(rels);
  keys.insert(keys.end(), nodes.begin(), nodes.end());
  keys.insert(keys.end(), rest.begin(), rest.end());
  // A schema without columns still yields one key, a constant, so callers can count on a list that
  // isn't empty.
  if (keys.empty()) keys.emplace_back("1");
  return keys;
}

}  // namespace nuxo::core
