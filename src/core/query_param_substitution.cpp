/*
 * Walks an analyzed statement and overwrites its parameter references in place with literal
 * expressions. The free functions at the end start a Substitution over a statement, clause list,
 * expression or property map; its methods descend through clauses, patterns and expressions and
 * call one another where these nest. A reference is looked up by name in the parameter set, and
 * the value found goes through query_param_to_literal, which validates it and then builds the
 * expression. Errors come back as a status that stops the walk at once, and replacements made
 * before that point stay in the tree.
 */
#include "core/query_param_substitution.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "core/query_param_messages.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;
using Done = Status<std::string>;

// True for an empty list, so list_literal has to deal with that case before it asks about kinds.
bool all_of_kind(const QueryParamValue::List& list, QueryParamValue::Kind kind) {
  for (const auto& v : list) {
    if (v.kind() != kind) return false;
  }
  return true;
}

// Declared ahead because list_literal and literal_of call each other for nested values.
Result<ExprE, std::string> literal_of(const QueryParamValue& value);

// Picks the most compact form the items allow. [1, 2] becomes one IntListV constant, while [1,
// 2.5] is neither all Integer nor all Float and becomes a ListE of an IntV and a FloatV; integers
// are not widened to make a list uniform.
Result<ExprE, std::string> list_literal(const QueryParamValue::List& list) {
  using K = QueryParamValue::Kind;
  // Without this test an empty list would pass the Bool check below and come out as an empty
  // boolean list.
  if (list.empty()) return ExprE(ListE{});
  if (all_of_kind(list, K::Bool)) {
    BoolListV out;
    for (const auto& v : list) out.values.push_back(v.as_bool());
    return ExprE(ValueE{std::move(out)});
  }
  if (all_of_kind(list, K::Integer)) {
    IntListV out;
    for (const auto& v : list) out.values.push_back(v.as_integer());
    return ExprE(ValueE{std::move(out)});
  }
  if (all_of_kind(list, K::Float)) {
    FloatListV out;
    for (const auto& v : list) out.values.push_back(v.as_float());
    return ExprE(ValueE{std::move(out)});
  }
  if (all_of_kind(list, K::String)) {
    StringListV out;
    for (const auto& v : list) out.values.push_back(v.as_string());
    return ExprE(ValueE{std::move(out)});
  }
  // Reached by mixed scalars and by lists that hold nulls, maps or other lists. Each item is
  // converted on its own, and the first failure is returned in place of the list.
  ListE out;
  out.items.reserve(list.size());
  for (const auto& v : list) {
    auto item = literal_of(v);
    if (!item) return item;
    out.items.push_back(std::move(*item));
  }
  return ExprE(std::move(out));
}

// Expects a value that query_param_to_literal has already validated, as it does no checks itself.
// Lists, maps and row batches come back here for their items, so each nesting level passes through
// the recursion guard.
Result<ExprE, std::string> literal_of(const QueryParamValue& value) {
  return ql::guarded_recursion([&]() -> Result<ExprE, std::string> {
    switch (value.kind()) {
      case QueryParamValue::Kind::Null: return ExprE(ValueE{NullV{}});
      case QueryParamValue::Kind::Bool: return ExprE(ValueE{BoolV{value.as_bool()}});
      case QueryParamValue::Kind::Integer: return ExprE(ValueE{IntV{value.as_integer()}});
      case QueryParamValue::Kind::Float: return ExprE(ValueE{FloatV{value.as_float()}});
      case QueryParamValue::Kind::String: return ExprE(ValueE{StringV{value.as_string()}});
      case QueryParamValue::Kind::List:
        // A list the value already holds typed skips the kind scans of list_literal and becomes a
        // single constant, whichever list type it is.
        if (const auto* typed = value.typed_items()) {
          // The items are shared, not copied.
          return ExprE(ValueE{std::visit([](const auto& list) { return PrimV(list); }, *typed)});
        }
        return list_literal(value.as_list());
      case QueryParamValue::Kind::Map: {
        MapE out;
        for (const auto& [key, v] : value.as_map()) {
          auto item = literal_of(v);
          if (!item) return item;
          out.entries.push_back(MapEntry{key, std::move(*item)});
        }
        return ExprE(std::move(out));
      }
      // A batch becomes a list with one map per row, keyed by column name. With columns a and b, a
      // row of 1 and an absent cell gives {a: 1}.
      case QueryParamValue::Kind::RowBatch: {
        const RowBatch& batch = value.as_row_batch();
        ListE rows;
        rows.items.reserve(batch.rows.size());
        for (const auto& row : batch.rows) {
          MapE entries;
          // Bounded by both lengths, so a row of another width than the column list never reads
          // past either end.
          for (std::size_t c = 0; c < row.size() && c < batch.columns.size(); ++c) {
            // An absent cell leaves its key out of the map instead of adding a null entry.
            if (!row[c]) continue;
            auto cell = literal_of(*row[c]);
            if (!cell) return cell;
            // Of columns that share a name, the last present cell is the value.
            auto same = std::find_if(entries.entries.begin(), entries.entries.end(),
                                     [&](const MapEntry& e) { return e.key == batch.columns[c]; });
            // Columns a, a with cells 1 and 2 give the single entry a: 2, at the position of the
            // first; if the second cell is absent, a stays 1.
            if (same != entries.entries.end()) {
              same->value = std::move(*cell);
            } else {
              entries.entries.push_back(MapEntry{batch.columns[c], std::move(*cell)});
            }
          }
          rows.items.push_back(ExprE(std::move(entries)));
        }
        return ExprE(std::move(rows));
      }
    }
    return ExprE(ValueE{NullV{}});
  });
}

