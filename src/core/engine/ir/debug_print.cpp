/*
 * Prints the lowered IR as nested debug text through a DebugWriter. The public write_debug
 * overloads choose the shape of a type, and the internal put overloads print one value of a given
 * type; the two call each other until plain values are reached. The helpers tuple, record and
 * field lay out names and members, and visitor structs such as ExprPrinter supply one call
 * operator per variant alternative. Expressions and filters pass through a stack guard on the way
 * down. The templates are instantiated at the end for variables identified by name and by slot.
 */
#include "core/engine/ir/debug_print.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ql/analyzer/debug_print.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "types/render/value_display.h"

namespace nuxo::core {
namespace {

// First of an overload set that the enum version of put calls. The switches have no default, so a
// compiler that checks switches can point out a new enumerator; a value outside the list gives an
// empty name.
std::string_view name_of(VarKind kind) {
  switch (kind) {
    case VarKind::Node: return "Node";
    case VarKind::Edge: return "Edge";
  }
  return {};
}

// These are enumerator names, not query operators: a + b shows up as Add here, whereas the Cypher
// writer prints the symbol.
std::string_view name_of(IRBinOp op) {
  switch (op) {
    case IRBinOp::Add: return "Add";
    case IRBinOp::Sub: return "Sub";
    case IRBinOp::Mul: return "Mul";
    case IRBinOp::Div: return "Div";
    case IRBinOp::Mod: return "Mod";
    case IRBinOp::Pow: return "Pow";
    case IRBinOp::Concat: return "Concat";
    case IRBinOp::Eq: return "Eq";
    case IRBinOp::Ne: return "Ne";
    case IRBinOp::Lt: return "Lt";
    case IRBinOp::Lte: return "Lte";
    case IRBinOp::Gt: return "Gt";
    case IRBinOp::Gte: return "Gte";
    case IRBinOp::In: return "In";
    case IRBinOp::StartsWith: return "StartsWith";
    case IRBinOp::EndsWith: return "EndsWith";
    case IRBinOp::Contains: return "Contains";
    case IRBinOp::And: return "And";
    case IRBinOp::Or: return "Or";
    case IRBinOp::Xor: return "Xor";
  }
  return {};
}

// Overlaps with IRBinOp but also has tests such as IsNull and Exists, so the two enums need
// separate tables even where the words agree.
std::string_view name_of(PropOp op) {
  switch (op) {
    case PropOp::Eq: return "Eq";
    case PropOp::Ne: return "Ne";
    case PropOp::Lt: return "Lt";
    case PropOp::Lte: return "Lte";
    case PropOp::Gt: return "Gt";
    case PropOp::Gte: return "Gte";
    case PropOp::In: return "In";
    case PropOp::StartsWith: return "StartsWith";
    case PropOp::EndsWith: return "EndsWith";
    case PropOp::Contains: return "Contains";
    case PropOp::IsNull: return "IsNull";
    case PropOp::IsNotNull: return "IsNotNull";
    case PropOp::Exists: return "Exists";
    case PropOp::NotExists: return "NotExists";
  }
  return {};
}

// Any is the direction of a pattern edge drawn without an arrowhead.
std::string_view name_of(EdgeDirection direction) {
  switch (direction) {
    case EdgeDirection::Left: return "Left";
    case EdgeDirection::Right: return "Right";
    case EdgeDirection::Any: return "Any";
  }
  return {};
}

std::string_view name_of(TemporalClock clock) {
  switch (clock) {
    case TemporalClock::Transaction: return "Transaction";
    case TemporalClock::Statement: return "Statement";
    case TemporalClock::Realtime: return "Realtime";
  }
  return {};
}

// The two epoch forms have names of their own, so a dump tells them apart from a plain DateTime,
// the kind of an ordinary constructor.
std::string_view name_of(types::TemporalKind kind) {
  switch (kind) {
    case types::TemporalKind::Date: return "Date";
    case types::TemporalKind::LocalTime: return "LocalTime";
    case types::TemporalKind::Time: return "Time";
    case types::TemporalKind::LocalDateTime: return "LocalDateTime";
    case types::TemporalKind::DateTime: return "DateTime";
    case types::TemporalKind::DateTimeFromEpoch: return "DateTimeFromEpoch";
    case types::TemporalKind::DateTimeFromEpochMillis: return "DateTimeFromEpochMillis";
    case types::TemporalKind::Duration: return "Duration";
  }
  return {};
}

// Names the enumerator, so Months appears here where the Cypher text would say duration.inMonths.
std::string_view name_of(types::DurationBetweenUnit unit) {
  switch (unit) {
    case types::DurationBetweenUnit::Between: return "Between";
    case types::DurationBetweenUnit::Months: return "Months";
    case types::DurationBetweenUnit::Days: return "Days";
    case types::DurationBetweenUnit::Seconds: return "Seconds";
  }
  return {};
}

// Marks whether a scalar return item is evaluated before or after aggregation; it appears in the
// phase field of a Scalar item.
std::string_view name_of(ScalarPhase phase) {
  switch (phase) {
    case ScalarPhase::PreAgg: return "PreAgg";
    case ScalarPhase::PostAgg: return "PostAgg";
  }
  return {};
}

// Printed in the kind field of an AggItem, next to its argument and percentile.
std::string_view name_of(AggKind kind) {
  switch (kind) {
    case AggKind::Count: return "Count";
    case AggKind::Sum: return "Sum";
    case AggKind::Avg: return "Avg";
    case AggKind::Min: return "Min";
    case AggKind::Max: return "Max";
    case AggKind::Collect: return "Collect";
    case AggKind::PercentileDisc: return "PercentileDisc";
    case AggKind::PercentileCont: return "PercentileCont";
  }
  return {};
}

std::string_view name_of(ql::analyzer::SortOrder order) {
  switch (order) {
    case ql::analyzer::SortOrder::Asc: return "Asc";
    case ql::analyzer::SortOrder::Desc: return "Desc";
  }
  return {};
}

// These names also serve as the tuple names of property values, so changing Integer here would
// change Integer(1) in the output. Stored zoned times read ZonedTime, while the temporal
// constructor kind reads Time.
std::string_view name_of(types::PropertyKind kind) {
  switch (kind) {
    case types::PropertyKind::Null: return "Null";
    case types::PropertyKind::Bool: return "Bool";
    case types::PropertyKind::Integer: return "Integer";
    case types::PropertyKind::Float: return "Float";
    case types::PropertyKind::String: return "String";
    case types::PropertyKind::Date: return "Date";
    case types::PropertyKind::LocalTime: return "LocalTime";
    case types::PropertyKind::ZonedTime: return "ZonedTime";
    case types::PropertyKind::LocalDateTime: return "LocalDateTime";
    case types::PropertyKind::ZonedDateTime: return "ZonedDateTime";
    case types::PropertyKind::Duration: return "Duration";
    case types::PropertyKind::Point: return "Point";
    case types::PropertyKind::Geometry: return "Geometry";
    case types::PropertyKind::Geography: return "Geography";
    case types::PropertyKind::List: return "List";
    case types::PropertyKind::Vector: return "Vector";
    case types::PropertyKind::Bytes: return "Bytes";
  }
  return {};
}

// put() writes one value of any type the IR holds; tuple() and record()
// build variants and records from them. Everything put() may meet is
// declared before the templates that call it.
void put(DebugWriter& w, const std::string& text) { w.text(text); }
void put(DebugWriter& w, std::int64_t value) { w.integer(value); }
// Turned into digits first and written as a bare word, so a value above the signed 64-bit range
// keeps its digits and does not turn negative.
void put(DebugWriter& w, std::uint64_t value) { w.unit(std::to_string(value)); }
// Text must reach put as std::string. A string literal would prefer the built-in pointer-to-bool
// conversion to building a std::string, and would print as a boolean.
void put(DebugWriter& w, bool value) { w.boolean(value); }
void put(DebugWriter& w, double value) { w.real(value); }
// Constants and clauses of the analyzer are printed by the analyzer's own debug writer, so they
// look the same here as in its dumps.
void put(DebugWriter& w, const PrimV& value) { ql::analyzer::write_debug(w, value); }
void put(DebugWriter& w, const ql::analyzer::Clause& clause) { ql::analyzer::write_debug(w, clause); }
// Declared early because property values nest: a generic list holds further property values, which
// come back here through the vector overload.
void put(DebugWriter& w, const types::PropertyValue& value);
// The constraint limits this template to enums, so class types go to their own overloads. An enum
// printed this way needs a name_of overload, and that overload belongs above this point so that
// the call can find it.
template <class E>
  requires std::is_enum_v<E>
void put(DebugWriter& w, E value) {
  w.unit(name_of(value));
}
// Goes out through write_debug and not straight to the visitor, because that is where the stack
// guard sits; nested expressions therefore pass the guard again.
template <class V>
void put(DebugWriter& w, const IRExpr<V>& e) {
  write_debug(w, e);
}
// Takes the same detour as expressions, for the same reason: a filter may contain filters to any
// depth.
template <class V>
void put(DebugWriter& w, const IRFilter<V>& f) {
  write_debug(w, f);
}
template <class V>
void put(DebugWriter& w, const GraphRef<V>& ref) {
  write_debug(w, ref);
}
template <class V>
void put(DebugWriter& w, const IRExistsPattern<V>& pattern) {
  write_debug(w, pattern);
}
template <class V>
void put(DebugWriter& w, const IROperand<V>& operand) {
  write_debug(w, operand);
}
template <class V>
void put(DebugWriter& w, const IRPredicate<V>& predicate) {
  write_debug(w, predicate);
}
// This and the next few are only declared here. Their bodies use record, tuple and field, which
// come later, while the container templates below must already know these overloads.
template <class V>
void put(DebugWriter& w, const IRPatternCorrelation<V>& c);
template <class V>
void put(DebugWriter& w, const IRPatternElem<V>& element);
template <class V>
void put(DebugWriter& w, const IRTemporalConstructor<V>& ctor);
template <class V>
void put(DebugWriter& w, const IRTemporalArgs<V>& args);
void put(DebugWriter& w, const RangeSpec& range);
void put(DebugWriter& w, const AggArg& arg) { write_debug(w, arg); }
void put(DebugWriter& w, const AggItem& item) { write_debug(w, item); }
void put(DebugWriter& w, const IRExistsSubqueryT& subquery) { write_debug(w, subquery); }
void put(DebugWriter& w, const ReturnItem& item) { write_debug(w, item); }
void put(DebugWriter& w, const ProjectionOrderKey& key) { write_debug(w, key); }
void put(DebugWriter& w, const ProjectionFilter& filter) { write_debug(w, filter); }
void put(DebugWriter& w, const StagedProjection& projection) { write_debug(w, projection); }
void put(DebugWriter& w, const UnwindSource& source) { write_debug(w, source); }
void put(DebugWriter& w, const PathBinding& binding) { write_debug(w, binding); }
// Needs its own overload: a 32-bit unsigned value converts equally well to the signed, unsigned,
// floating and boolean versions, and the call would be ambiguous.
void put(DebugWriter& w, std::uint32_t value) { w.integer(value); }
void put(DebugWriter& w, const NodeSlot& slot) { write_debug(w, slot); }
void put(DebugWriter& w, const EdgeSlot& slot) { write_debug(w, slot); }
void put(DebugWriter& w, const VarLenSlot& slot) { write_debug(w, slot); }
void put(DebugWriter& w, const PathSlot& slot) { write_debug(w, slot); }
void put(DebugWriter& w, const ReadShape& shape) { write_debug(w, shape); }
// Maps print as lists of (key, value) pairs in key order.
void put(DebugWriter& w, const NameMap& map);
// Declared next to the NameMap version so that records holding either kind of map can use the same
// field call.
void put(DebugWriter& w, const BoundSources& map);
// The wrappers are declared together before any is defined, since they nest in each other: a
// vector of pairs with an optional inside needs all three. Ordinary lookup from a template body
// finds only what was declared above it.
template <class T>
void put(DebugWriter& w, const Box<T>& child);
template <class T>
void put(DebugWriter& w, const std::optional<T>& value);
template <class T>
void put(DebugWriter& w, const std::vector<T>& values);
template <class A, class B>
void put(DebugWriter& w, const std::pair<A, B>& pair);

// A box leaves no trace in the output, so Binary shows its operands directly and not inside a
// wrapper. The box must hold a value.
template <class T>
void put(DebugWriter& w, const Box<T>& child) {
  put(w, *child);
}
// Only the inner value is handled here; the writer decides how presence and absence look.
template <class T>
void put(DebugWriter& w, const std::optional<T>& value) {
  w.optional(value, [&](const T& v) { put(w, v); });
}
// Elements keep their stored order, which matters for lists such as pattern elements and CASE
// arms.
template <class T>
void put(DebugWriter& w, const std::vector<T>& values) {
  w.list_of(values, [&](const T& v) { put(w, v); });
}
// Both halves go through put, so a pair may hold unlike types, for instance a property key with an
// expression.
template <class A, class B>
void put(DebugWriter& w, const std::pair<A, B>& pair) {
  w.pair([&] {
    put(w, pair.first);
    put(w, pair.second);
  });
}

// A label with a reference to the value, not a copy. It is meant to live only as a temporary
// argument of record; storing one past that statement could leave the reference dangling.
template <class T>
struct Field {
  std::string_view name;
  const T& value;
};
// Deduces the value type, so one record call can mix strings, flags, lists and expressions without
// naming their types.
template <class T>
Field<T> field(std::string_view name, const T& value) {
  return {name, value};
}

// Name(a, b); a variant without payload is put with w.unit().
template <class... A>
void tuple(DebugWriter& w, std::string_view name, const A&... payload) {
  // The payload is put in argument order, because a fold over the comma operator runs left to
  // right. Separators and parentheses are left to the writer.
  w.tuple(name, [&] { (put(w, payload), ...); });
}

// Name { a: x, b: y }
template <class... F>
void record(DebugWriter& w, std::string_view name, const Field<F>&... fields) {
  // Two levels of callback: the outer one runs over the fields in order, and the inner one lets
  // the writer print the label before the value is put.
  w.record(name, [&] { (w.field(fields.name, [&] { put(w, fields.value); }), ...); });
}

void put(DebugWriter& w, const NameMap& map) {
  // Copied into a vector so the entries can be sorted, and the slots are widened so that they
  // print through the plain integer overload.
  std::vector<std::pair<std::string, std::int64_t>> entries(map.begin(), map.end());
  // Keeps the output independent of the map's own iteration order, so two dumps of equal maps
  // match: b at 1 and a at 0 print with a first.
  std::sort(entries.begin(), entries.end());
  put(w, entries);
}
void put(DebugWriter& w, const BoundSources& map) {
  // No sort here: the pairs come out in the order in which the map iterates.
  put(w, std::vector<std::pair<std::string, std::string>>(map.begin(), map.end()));
}

// Typed list elements are absent for nulls.
template <class T>
void put_typed_list(DebugWriter& w, const std::vector<std::optional<T>>& elements, std::string_view kind) {
  // Typed lists store bare elements, so the kind is added back to each present one. An Integer
  // list holding 1 and an absent element reads List([Integer(1), Null]), the same as a generic
  // list with those values.
  w.tuple("List", [&] {
    w.list_of(elements, [&](const std::optional<T>& e) {
      if (e) {
        tuple(w, kind, *e);
      } else {
        w.unit("Null");
      }
    });
  });
}

// The kind with its value: Integer(1), String("a"), List([Integer(1), Null]);
// kinds without a plain payload show their display text: Date("2020-01-31").
void put(DebugWriter& w, const types::PropertyValue& value) {
  using types::ListValue;
  using types::PropertyKind;
  // Looked up once and used by the branches below, for the bare word as well as for the tuple
  // name.
  const std::string_view name = name_of(value.kind());
  switch (value.kind()) {
    // A null has no payload, so only the word Null is printed.
    case PropertyKind::Null: w.unit(name); return;
    case PropertyKind::Bool: tuple(w, name, std::get<bool>(value)); return;
    case PropertyKind::Integer: tuple(w, name, std::get<std::int64_t>(value)); return;
    case PropertyKind::Float: tuple(w, name, std::get<double>(value)); return;
    case PropertyKind::String: tuple(w, name, std::get<std::string>(value)); return;
    case PropertyKind::List: {
      const auto& list = std::get<ListValue>(value);
      switch (list.shape()) {
        // The elements are property values themselves and come back to this function one by one,
        // each with its own kind; no kind has to be passed along.
        case types::ListShape::Generic: tuple(w, name, std::get<ListValue::Generic>(list)); return;
        // The typed shapes share one helper and differ only in the element kind they hand to it.
        case types::ListShape::String: put_typed_list(w, std::get<ListValue::Strings>(list), "String"); return;
        case types::ListShape::Bool: put_typed_list(w, std::get<ListValue::Bools>(list), "Bool"); return;
        case types::ListShape::Int64: put_typed_list(w, std::get<ListValue::Int64s>(list), "Integer"); return;
        case types::ListShape::Float64: put_typed_list(w, std::get<ListValue::Float64s>(list), "Float"); return;
      }
      return;
    }
    // Listed one by one instead of under a default, so a new kind can be noticed by the compiler.
    // All of these leave the switch and are printed from their display text.
    case PropertyKind::Date:
    case PropertyKind::LocalTime:
    case PropertyKind::ZonedTime:
    case PropertyKind::LocalDateTime:
    case PropertyKind::ZonedDateTime:
    case PropertyKind::Duration:
    case PropertyKind::Point:
    case PropertyKind::Geometry:
    case PropertyKind::Geography:
    case PropertyKind::Vector:
    case PropertyKind::Bytes: break;
  }
  // A value without display text (a non-finite coordinate) shows its kind.
  if (auto text = types::render_property_value_display(value)) {
    tuple(w, name, *text);
  } else {
    w.unit(name);
  }
}

// Either bound may be absent, and both fields are printed even then, so an open range can be told
// from a closed one.
void put(DebugWriter& w, const RangeSpec& range) {
  record(w, "RangeSpec", field("min", range.min), field("max", range.max));
}

// The printed name is the same for named and slot variables. The difference shows in var, which is
// text in one case and a number in the other.
template <class V>
void put(DebugWriter& w, const IRPatternCorrelation<V>& c) {
  record(w, "IRPatternCorrelationT", field("alias", c.alias), field("kind", c.kind), field("var", c.var));
}

// Prints one step of an exists pattern. The correlation field is kept apart from the alias, so a
// dump shows whether the step is tied to an outer variable.
template <class V>
void put(DebugWriter& w, const IRPatternElem<V>& element) {
  using P = IRPatternElem<V>;
  std::visit(ql::Overloaded{
                 [&](const typename P::Node& x) {
                   record(w, "Node", field("alias", x.alias), field("correlation", x.correlation),
                          field("labels", x.labels), field("props", x.props));
                 },
                 [&](const typename P::Edge& x) {
                   record(w, "Edge", field("alias", x.alias), field("correlation", x.correlation),
                          field("direction", x.direction), field("types", x.types), field("range", x.range),
                          field("props", x.props));
                 },
             },
             element.node);
}

// The kind and the argument form vary independently, so both are printed; the form alone would not
// tell a date from a time.
template <class V>
void put(DebugWriter& w, const IRTemporalConstructor<V>& ctor) {
  record(w, "IRTemporalConstructorT", field("kind", ctor.kind), field("args", ctor.args));
}

// Forms with one payload print as tuples and those with several as records, so lhs and rhs or unit
// and input can be told apart by name.
template <class V>
void put(DebugWriter& w, const IRTemporalArgs<V>& args) {
  using A = IRTemporalArgs<V>;
  std::visit(ql::Overloaded{
                 [&](const typename A::Single& x) { tuple(w, "Single", x.value); },
                 [&](const typename A::Current& x) {
                   record(w, "Current", field("clock", x.clock), field("timezone", x.timezone));
                 },
                 [&](const typename A::Map& x) { tuple(w, "Map", x.fields); },
                 [&](const typename A::Truncate& x) {
                   record(w, "Truncate", field("unit", x.unit), field("input", x.input), field("fields", x.fields));
                 },
                 [&](const typename A::DurationBetween& x) {
                   record(w, "DurationBetween", field("unit", x.unit), field("lhs", x.lhs), field("rhs", x.rhs));
                 },
                 [&](const typename A::Epoch& x) {
                   record(w, "Epoch", field("seconds", x.seconds), field("nanoseconds", x.nanoseconds));
                 },
                 [&](const typename A::EpochMillis& x) { tuple(w, "EpochMillis", x.millis); },
             },
             args.node);
}

// Visitor for expressions, built on the spot around the writer. It needs one operator per
// alternative: a missing one stops the instantiations at the end from compiling. Children are put
// through the general overloads, so the visitor itself never recurses directly.
template <class V>
struct ExprPrinter {
  using E = IRExpr<V>;
  DebugWriter& w;
  // Const and PropertyConst hold different value types. The first goes to the analyzer's writer,
  // the second to the property value printer above, so their payloads can look different.
  void operator()(const typename E::Const& x) const { tuple(w, "Const", x.value); }
  void operator()(const typename E::PropertyConst& x) const { tuple(w, "PropertyConst", x.value); }
  void operator()(const typename E::Var& x) const { tuple(w, "Var", x.name); }
  // The field is optional and stays visible when absent, which separates a whole row value from
  // one field of it.
  void operator()(const typename E::RowField& x) const {
    record(w, "RowField", field("alias", x.alias), field("field", x.field));
  }
  // The inner name tells which graph access it is, so the id of a node reads Graph(NodeId { var:
  // ... }).
  void operator()(const typename E::Graph& x) const { tuple(w, "Graph", x.ref); }
  void operator()(const typename E::RuntimeNodeRef& x) const { tuple(w, "RuntimeNodeRef", x.var); }
  void operator()(const typename E::RuntimeEdgeRef& x) const { tuple(w, "RuntimeEdgeRef", x.var); }
  void operator()(const typename E::RuntimePathRef& x) const { tuple(w, "RuntimePathRef", x.var); }
  void operator()(const typename E::RuntimeNan&) const { w.unit("RuntimeNan"); }
  // The operator comes first, then left and right: a sum prints as Binary(Add, left, right). NOT
  // stays visible as Xor with a true constant here, unlike in the Cypher text.
  void operator()(const typename E::Binary& x) const { tuple(w, "Binary", x.op, x.lhs, x.rhs); }
  void operator()(const typename E::List& x) const { tuple(w, "List", x.items); }
  void operator()(const typename E::Map& x) const { tuple(w, "Map", x.entries); }
  void operator()(const typename E::TemporalConstructor& x) const { tuple(w, "TemporalConstructor", x.ctor); }
  // Printed as a record because the condition and the transform may each be absent, and a
  // positional form would leave unclear which one is present.
  void operator()(const typename E::ListComprehension& x) const {
    record(w, "ListComprehension", field("iterator_alias", x.iterator_alias), field("source", x.source),
           field("condition", x.condition), field("transform", x.transform));
  }
  void operator()(const typename E::ListAccess& x) const { tuple(w, "ListAccess", x.list, x.index); }
  // Named fields again, since a slice may lack either bound.
  void operator()(const typename E::ListSlice& x) const {
    record(w, "ListSlice", field("list", x.list), field("start", x.start), field("end", x.end));
  }
  void operator()(const typename E::DynamicPropertyAccess& x) const {
    record(w, "DynamicPropertyAccess", field("value", x.value), field("key", x.key));
  }
  // Differs from the operator above in its key, which is an expression and so prints as a nested
  // tree, not as quoted text.
  void operator()(const typename E::DynamicPropertyAccessExpr& x) const {
    record(w, "DynamicPropertyAccessExpr", field("value", x.value), field("key", x.key));
  }
  void operator()(const typename E::IfNull& x) const { tuple(w, "IfNull", x.value, x.fallback); }
  // The arms print as a list of condition and result pairs. The label else_ keeps the member's
  // underscore, as field labels follow the member names.
  void operator()(const typename E::Case& x) const {
    record(w, "Case", field("test", x.test), field("arms", x.arms), field("else_", x.else_));
  }
  void operator()(const typename E::IsNull& x) const { tuple(w, "IsNull", x.operand); }
  void operator()(const typename E::IsNotNull& x) const { tuple(w, "IsNotNull", x.operand); }
  void operator()(const typename E::Range& x) const { tuple(w, "Range", x.start, x.end, x.step); }
  void operator()(const typename E::Size& x) const { tuple(w, "Size", x.operand); }
  // The pattern is printed in full, including its own filter, so this one operand can span many
  // nested records.
  void operator()(const typename E::PatternCount& x) const { tuple(w, "PatternCount", x.pattern); }
  void operator()(const typename E::Ceil& x) const { tuple(w, "Ceil", x.operand); }
  // A record shows whether a precision was given, where a tuple would leave the second position
  // unexplained.
  void operator()(const typename E::Round& x) const {
    record(w, "Round", field("value", x.value), field("precision", x.precision));
  }
  void operator()(const typename E::ToInteger& x) const { tuple(w, "ToInteger", x.operand); }
  void operator()(const typename E::ToFloat& x) const { tuple(w, "ToFloat", x.operand); }
  void operator()(const typename E::ToBoolean& x) const { tuple(w, "ToBoolean", x.operand); }
  void operator()(const typename E::ToString& x) const { tuple(w, "ToString", x.operand); }
  void operator()(const typename E::Lower& x) const { tuple(w, "Lower", x.operand); }
  void operator()(const typename E::Trim& x) const { tuple(w, "Trim", x.operand); }
  void operator()(const typename E::Labels& x) const { tuple(w, "Labels", x.operand); }
  void operator()(const typename E::Keys& x) const { tuple(w, "Keys", x.operand); }
  void operator()(const typename E::Properties& x) const { tuple(w, "Properties", x.operand); }
  void operator()(const typename E::Type& x) const { tuple(w, "Type", x.operand); }
  void operator()(const typename E::PathNodes& x) const { tuple(w, "PathNodes", x.operand); }
  void operator()(const typename E::PathRels& x) const { tuple(w, "PathRels", x.operand); }
  void operator()(const typename E::PathLength& x) const { tuple(w, "PathLength", x.operand); }
  // Has no operand, so it prints as a bare word like RuntimeNan.
  void operator()(const typename E::Rand&) const { w.unit("Rand"); }
  void operator()(const typename E::Abs& x) const { tuple(w, "Abs", x.operand); }
  void operator()(const typename E::Sqrt& x) const { tuple(w, "Sqrt", x.operand); }
  void operator()(const typename E::StartNode& x) const { tuple(w, "StartNode", x.operand); }
  void operator()(const typename E::EndNode& x) const { tuple(w, "EndNode", x.operand); }
  void operator()(const typename E::Negate& x) const { tuple(w, "Negate", x.operand); }
  void operator()(const typename E::EntityId& x) const { tuple(w, "EntityId", x.operand); }
  void operator()(const typename E::VectorSimilarityCosine& x) const {
    tuple(w, "VectorSimilarityCosine", x.lhs, x.rhs);
  }
  void operator()(const typename E::Head& x) const { tuple(w, "Head", x.operand); }
  void operator()(const typename E::Last& x) const { tuple(w, "Last", x.operand); }
  void operator()(const typename E::Reverse& x) const { tuple(w, "Reverse", x.operand); }
  void operator()(const typename E::All& x) const { tuple(w, "All", x.operand); }
  void operator()(const typename E::Any& x) const { tuple(w, "Any", x.operand); }
  void operator()(const typename E::Single& x) const { tuple(w, "Single", x.operand); }
  void operator()(const typename E::Split& x) const { tuple(w, "Split", x.text, x.separator); }
  // The start and the length are easy to mix up by position, so both carry their names.
  void operator()(const typename E::Substring& x) const {
    record(w, "Substring", field("value", x.value), field("start", x.start), field("length", x.length));
  }
};

// Visitor for graph accesses. They hold a variable and at most a key, a label or a kind, with no
// child expressions, so this is where the descent ends.
template <class V>
struct GraphRefPrinter {
  using G = GraphRef<V>;
  DebugWriter& w;
  void operator()(const typename G::NodeId& x) const { record(w, "NodeId", field("var", x.var)); }
  void operator()(const typename G::EdgeId& x) const { record(w, "EdgeId", field("var", x.var)); }
  void operator()(const typename G::StartNodeId& x) const { record(w, "StartNodeId", field("var", x.var)); }
  void operator()(const typename G::EndNodeId& x) const { record(w, "EndNodeId", field("var", x.var)); }
  // The variable is the relationship, not its start node; the key belongs to the node at that end.
  void operator()(const typename G::StartNodeProp& x) const {
    record(w, "StartNodeProp", field("var", x.var), field("key", x.key));
  }
  void operator()(const typename G::EndNodeProp& x) const {
    record(w, "EndNodeProp", field("var", x.var), field("key", x.key));
  }
  void operator()(const typename G::EdgeType& x) const { record(w, "EdgeType", field("var", x.var)); }
  // The kind is printed with the variable because nodes and edges are kept in separate slot
  // tables: slot 0 of one is not slot 0 of the other.
  void operator()(const typename G::Prop& x) const {
    record(w, "Prop", field("kind", x.kind), field("var", x.var), field("key", x.key));
  }
  void operator()(const typename G::Labels& x) const { record(w, "Labels", field("var", x.var)); }
  void operator()(const typename G::HasLabel& x) const {
    record(w, "HasLabel", field("var", x.var), field("label", x.label));
  }
  // Keys, like Properties and KeyValueStrings below, can be taken of a node or an edge, so the
  // kind is shown; Labels needs none.
  void operator()(const typename G::Keys& x) const { record(w, "Keys", field("kind", x.kind), field("var", x.var)); }
  void operator()(const typename G::Properties& x) const {
    record(w, "Properties", field("kind", x.kind), field("var", x.var));
  }
  void operator()(const typename G::KeyValueStrings& x) const {
    record(w, "KeyValueStrings", field("kind", x.kind), field("var", x.var));
  }
  void operator()(const typename G::PathNodes& x) const { record(w, "PathNodes", field("var", x.var)); }
  void operator()(const typename G::PathRels& x) const { record(w, "PathRels", field("var", x.var)); }
  void operator()(const typename G::PathLength& x) const { record(w, "PathLength", field("var", x.var)); }
};

// Visitor for the two sides of a predicate. Simple operands print directly, and the Expr
// alternative leads back into the guarded expression printer.
template <class V>
struct OperandPrinter {
  using O = IROperand<V>;
  DebugWriter& w;
  void operator()(const typename O::Prop& x) const {
    record(w, "Prop", field("kind", x.kind), field("var", x.var), field("key", x.key));
  }
  // Same shape as the RowField expression, so the enclosing name is what shows whether it sits in
  // an operand or in an expression tree.
  void operator()(const typename O::RowField& x) const {
    record(w, "RowField", field("alias", x.alias), field("field", x.field));
  }
  void operator()(const typename O::Label& x) const {
    record(w, "Label", field("var", x.var), field("label", x.label));
  }
  void operator()(const typename O::Const& x) const { tuple(w, "Const", x.value); }
  void operator()(const typename O::BindCol& x) const { tuple(w, "BindCol", x.column); }
  void operator()(const typename O::Expr& x) const { tuple(w, "Expr", x.expr); }
};

// Visitor for filter trees. And and Or hold a list of children and print as And([...]), however
// many there are, while Not has exactly one child.
template <class V>
struct FilterPrinter {
  using F = IRFilter<V>;
  DebugWriter& w;
  void operator()(const typename F::Pred& x) const { tuple(w, "Pred", x.predicate); }
  // Pattern and subquery tests are separate alternatives: one prints the elements to match, the
  // other a body with its correlations.
  void operator()(const typename F::ExistsPattern& x) const { tuple(w, "ExistsPattern", x.pattern); }
  void operator()(const typename F::ExistsSubquery& x) const { tuple(w, "ExistsSubquery", x.subquery); }
  void operator()(const typename F::And& x) const { tuple(w, "And", x.children); }
  void operator()(const typename F::Or& x) const { tuple(w, "Or", x.children); }
  void operator()(const typename F::Not& x) const { tuple(w, "Not", x.child); }
};

// Visitor for the place where a filter is applied. GlobalWhere stands alone; the others carry the
// part, variable or segment they belong to.
struct PlacementPrinter {
  using P = FilterPlacement;
  DebugWriter& w;
  void operator()(const P::GlobalWhere&) const { w.unit("GlobalWhere"); }
  void operator()(const P::OptionalWhere& x) const { tuple(w, "OptionalWhere", x.part); }
  void operator()(const P::PerNodeFilter& x) const { tuple(w, "PerNodeFilter", x.var); }
  void operator()(const P::PerEdgeFilter& x) const { tuple(w, "PerEdgeFilter", x.var); }
  void operator()(const P::VarLenHopPredicate& x) const { tuple(w, "VarLenHopPredicate", x.segment); }
};

// Visitor for what an aggregate runs over. Star has no payload, the graph forms name a slot, and a
// general argument is wrapped in Expr.
struct AggArgPrinter {
  using A = AggArg;
  DebugWriter& w;
  void operator()(const A::Star&) const { w.unit("Star"); }
  void operator()(const A::NodeId& x) const { record(w, "NodeId", field("var", x.var)); }
  void operator()(const A::EdgeId& x) const { record(w, "EdgeId", field("var", x.var)); }
  void operator()(const A::Path& x) const { record(w, "Path", field("var", x.var)); }
  void operator()(const A::PathNodes& x) const { record(w, "PathNodes", field("var", x.var)); }
  void operator()(const A::PathRels& x) const { record(w, "PathRels", field("var", x.var)); }
  void operator()(const A::PathLength& x) const { record(w, "PathLength", field("var", x.var)); }
  void operator()(const A::EdgeType& x) const { record(w, "EdgeType", field("var", x.var)); }
  void operator()(const A::NodeProp& x) const { record(w, "NodeProp", field("var", x.var), field("key", x.key)); }
  void operator()(const A::EdgeProp& x) const { record(w, "EdgeProp", field("var", x.var), field("key", x.key)); }
  void operator()(const A::Expr& x) const { tuple(w, "Expr", x.expr); }
};

// Visitor for result columns. Apart from Agg, whose alias sits inside the AggItem, the
// alternatives print the alias as their last or next-to-last field.
struct ReturnItemPrinter {
  using R = ReturnItem;
  DebugWriter& w;
  // Common shape of the items that are just a variable and an alias. The field refers to the
  // by-value parameter, which lives until record returns.
  void var_alias(std::string_view name, VarSlot var, const std::string& alias) const {
    record(w, name, field("var", var), field("alias", alias));
  }
  void operator()(const R::Node& x) const { var_alias("Node", x.var, x.alias); }
  void operator()(const R::NodeProperty& x) const {
    record(w, "NodeProperty", field("var", x.var), field("key", x.key), field("alias", x.alias));
  }
  void operator()(const R::NodeId& x) const { var_alias("NodeId", x.var, x.alias); }
  void operator()(const R::Edge& x) const { var_alias("Edge", x.var, x.alias); }
  void operator()(const R::EdgeProperty& x) const {
    record(w, "EdgeProperty", field("var", x.var), field("key", x.key), field("alias", x.alias));
  }
  void operator()(const R::EdgeId& x) const { var_alias("EdgeId", x.var, x.alias); }
  void operator()(const R::EdgeType& x) const { var_alias("EdgeType", x.var, x.alias); }
  void operator()(const R::Path& x) const { var_alias("Path", x.var, x.alias); }
  void operator()(const R::PathNodes& x) const { var_alias("PathNodes", x.var, x.alias); }
  void operator()(const R::PathRels& x) const { var_alias("PathRels", x.var, x.alias); }
  void operator()(const R::PathLength& x) const { var_alias("PathLength", x.var, x.alias); }
  // The phase comes last and tells on which side of the aggregation the expression is computed.
  void operator()(const R::Scalar& x) const {
    record(w, "Scalar", field("expr", x.expr), field("alias", x.alias), field("phase", x.phase));
  }
  void operator()(const R::Agg& x) const { tuple(w, "Agg", x.item); }
};

}  // namespace

// The name tables are local to this translation unit, so other code prints these enums through
// this overload and the three after it.
void write_debug(DebugWriter& w, VarKind kind) { put(w, kind); }
void write_debug(DebugWriter& w, IRBinOp op) { put(w, op); }
void write_debug(DebugWriter& w, PropOp op) { put(w, op); }
void write_debug(DebugWriter& w, EdgeDirection direction) { put(w, direction); }

// A plain visit without a guard, as a placement contains no tree.
void write_debug(DebugWriter& w, const FilterPlacement& placement) {
  std::visit(PlacementPrinter{w}, placement.node);
}

// Prints the body before the correlations that link it to the outer query.
void write_debug(DebugWriter& w, const IRExistsSubqueryT& subquery) {
  record(w, "IRExistsSubqueryT", field("body", subquery.body), field("correlations", subquery.correlations));
}

void write_debug(DebugWriter& w, const AggArg& arg) { std::visit(AggArgPrinter{w}, arg.node); }

// The same fields are printed for all aggregate kinds, so Count shows a percentile field too. The
// fixed layout keeps dumps of different aggregates comparable.
void write_debug(DebugWriter& w, const AggItem& item) {
  record(w, "AggItem", field("kind", item.kind), field("arg", item.arg), field("percentile", item.percentile),
         field("distinct", item.distinct), field("alias", item.alias));
}

void write_debug(DebugWriter& w, const ReturnItem& item) { std::visit(ReturnItemPrinter{w}, item.node); }

// The key refers to a column by name, so the expression behind it is found among the projection's
// items and not here.
void write_debug(DebugWriter& w, const ProjectionOrderKey& key) {
  record(w, "ProjectionOrderKey", field("name", key.name), field("order", key.order));
}

// Three states are kept apart: no filter, a scalar expression and a filter tree. Printing None as
// a word avoids confusing it with an empty tree.
void write_debug(DebugWriter& w, const ProjectionFilter& filter) {
  std::visit(ql::Overloaded{
                 [&](const ProjectionFilter::None&) { w.unit("None"); },
                 [&](const ProjectionFilter::Scalar& x) { tuple(w, "Scalar", x.expr); },
                 [&](const ProjectionFilter::Filter& x) { tuple(w, "Filter", x.filter); },
             },
             filter.node);
}

// Field order is chosen here: where, skip and limit come before the items and the order keys, and
// the three flags close the record. Reordering the arguments changes the dump, even though the
// struct stays the same.
void write_debug(DebugWriter& w, const StagedProjection& p) {
  record(w, "StagedProjection", field("where_filter", p.where_filter), field("skip", p.skip), field("limit", p.limit),
         field("items", p.items), field("order_by", p.order_by), field("is_with", p.is_with),
         field("distinct", p.distinct), field("has_aggregation", p.has_aggregation));
}

// Pairs the unwound expression with the slot that receives its elements.
void write_debug(DebugWriter& w, const UnwindSource& source) {
  record(w, "UnwindSource", field("expr", source.expr), field("slot", source.slot));
}

// Node and relationship slots print as two separate lists, each in stored order, followed by the
// path they make up.
void write_debug(DebugWriter& w, const PathBinding& binding) {
  record(w, "PathBinding", field("node_slots", binding.node_slots), field("rel_slots", binding.rel_slots),
         field("path", binding.path));
}

// Name maps are printed in sorted order by put, so two scopes with equal bindings give equal text.
void write_debug(DebugWriter& w, const BlockScope& scope) {
  record(w, "BlockScope", field("node_vars", scope.node_vars), field("rel_vars", scope.rel_vars),
         field("scalar_vars", scope.scalar_vars), field("node_slots", scope.node_slots),
         field("rel_slots", scope.rel_slots), field("path_vars", scope.path_vars),
         field("bound_sources", scope.bound_sources));
}

void write_debug(DebugWriter& w, const NodeSlot& slot) {
  // The value slot shows only where a row value names the node.
  if (slot.value) {
    // The two halves of the value slot are flattened into the record itself, at its end, so the
    // leading fields look the same with and without them.
    record(w, "NodeSlot", field("labels", slot.labels), field("filter", slot.filter), field("node", slot.node),
           field("value_row", slot.value->row), field("value_variable", slot.value->variable));
    // Leaves before the shorter record below, which would otherwise print the same slot a second
    // time.
    return;
  }
  // Without a value slot the two extra fields are left out entirely and not shown as absent.
  record(w, "NodeSlot", field("labels", slot.labels), field("filter", slot.filter), field("node", slot.node));
}

// Follows the rule of NodeSlot: value_row and value_variable appear only when a value slot is set,
// after the fields both forms share. A field added to an edge slot has to go into both record
// calls.
void write_debug(DebugWriter& w, const EdgeSlot& slot) {
  if (slot.value) {
    record(w, "EdgeSlot", field("types", slot.types), field("filter", slot.filter), field("edge", slot.edge),
           field("from", slot.from), field("to", slot.to), field("scope", slot.scope),
           field("direction", slot.direction), field("value_row", slot.value->row),
           field("value_variable", slot.value->variable));
    return;
  }
  record(w, "EdgeSlot", field("types", slot.types), field("filter", slot.filter), field("edge", slot.edge),
         field("from", slot.from), field("to", slot.to), field("scope", slot.scope),
         field("direction", slot.direction));
}

// Unlike a single edge, a variable-length segment has bounds and prints them first; the remaining
// fields follow the edge closely, so the two can be compared.
void write_debug(DebugWriter& w, const VarLenSlot& slot) {
  record(w, "VarLenSlot", field("min", slot.min), field("max", slot.max), field("types", slot.types),
         field("var", slot.var), field("filter", slot.filter), field("id", slot.id), field("from", slot.from),
         field("to", slot.to), field("scope", slot.scope), field("direction", slot.direction));
}

// The nodes and edges of the path are two lists, so the alternation between them has to be read
// from their positions.
void write_debug(DebugWriter& w, const PathSlot& slot) {
  record(w, "PathSlot", field("nodes", slot.nodes), field("edges", slot.edges), field("id", slot.id));
}

// Combines the variable lists, the slots and the lookup indexes of one read. The slots print
// through their own overloads, so a node named by a row value shows its extra fields here as well.
void write_debug(DebugWriter& w, const ReadShape& shape) {
  record(w, "ReadShape", field("node_vars", shape.node_vars), field("edge_vars", shape.edge_vars),
         field("nodes", shape.nodes), field("edges", shape.edges), field("varlens", shape.varlens),
         field("paths", shape.paths), field("outer_vars", shape.outer_vars), field("filter", shape.filter),
         field("node_index", shape.node_index), field("edge_index", shape.edge_index),
         field("path_index", shape.path_index));
}

// The shape is nested as a full ReadShape record, and the part's own where stays separate from the
// filter inside that shape.
void write_debug(DebugWriter& w, const OptionalPart& part) {
  record(w, "OptionalPart", field("shape", part.shape), field("where", part.where),
         field("correlated_nodes", part.correlated_nodes), field("correlated_rels", part.correlated_rels),
         field("where_only", part.where_only));
}

// The widest record here; most other printers in this unit are reached from it. The deferred
// filter comes last, after the slots and variables it may mention.
void write_debug(DebugWriter& w, const HybridSegment& s) {
  record(w, "HybridSegment", field("projection", s.projection), field("path_vars", s.path_vars),
         field("bound_sources", s.bound_sources), field("node_vars", s.node_vars), field("rel_vars", s.rel_vars),
         field("node_patterns", s.node_patterns), field("edge_patterns", s.edge_patterns),
         field("varlen_segments", s.varlen_segments), field("filter_row_aliases", s.filter_row_aliases), field("path_bindings", s.path_bindings),
         field("bind_vars", s.bind_vars), field("scalar_vars", s.scalar_vars),
         field("unwind_sources", s.unwind_sources), field("deferred_filter", s.deferred_filter));
}

// The two tree types recurse through the stack guard; everything else nests
// only through them.
template <class V>
void write_debug(DebugWriter& w, const IRExpr<V>& expr) {
  // Each nested expression comes back through this line by way of put, so the guard is consulted
  // once per level. Calling the visitor from elsewhere would skip it and let a deep tree grow the
  // stack unchecked.
  ql::guarded_recursion([&] { std::visit(ExprPrinter<V>{w}, expr.node); });
}

template <class V>
void write_debug(DebugWriter& w, const IRFilter<V>& filter) {
  // Filters need a guard of their own, because a long run of nested Not, And and Or may hold no
  // expression in between.
  ql::guarded_recursion([&] { std::visit(FilterPrinter<V>{w}, filter.node); });
}

template <class V>
void write_debug(DebugWriter& w, const GraphRef<V>& ref) {
  // Needs no guard, since a reference holds no further references.
  std::visit(GraphRefPrinter<V>{w}, ref.node);
}

template <class V>
void write_debug(DebugWriter& w, const IRExistsPattern<V>& pattern) {
  // The pattern's own filter may contain another pattern; that nesting is bounded by the guard in
  // the filter overload, which sits on the loop.
  record(w, "IRExistsPatternT", field("elements", pattern.elements), field("where_", pattern.where_));
}

template <class V>
void write_debug(DebugWriter& w, const IROperand<V>& operand) {
  // Adds no guard itself: an operand nests only through its Expr alternative, which is guarded.
  std::visit(OperandPrinter<V>{w}, operand.node);
}

template <class V>
void write_debug(DebugWriter& w, const IRPredicate<V>& predicate) {
  // Printed in reading order with the operator in the middle, unlike Binary, where the operator
  // comes first.
  record(w, "IRPredicateT", field("lhs", predicate.lhs), field("op", predicate.op), field("rhs", predicate.rhs));
}

// The template bodies are in this source file, so other translation units can link only against
// the versions instantiated here. A further variable type would need its own set of lines.
// Instantiating both also checks that the visitors cover all alternatives for names as well as
// slots.
template void write_debug(DebugWriter&, const IRExpr<VarName>&);
template void write_debug(DebugWriter&, const IRExpr<VarSlot>&);
template void write_debug(DebugWriter&, const GraphRef<VarName>&);
template void write_debug(DebugWriter&, const GraphRef<VarSlot>&);
template void write_debug(DebugWriter&, const IRExistsPattern<VarName>&);
template void write_debug(DebugWriter&, const IRExistsPattern<VarSlot>&);
template void write_debug(DebugWriter&, const IROperand<VarName>&);
template void write_debug(DebugWriter&, const IROperand<VarSlot>&);
template void write_debug(DebugWriter&, const IRPredicate<VarName>&);
template void write_debug(DebugWriter&, const IRPredicate<VarSlot>&);
template void write_debug(DebugWriter&, const IRFilter<VarName>&);
template void write_debug(DebugWriter&, const IRFilter<VarSlot>&);

}  // namespace nuxo::core
