/*
 * Turns UNWIND lists and range() bounds into SQL text. A constant list goes through
 * unwind_literal_list_sql, which tries a bound value, then a recursive query for an integer
 * progression, then a VALUES list whose cells come from literal_value_sql and, for nested data,
 * from the JSON writers. Range bounds are checked by check_range_bound before they are written as
 * staged expressions. Lists computed per row go to unwind_sources_sql, which adds joins item by
 * item and hands each element's SQL on to the items after it. No state is kept between calls.
 */
#include "core/backends/default/staged/unwind_sources.h"

#include <cstdint>
#include <string>
#include <variant>

#include "core/backends/default/sql/expr_sql_writer.h"
#include "core/backends/default/sql/operand_binding.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_literals.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/backends/default/staged/bound_constants.h"
#include "core/backends/default/staged/staged_messages.h"
#include "ql/analyzer/mixed_list_item.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "types/json_writer.h"

namespace nuxo::core {

namespace {

using I = IRExprIdT;
using Text = Result<std::string, QueryError>;

QueryError non_finite() { return QueryError::invalid_query(std::string(msg::kNonFiniteFloatLiteral)); }

// Recognises the error by kind and message, so it must compare with the same constant that
// non_finite() uses. unwind_literal_list_sql relies on it to pass this error on, while other
// element errors there only mean that the list has no literal source.
bool non_finite_error(const QueryError& error) {
  return error.kind == QueryError::Kind::InvalidQuery && error.message == msg::kNonFiniteFloatLiteral;
}

Status<QueryError> append_float(std::string& out, double value) {
  if (!types::write_float_text(out, value)) return Err(non_finite());
  return {};
}

// Also writes map keys. Text that the writer refuses becomes a shape error, not an invalid query,
// so for a list element it ends in "no literal source" rather than in a failed query.
Status<QueryError> append_string(std::string& out, std::string_view text) {
  if (!types::write_json_string(out, text)) {
    return Err(msg::stage3_shape(msg::kLiteralNestedNonConst));
  }
  return {};
}

// A JSON array of `values`, each written by `element`; stops at the first
// element that fails.
template <class Values, class Element>
Status<QueryError> append_json_array(std::string& out, const Values& values, Element element) {
  // When an element fails, the bracket and the elements before it stay in the output, so a caller
  // has to drop the text on error, as literal_json_text does.
  out += '[';
  bool first = true;
  for (const auto& value : values) {
    if (!first) out += ',';
    first = false;
    if (auto ok = element(value); !ok) return ok;
  }
  out += ']';
  return {};
}

// Writes one constant as JSON. The typed lists share append_json_array, while a mixed list is read
// by index and each item comes back through this function, so [1, 'a', null] gives [1,"a",null].
Status<QueryError> append_prim_json(std::string& out, const PrimV& value) {
  return std::visit(
      ql::Overloaded{
          [&](const NullV&) -> Status<QueryError> {
            out += "null";
            return {};
          },
          [&](const BoolV& v) -> Status<QueryError> {
            out += v.value ? "true" : "false";
            return {};
          },
          [&](const IntV& v) -> Status<QueryError> {
            types::write_json_integer(out, v.value);
            return {};
          },
          [&](const FloatV& v) { return append_float(out, v.value); },
          [&](const StringV& v) { return append_string(out, v.value); },
          [&](const BoolListV& v) {
            return append_json_array(out, v.values, [&](bool b) -> Status<QueryError> {
              out += b ? "true" : "false";
              return {};
            });
          },
          [&](const IntListV& v) {
            return append_json_array(out, v.values, [&](std::int64_t n) -> Status<QueryError> {
              types::write_json_integer(out, n);
              return {};
            });
          },
          [&](const FloatListV& v) { return append_json_array(out, v.values, [&](double d) { return append_float(out, d); }); },
          [&](const StringListV& v) {
            return append_json_array(out, v.values, [&](const std::string& t) { return append_string(out, t); });
          },
          [&](const MixedListV& v) -> Status<QueryError> {
            out += '[';
            for (std::size_t i = 0; i < v.size(); ++i) {
              if (i > 0) out += ',';
              if (auto ok = append_prim_json(out, ql::analyzer::mixed_list_item(v, i)); !ok) return ok;
            }
            out += ']';
            return {};
          },
      },
      value);
}

Status<QueryError> append_json(std::string& out, const I& e);

// Accepts constants, lists and maps, nested to any mix: {a: [1, null]} becomes {"a":[1,null]}.
// Temporal constants are refused with their own message, and whatever else is left counts as not
// constant. Children must be written through append_json, not by calling this function directly,
// or they would miss the recursion guard.
Status<QueryError> append_json_node(std::string& out, const I& e) {
  if (const auto* c = std::get_if<I::Const>(&e.node)) return append_prim_json(out, c->value);
  if (const auto* list = std::get_if<I::List>(&e.node)) {
    return append_json_array(out, list->items, [&](const I& item) { return append_json(out, item); });
  }
  if (const auto* map = std::get_if<I::Map>(&e.node)) {
    out += '{';
    for (std::size_t i = 0; i < map->entries.size(); ++i) {
      if (i > 0) out += ',';
      if (auto ok = append_string(out, map->entries[i].first); !ok) return ok;
      out += ':';
      if (auto ok = append_json(out, map->entries[i].second); !ok) return ok;
    }
    out += '}';
    return {};
  }
  if (std::holds_alternative<I::PropertyConst>(e.node)) return Err(msg::stage3_shape(msg::kLiteralNestedTemporal));
  return Err(msg::stage3_shape(msg::kLiteralNestedNonConst));
}

Status<QueryError> append_json(std::string& out, const I& e) {
  return ql::guarded_recursion([&] { return append_json_node(out, e); });
}

// Depends on the order of PrimV's alternatives: indexes 0 to 4 must be the non-list values and the
// lists must follow. Adding or moving an alternative means revisiting this number, since both the
// range check and literal_value_sql branch on it.
bool is_list_const(const PrimV& value) { return value.index() >= 5; }

// The elements of a constant list, or none when the list is not written as
// constants.
std::optional<std::vector<I>> literal_elements(const I& list) {
  if (const auto* c = std::get_if<I::Const>(&list.node)) {
    std::vector<I> out;
    const bool listed = std::visit(
        ql::Overloaded{
            [&](const BoolListV& v) {
              for (bool b : v.values) out.emplace_back(I::Const{BoolV{b}});
              return true;
            },
            [&](const IntListV& v) {
              for (std::int64_t i : v.values) out.emplace_back(I::Const{IntV{i}});
              return true;
            },
            [&](const FloatListV& v) {
              for (double d : v.values) out.emplace_back(I::Const{FloatV{d}});
              return true;
            },
            [&](const StringListV& v) {
              for (const auto& s : v.values) out.emplace_back(I::Const{StringV{s}});
              return true;
            },
            [&](const MixedListV& v) {
              for (std::size_t i = 0; i < v.size(); ++i) out.emplace_back(I::Const{ql::analyzer::mixed_list_item(v, i)});
              return true;
            },
            // A value that is not a list unwinds to one row holding it;
            // null to none.
            [](const NullV&) { return true; },
            [&](const auto&) {
              out.push_back(list);
              return true;
            },
        },
        c->value);
    if (!listed) return std::nullopt;
    return out;
  }
  // A lone temporal constant or map is not a list, so it unwinds to one row holding itself, like a
  // scalar constant above.
  if (std::holds_alternative<I::PropertyConst>(list.node) || std::holds_alternative<I::Map>(list.node)) {
    return std::vector<I>{list};
  }
  if (const auto* list_node = std::get_if<I::List>(&list.node)) {
    // Only the outer level is looked at. A list such as [1, [x]] with a variable x passes here,
    // and is turned down later when literal_value_sql tries to write the inner list as JSON.
    for (const I& item : list_node->items) {
      const bool constant = std::holds_alternative<I::Const>(item.node) ||
                            std::holds_alternative<I::PropertyConst>(item.node) ||
                            std::holds_alternative<I::List>(item.node) || std::holds_alternative<I::Map>(item.node);
      if (!constant) return std::nullopt;
    }
    return list_node->items;
  }
  return std::nullopt;
}

// first, d and last of an integer progression of at least two elements.
struct Progression {
  std::int64_t first;
  std::int64_t step;
  std::int64_t last;
};

// Finds the common step of the values, so [1, 4, 7] gives first 1, step 3, last 7, and [9, 6]
// gives step -3. Fewer than two values have no step.
std::optional<Progression> values_progression(const std::vector<std::int64_t>& values) {
  if (values.size() < 2) return std::nullopt;
  std::int64_t step = 0;
  // A step of 0, as in [5, 5], must be refused because the recursive query built from it would
  // never reach its end. A difference that does not fit in 64 bits is refused as well.
  if (__builtin_sub_overflow(values[1], values[0], &step) || step == 0) return std::nullopt;
  for (std::size_t k = 2; k < values.size(); ++k) {
    std::int64_t d = 0;
    if (__builtin_sub_overflow(values[k], values[k - 1], &d) || d != step) return std::nullopt;
  }
  return Progression{values.front(), step, values.back()};
}

// Accepts only elements that are all integer constants; a single float, null or nested list sends
// the whole list to the VALUES form.
std::optional<Progression> integer_progression(const std::vector<I>& elements) {
  if (elements.size() < 2) return std::nullopt;
  std::vector<std::int64_t> values;
  values.reserve(elements.size());
  for (const I& e : elements) {
    const auto* c = std::get_if<I::Const>(&e.node);
    const auto* i = c == nullptr ? nullptr : std::get_if<IntV>(&c->value);
    if (i == nullptr) return std::nullopt;
    values.push_back(i->value);
  }
  return values_progression(values);
}

// Shapes a range() bound may take when the incoming row alone decides it.
Status<QueryError> check_range_bound(const I& e, const BindsRowNames& names);

// A null pointer stands for an optional operand that was not given, such as the length of a
// substring, and is skipped. The first child that fails decides the error.
Status<QueryError> check_range_children(std::initializer_list<const I*> children, const BindsRowNames& names) {
  for (const I* child : children) {
    if (child == nullptr) continue;
    if (auto ok = check_range_bound(*child, names); !ok) return ok;
  }
  return {};
}

// Works as a list of permitted shapes: operators and functions pass when their operands pass, and
// a node type not named here falls to the last handler and is refused. A new expression type
// therefore stays out of range() bounds until it gets a handler of its own.
Status<QueryError> check_range_node(const I& e, const BindsRowNames& names) {
  using S = Status<QueryError>;
  const auto opt = [](const I::OptBox& box) -> const I* { return box ? &**box : nullptr; };
  return std::visit(
      ql::Overloaded{
          [](const I::Const& c) -> S {
            if (is_list_const(c.value)) return Err(msg::stage3_shape(msg::kRangeScalarBounds));
            return {};
          },
          [](const I::PropertyConst&) -> S { return Err(msg::stage3_shape(msg::kRangeTemporalBounds)); },
          [](const I::TemporalConstructor&) -> S { return Err(msg::stage3_shape(msg::kRangeTemporalBounds)); },
          [&](const I::Var& v) -> S {
            // Three things can go wrong, tested in this order: a negative slot, a slot without a
            // name, and a name that the row does not hold. The first two are shape errors; the
            // last is reported as an invalid query that names the scalar.
            if (v.name < 0) return Err(msg::stage3_shape(msg::kRangeNegativeSlot));
            const std::string* name = names.scalar_name(v.name);
            if (name == nullptr) return Err(msg::stage3_shape(msg::kRangeSlotOutOfBounds));
            if (!names.holds(*name)) return Err(QueryError::invalid_query(msg::range_unknown_scalar(*name)));
            return {};
          },
          [&](const I::RowField& f) -> S {
            if (names.row_field(f.alias, std::nullopt)) return {};
            return Err(QueryError::invalid_query(msg::range_unknown_row_alias(f.alias)));
          },
          [](const I::RuntimeNodeRef&) -> S { return Err(msg::stage3_shape(msg::kRangeRuntimeValues)); },
          [](const I::RuntimeEdgeRef&) -> S { return Err(msg::stage3_shape(msg::kRangeRuntimeValues)); },
          [](const I::RuntimePathRef&) -> S { return Err(msg::stage3_shape(msg::kRangeRuntimeValues)); },
          [](const I::RuntimeNan&) -> S { return Err(msg::stage3_shape(msg::kRangeRuntimeValues)); },
          [&](const I::Binary& b) -> S {
            // Every operator is listed and there is no default, so that a compiler with switch
            // warnings on can point here when an operator is added. Those that break out reach the
            // arithmetic-only error below.
            switch (b.op) {
              case IRBinOp::Add:
              case IRBinOp::Sub:
              case IRBinOp::Mul:
              case IRBinOp::Div:
              case IRBinOp::Mod:
              case IRBinOp::Pow: return check_range_children({&*b.lhs, &*b.rhs}, names);
              case IRBinOp::Concat:
              case IRBinOp::Eq:
              case IRBinOp::Ne:
              case IRBinOp::Lt:
              case IRBinOp::Lte:
              case IRBinOp::Gt:
              case IRBinOp::Gte:
              case IRBinOp::In:
              case IRBinOp::StartsWith:
              case IRBinOp::EndsWith:
              case IRBinOp::Contains:
              case IRBinOp::And:
              case IRBinOp::Or:
              case IRBinOp::Xor: break;
            }
            return Err(msg::stage3_shape(msg::kRangeArithmeticOnly));
          },
          [&](const I::IfNull& n) { return check_range_children({&*n.value, &*n.fallback}, names); },
          [&](const I::Case& c) -> S {
            if (auto ok = check_range_children({opt(c.test), &*c.else_}, names); !ok) return ok;
            for (const auto& [when, then] : c.arms) {
              // With a test value the WHEN parts are values to compare it with, and are checked
              // like any operand. Without one they are conditions, which this check would refuse
              // for their comparisons, so only the THEN and ELSE results are checked.
              if (c.test) {
                if (auto ok = check_range_bound(when, names); !ok) return ok;
              }
              if (auto ok = check_range_bound(then, names); !ok) return ok;
            }
            return {};
          },
          [&](const I::Size& u) { return check_range_bound(*u.operand, names); },
          [&](const I::Ceil& u) { return check_range_bound(*u.operand, names); },
          [&](const I::Round& r) { return check_range_children({&*r.value, opt(r.precision)}, names); },
          [&](const I::ToInteger& u) { return check_range_bound(*u.operand, names); },
          [&](const I::ToFloat& u) { return check_range_bound(*u.operand, names); },
          [&](const I::ToBoolean& u) { return check_range_bound(*u.operand, names); },
          [&](const I::ToString& u) { return check_range_bound(*u.operand, names); },
          [&](const I::Lower& u) { return check_range_bound(*u.operand, names); },
          [&](const I::Trim& u) { return check_range_bound(*u.operand, names); },
          [](const I::Rand&) -> S { return {}; },
          [&](const I::Abs& u) { return check_range_bound(*u.operand, names); },
          [&](const I::Sqrt& u) { return check_range_bound(*u.operand, names); },
          [&](const I::Negate& u) { return check_range_bound(*u.operand, names); },
          [&](const I::Substring& s) { return check_range_children({&*s.value, &*s.start, opt(s.length)}, names); },
          [](const auto&) -> S { return Err(msg::stage3_shape(msg::kRangeUnsupportedShape)); },
      },
      e.node);
}

// The entry for each operand as well as for the whole bound, so every level of nesting passes
// through the recursion guard.
Status<QueryError> check_range_bound(const I& e, const BindsRowNames& names) {
  return ql::guarded_recursion([&] { return check_range_node(e, names); });
}

// The context keeps a pointer to the names, not a copy, so the names must outlive every use of it.
ExprSqlContext staged_context(const StagedNames& names) {
  ExprSqlContext ctx;
  ctx.mode = ExprSqlMode::Staged;
  ctx.staged = &names;
  ctx.names = NameTables::StatementCopies;
  return ctx;
}

}  // namespace

std::string unwind_source_alias(std::string_view alias) { return sql_quote_ident("u_" + std::string(alias)); }

// Text written before a failure is discarded with the local string, so a caller sees either the
// complete JSON or the error.
Text literal_json_text(const I& element) {
  std::string out;
  if (auto ok = append_json(out, element); !ok) return Err(std::move(ok).error());
  return out;
}

// Chooses the SQL form by the kind of element: lists and maps go through JSON text, plain
// constants and temporal constants through their own literal writers. For the element [1, 2] the
// text [1,2] is quoted, wrapped in json() and passed to json_value_sql. A shape outside these is
// an error.
Text literal_value_sql(const I& element) {
  const auto json_literal = [&]() -> Text {
    auto text = literal_json_text(element);
    if (!text) return text;
    return json_value_sql("json(" + sql_string_literal(*text) + ")");
  };
  if (std::holds_alternative<I::List>(element.node) || std::holds_alternative<I::Map>(element.node)) {
    return json_literal();
  }
  if (const auto* c = std::get_if<I::Const>(&element.node)) {
    // Nested lists are run-time JSON values, as lists built in SQL are.
    if (is_list_const(c->value)) return json_literal();
    auto literal = prim_literal_sql(c->value);
    if (!literal) return Err(std::move(literal).error());
    return std::move(literal->sql);
  }
  if (const auto* p = std::get_if<I::PropertyConst>(&element.node)) {
    auto literal = property_value_sql_literal(p->value);
    if (!literal) return Err(QueryError::invalid_query(std::move(literal).error()));
    return std::move(*literal);
  }
  return Err(msg::stage3_shape(msg::kLiteralListShape));
}

// Gives an empty optional, not an error, when the list cannot be written as constants, so the
// caller must test both the Result and the optional inside it. Any source returned has the columns
// value and ord, with ord counting from 0 in the forms written out here.
Result<std::optional<std::string>, QueryError> unwind_literal_list_sql(const I& list, std::vector<BoundBlob>& blobs) {
  // A long typed list, unless a progression, is bound and read back element
  // by element.
  if (const auto* c = std::get_if<I::Const>(&list.node)) {
    // A progression skips the binding because its three numbers describe it fully, however long it
    // is. When bound_constant_sql gives nothing, the list goes on to the forms below.
    const auto* ints = std::get_if<IntListV>(&c->value);
    if (ints == nullptr || !values_progression(ints->values)) {
      if (auto bound = bound_constant_sql(c->value, blobs)) {
        return std::optional<std::string>("(SELECT value, key AS ord FROM nuxo_list_each(" + *bound + "))");
      }
    }
  }
  auto elements = literal_elements(list);
  if (!elements) return std::optional<std::string>();
  // An empty VALUES list is not valid SQL, so an empty or null list becomes a SELECT that has both
  // columns and no rows.
  if (elements->empty()) return std::optional<std::string>("(SELECT NULL AS value, 0 AS ord WHERE 0)");
  if (auto p = integer_progression(*elements)) {
    // The next value is tested before it is added, and the direction of the test follows the sign
    // of the step. For first 1, step 3, last 7 the rows are (1, 0), (4, 1) and (7, 2); then 10 <=
    // 7 fails and the recursion stops. The parentheses keep a negative step or last value intact
    // as an operand.
    return std::optional<std::string>(fill_template(
        "(\nWITH RECURSIVE \"__range\"(value, ord) AS (\n    SELECT {first} AS value, 0 AS ord\n    UNION ALL\n"
        "    SELECT value + ({step}), ord + 1\n    FROM \"__range\"\n    WHERE CASE\n"
        "        WHEN ({step}) > 0 THEN value + ({step}) <= ({last})\n        ELSE value + ({step}) >= ({last})\n"
        "    END\n)\nSELECT value, ord FROM \"__range\"\n)",
        {{"first", std::to_string(p->first)}, {"step", std::to_string(p->step)}, {"last", std::to_string(p->last)}}));
  }
  // One VALUES row per element: VALUES has no compound-SELECT term limit.
  std::string rows;
  // The index is written beside each value, so the list order can be recovered from ord: ['a',
  // 'b'] gives a row for 'a' with 0 and one for 'b' with 1.
  for (std::size_t i = 0; i < elements->size(); ++i) {
    auto value = literal_value_sql((*elements)[i]);
    if (!value) {
      // A non-finite float fails the query. For other errors the list is reported as having no
      // literal source, and the rows gathered so far are dropped.
      if (non_finite_error(value.error())) return Err(std::move(value).error());
      return std::optional<std::string>();
    }
    rows += i == 0 ? "(" : ",\n  (";
    rows += *value + ", " + std::to_string(i) + ")";
  }
  return std::optional<std::string>("(SELECT column1 AS value, column2 AS ord FROM (VALUES\n  " + rows + "))");
}

// The check must come before the writing, because it is what limits the bound to names the row
// holds and to the permitted shapes.
Text unwind_range_bound_sql(const I& bound, const BindsRowNames& names) {
  if (auto ok = check_range_bound(bound, names); !ok) return Err(std::move(ok).error());
  return write_expr_sql(bound, staged_context(names));
}

// The tests run in order. NULL gives an empty array first; then a blob whose text is valid JSON is
// taken as that JSON, kept if it is an array and wrapped if not, so {"a":1} becomes [{"a":1}].
// Other values go through their JSON text: an array is kept, a text such as 5 becomes [5], and a
// missing or invalid text gives an empty array.
std::string list_json_array_sql(std::string_view value) {
  // The template repeats the value many times, so it goes through bind_operands_once instead of
  // being pasted in directly.
  return bind_operands_once({std::string(value)}, [](const std::vector<std::string>& v) {
    const std::string q = parenthesized(v[0]);
    const std::string t = "CAST(" + q + " AS TEXT)";
    const std::string b = "(typeof(" + q + ") = 'blob' AND json_valid(" + t + ") = 1)";
    const std::string j = value_to_json_text_sql(v[0]);
    return fill_template(
        "(CASE\n            WHEN {q} IS NULL THEN json_array()\n            WHEN {b} THEN\n                CASE\n"
        "                    WHEN json_type({t}) = 'array' THEN {t}\n                    ELSE '[' || {t} || ']'\n"
        "                END\n            WHEN {j} IS NULL THEN json_array()\n"
        "            WHEN json_valid({j}) = 0 THEN json_array()\n            WHEN json_type({j}) = 'array' THEN {j}\n"
        "            ELSE '[' || {j} || ']'\n           END)",
        {{"q", q}, {"b", b}, {"t", t}, {"j", j}});
  });
}

// Builds the joins in item order. The first expression that cannot be written ends the work with
// its error, and the joins built so far are not returned.
Result<DynamicUnwindSql, QueryError> unwind_sources_sql(const std::vector<DynamicUnwind>& items,
                                                        const BindsValueMap& values,
                                                        const MatchFilterScope& row) {
  // A copy, so that aliases added along the way do not reach the caller's map.
  BindsValueMap working = values;
  DynamicUnwindSql out;
  for (const DynamicUnwind& item : items) {
    if (item.alias.empty()) continue;
    // Made anew for each item, after the item before it has put its alias into the working map.
    // With UNWIND xs AS x UNWIND x AS y, the second list is thus written in terms of the element
    // bound to x.
    const MatchFilterScope scope{row.node_vars, row.rel_vars, row.scalar_vars, working,
                                 row.ids,       row.paths,    row.row_paths,   row.carried_paths};
    const auto sql_of = [&](const I& e) { return binding_stage_expr_sql(e, scope); };
    const std::string u = unwind_source_alias(item.alias);
    std::string element;
    // The list's length is known though its elements depend on the row, so the join runs over the
    // positions only and a CASE picks the element's expression. For [n, 7] the positions are 0 and
    // 1, and the arms are WHEN 0 THEN the SQL of n and WHEN 1 THEN 7. The element values
    // themselves do not pass through the joined JSON array.
    if (const auto* list = std::get_if<I::List>(&item.list->node)) {
      std::vector<std::string> positions;
      std::vector<std::string> arms;
      for (std::size_t i = 0; i < list->items.size(); ++i) {
        auto sql = sql_of(list->items[i]);
        if (!sql) return Err(std::move(sql).error());
        positions.push_back(std::to_string(i));
        arms.push_back("WHEN " + std::to_string(i) + " THEN " + *sql);
      }
      // SQLite does not reorder tables across a CROSS JOIN, so an item's source is read after
      // those of the items before it, which its list may use.
      out.joins += "CROSS JOIN json_each(" + json_array_sql(positions) + ") " + u + "\n";
      // A CASE needs at least one WHEN, so an empty list uses a plain NULL as its element.
      element = arms.empty() ? "NULL" : "(CASE CAST((" + u + ".value) AS INTEGER) " + join_sql(arms, " ") + " ELSE NULL END)";
    } else {
      auto sql = sql_of(*item.list);
      if (!sql) return Err(std::move(sql).error());
      out.joins += "CROSS JOIN nuxo_list_each(" + list_json_array_sql(*sql) + ") " + u + "\n";
      element = list_each_value_sql(u);
    }
    // An alias that is already in the map is replaced, so for later items the newest binding of a
    // name wins.
    working.insert_or_assign(item.alias, element);
    working.insert_or_assign(item.alias + "__value", element);
    out.bound.insert_or_assign(item.alias, element);
  }
  return out;
}

}  // namespace nuxo::core