// Keeps only a reference to the parameters, so they must outlive the object. The visits in clause,
// node and general name each alternative without a catch-all, so a new node type does not compile
// until it has a handler here.
class Substitution {
 public:
  explicit Substitution(const QueryParams& params) : params_(params) {}

  // Child expressions are visited through this method rather than through node, so that every
  // level of a deep tree passes the stack guard.
  Done expr(ExprE& e) {
    return ql::guarded_recursion([&] { return node(e); });
  }

  Done exprs(std::vector<ExprE>& items) {
    for (auto& item : items) {
      if (auto ok = expr(item); !ok) return ok;
    }
    return {};
  }

  Done opt_where(std::optional<Where>& w) { return w ? expr(w->expr) : Done(); }

  // Serves pattern properties and map expressions alike. With $props = {a: 1, b: 2}, the lone
  // marker entry of `(n $props)` is replaced by the two entries a and b; an empty parameter map
  // leaves no entries at all.
  Done properties(std::vector<MapEntry>& map) {
    if (map.size() == 1 && map[0].key == kParameterPropertiesKey) {
      // The marker's reference is read here and not passed to expr, which would put a whole map
      // literal under the marker key instead of spreading its entries.
      const auto* param = std::get_if<ParameterE>(&map[0].value.node);
      if (param == nullptr) return Err(std::string(msg::kParamMarkerWithoutParameter));
      const QueryParamValue* value = query_param_get(params_, param->name);
      if (value == nullptr) return Err(msg::missing_query_parameter(param->name));
      if (value->kind() != QueryParamValue::Kind::Map) return Err(msg::pattern_properties_not_map(param->name));
      // Collected apart from `map` because `param` points into it, and so that a failing value
      // leaves the map as it was.
      std::vector<MapEntry> replaced;
      for (const auto& [key, v] : value->as_map()) {
        auto literal = query_param_to_literal(v);
        if (!literal) return Err(std::move(literal).error());
        replaced.push_back(MapEntry{key, std::move(*literal)});
      }
      map = std::move(replaced);
      return {};
    }
    for (auto& entry : map) {
      if (auto ok = expr(entry.value); !ok) return ok;
    }
    return {};
  }

  // Shared by relationship ranges and list slices. An end that is not a Bound has no expression to
  // visit and is left alone.
  Done range(Range& r) {
    for (RangeBound* bound : {&r.start, &r.end}) {
      if (auto* b = std::get_if<Bound>(bound)) {
        if (auto ok = expr(*b->expr); !ok) return ok;
      }
    }
    return {};
  }

  // Nodes have only properties to substitute; a relationship may also carry a range, visited after
  // its properties.
  Done elements(std::vector<PatternElement>& elements) {
    for (auto& element : elements) {
      Done ok = std::visit(ql::Overloaded{[&](NodePattern& n) { return properties(n.properties); },
                                          [&](RelationPattern& r) {
                                            if (auto done = properties(r.properties); !done) return done;
                                            return r.range ? range(*r.range) : Done();
                                          }},
                           element.node);
      if (!ok) return ok;
    }
    return {};
  }

  Done patterns(std::vector<Pattern>& patterns) {
    for (auto& p : patterns) {
      if (auto ok = elements(p.pattern); !ok) return ok;
    }
    return {};
  }

  Done order(std::vector<OrderBy>& items) {
    for (auto& item : items) {
      if (auto ok = expr(item.expr); !ok) return ok;
    }
    return {};
  }

  // Skip comes before limit, so when both name a missing parameter the one in skip is reported.
  Done paging(std::optional<Skip>& skip, std::optional<Limit>& limit) {
    if (skip) {
      if (auto ok = expr(skip->expr); !ok) return ok;
    }
    return limit ? expr(limit->expr) : Done();
  }

  // Used by all three match clauses. The pattern is finished before the where condition, which
  // decides whose error is reported first.
  Done match(Match& m) {
    if (auto ok = patterns(m.pattern); !ok) return ok;
    return opt_where(m.where_);
  }

  // Also called directly for the return part of ShowGraphShape, which is not held in a clause
  // list.
  Done ret(Return& r) {
    if (auto ok = exprs(r.exprs); !ok) return ok;
    if (auto ok = order(r.order_by); !ok) return ok;
    return paging(r.skip, r.limit);
  }

  Done clause(Clause& c) {
    return std::visit(
        ql::Overloaded{
            [&](Match& m) { return match(m); },
            [&](OptionalMatch& m) { return match(m.match_); },
            [&](MandatoryMatch& m) { return match(m.match_); },
            [&](Create& x) { return patterns(x.patterns); },
            [&](Merge& x) {
              // The create items are always visited before the match items, and that order settles
              // which error is returned.
              if (auto ok = elements(x.pattern.pattern); !ok) return ok;
              if (auto ok = exprs(x.on_create_set); !ok) return ok;
              return exprs(x.on_match_set);
            },
            [&](Set& x) { return exprs(x.items); },
            [&](With& x) {
              if (auto ok = exprs(x.exprs); !ok) return ok;
              if (auto ok = opt_where(x.where_); !ok) return ok;
              if (auto ok = order(x.order_by); !ok) return ok;
              return paging(x.skip, x.limit);
            },
            [&](Return& x) { return ret(x); },
            [&](Unwind& x) { return expr(x.expr); },
            [&](FulltextQueryNodes& x) {
              if (auto ok = expr(x.index_name); !ok) return ok;
              if (auto ok = expr(x.query); !ok) return ok;
              if (x.limit) {
                if (auto ok = expr(*x.limit); !ok) return ok;
              }
              return opt_where(x.where_);
            },
            [&](VectorQueryNodes& x) {
              if (auto ok = expr(x.index_name); !ok) return ok;
              if (auto ok = expr(x.k); !ok) return ok;
              if (auto ok = expr(x.query); !ok) return ok;
              return opt_where(x.where_);
            },
            [&](Delete& x) { return exprs(x.exprs); },
            [&](DetachDelete& x) { return exprs(x.exprs); },
        },
        c.node);
  }

  Done clauses(std::vector<Clause>& list) {
    for (auto& c : list) {
      if (auto ok = clause(c); !ok) return ok;
    }
    return {};
  }

 private:
  const QueryParams& params_;

  // Replaces the node itself if it is a parameter, otherwise descends into its children. With $x =
  // 5, `$x + 1` keeps its ArithmeticE node and only the first operand turns into the constant 5.
  Done node(ExprE& e) {
    if (auto* param = std::get_if<ParameterE>(&e.node)) {
      const QueryParamValue* value = query_param_get(params_, param->name);
      // A parameter that was not supplied is an error, unlike one supplied as null, which becomes
      // a null literal.
      if (value == nullptr) return Err(msg::missing_query_parameter(param->name));
      auto literal = query_param_to_literal(*value);
      if (!literal) return Err(std::move(literal).error());
      // This overwrites the node `param` points into, so `param` must not be used afterwards. The
      // new literal is not walked again, since it is built from plain values and holds no
      // references.
      e = std::move(*literal);
      return {};
    }
    // Parameters have returned by now; their handler below only completes the set of alternatives
    // the visit requires.
    return std::visit(
        ql::Overloaded{
            [&](StringOpE& x) { return exprs(x.operands); },
            [&](ListOpE& x) { return exprs(x.operands); },
            [](ValueE&) { return Done(); },
            [&](ListE& x) { return exprs(x.items); },
            [&](ListComprehensionE& x) {
              // The source list comes first, then the condition and the transform, both of which
              // may be absent.
              if (auto ok = expr(*x.iterator.expression); !ok) return ok;
              if (x.condition) {
                if (auto ok = expr(**x.condition); !ok) return ok;
              }
              return x.transform ? expr(**x.transform) : Done();
            },
            [&](PatternComprehensionE& x) {
              PatternComprehension& pc = *x.comprehension;
              if (auto ok = elements(pc.pattern); !ok) return ok;
              if (auto ok = opt_where(pc.where_); !ok) return ok;
              return expr(*pc.expr);
            },
            [&](CaseE& x) {
              // Only SCase has a test expression to visit ahead of its branches. Both forms
              // dereference else_, so it must be set even when a CASE has no ELSE.
              return std::visit(ql::Overloaded{[&](SCase& c) {
                                                 if (auto ok = expr(*c.test); !ok) return ok;
                                                 return whens(c.when, *c.else_);
                                               },
                                               [&](GCase& c) { return whens(c.when, *c.else_); }},
                                x.form);
            },
            [&](AliasE& x) { return expr(*x.expr); },
            [&](ComparisonOpE& x) { return exprs(x.operands); },
            [&](BooleanOpE& x) { return exprs(x.operands); },
            [&](ArithmeticE& x) { return exprs(x.operands); },
            [](VarE&) { return Done(); },
            [&](FunctionE& x) { return exprs(x.args); },
            [&](GeneralOpE& x) { return general(x.op); },
            [](ParameterE&) { return Done(); },
            [](ErrorE&) { return Done(); },
            [&](MapE& x) { return properties(x.entries); },
            [&](PatternPredicateE& x) { return elements(x.pattern); },
            [&](ExistentialSubqueryE& x) {
              // A subquery holds either a pattern with an optional where or a complete clause
              // list; the latter re-enters clauses, so parameters inside nested queries are
              // replaced as well.
              return std::visit(ql::Overloaded{[&](ExistentialPatternWhere& w) {
                                                 if (auto ok = patterns(w.pattern); !ok) return ok;
                                                 return opt_where(w.where_);
                                               },
                                               [&](RegularQuery& q) { return clauses(q.clauses); }},
                                x.subquery->form);
            },
        },
        e.node);
  }

  // Goes branch by branch, the predicate or value before its result, and ends with the else
  // expression.
  Done whens(std::vector<When>& when, ExprE& otherwise) {
    for (auto& w : when) {
      if (auto ok = expr(w.predicate_or_value); !ok) return ok;
      if (auto ok = expr(*w.result); !ok) return ok;
    }
    return expr(otherwise);
  }

  // Operands are visited in the order left, right. Assignment targets are included because a
  // target is an expression too and can contain a parameter.
  Done general(GeneralOp& op) {
    return std::visit(
        ql::Overloaded{
            [&](PlusPrime& x) {
              if (auto ok = expr(*x.lhs); !ok) return ok;
              return expr(*x.rhs);
            },
            [&](PropertyAccess& x) {
              if (auto ok = expr(*x.object); !ok) return ok;
              return expr(*x.key);
            },
            [&](ListAccess& x) {
              if (auto ok = expr(*x.list); !ok) return ok;
              return expr(*x.index);
            },
            [&](ListSlice& x) {
              if (auto ok = expr(*x.list); !ok) return ok;
              return range(x.range);
            },
            [&](Assign& x) {
              if (auto ok = expr(*x.target); !ok) return ok;
              return expr(*x.value);
            },
            [&](PlusAssign& x) {
              if (auto ok = expr(*x.target); !ok) return ok;
              return expr(*x.value);
            },
            [&](AddLabels& x) { return expr(*x.target); },
            [&](RemoveLabels& x) { return expr(*x.target); },
        },
        op);
  }
};

}  // namespace

// Validation runs once over the whole value, before any conversion; the recursion below this point
// uses literal_of directly and does not repeat it.
Result<ExprE, std::string> query_param_to_literal(const QueryParamValue& value) {
  if (auto ok = validate_query_param(value); !ok) return Err(std::move(ok).error());
  return literal_of(value);
}

Status<std::string> substitute_params_in_expr(ExprE& expr, const QueryParams& params) {
  return Substitution(params).expr(expr);
}

Status<std::string> substitute_pattern_properties(std::vector<MapEntry>& map, const QueryParams& params) {
  return Substitution(params).properties(map);
}

// On an error the clauses before the failing one are already rewritten, so the list should not be
// planned or reused as a template.
Status<std::string> substitute_params_in_clauses(std::vector<Clause>& clauses, const QueryParams& params) {
  return Substitution(params).clauses(clauses);
}

// A union is walked from its first part through its branches in order, and the where of
// ShowGraphShape before its return. The catch-all returns success for the remaining statement
// types, so a new type that carries expressions needs its own handler here; the compiler will not
// ask for one.
Status<std::string> substitute_query_params(AnalyzedStatement& statement, const QueryParams& params) {
  Substitution s(params);
  return std::visit(
      ql::Overloaded{
          [&](Query& q) { return s.clauses(q.clauses); },
          [&](Explain& e) { return s.clauses(e.clauses); },
          [&](Union& u) {
            if (auto ok = s.clauses(u.first); !ok) return ok;
            for (auto& branch : u.branches) {
              if (auto ok = s.clauses(branch.clauses); !ok) return ok;
            }
            return Done();
          },
          [&](ShowGraphShape& g) {
            if (g.where_) {
              if (auto ok = s.expr(*g.where_); !ok) return ok;
            }
            return g.return_ ? s.ret(*g.return_) : Done();
          },
          [](auto&) { return Done(); },
      },
      statement.node);
}

}  // namespace nuxo::core
