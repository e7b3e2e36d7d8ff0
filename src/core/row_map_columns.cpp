/*
 * Finds which keys a script reads from the rows of a parameter by compiling it, checking that it
 * opens with the right UNWIND, and walking the later clauses. The walk descends through clauses,
 * patterns and expressions and shares one flag and one key list. A read of a fixed key is caught
 * at the access itself and adds to the list; a row variable reached in any other way, or bound
 * again, clears the flag. Once cleared, the flag stays so, the walk winds down and the keys found
 * so far are dropped.
 */
#include "core/row_map_columns.h"

#include <algorithm>
#include <span>
#include <variant>

#include "core/engine/script_compilation.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;

// Walks the clauses after the UNWIND, collecting the fixed keys read from
// the row variable; `certain` drops to false at the first other use.
class RowMapKeyCollector {
 public:
  // Keeps only a view of the name, so the string behind `row` must outlive the collector.
  explicit RowMapKeyCollector(std::string_view row) : row_(row) {}

  bool certain() const { return certain_; }
  // Empties the collector, so it is to be called once, after the walk and after certain() has been
  // checked.
  std::vector<std::string> take_keys() { return std::move(keys_); }

  // Also entered from inside an expression, for the clauses of a full query in an existential
  // subquery.
  void clauses(std::span<const Clause> list) {
    for (const auto& c : list) {
      if (!certain_) return;
      clause(c);
    }
  }

 private:
  std::string_view row_;
  // Starts true, so clauses that never mention the row end as certain with an empty key list,
  // which is a different answer from "not certain".
  bool certain_ = true;
  std::vector<std::string> keys_;

  // Names in patterns come here too, whether the query introduces them there or refers back to
  // them. `MATCH (r)` therefore ends certainty in both cases.
  void binds(std::string_view name) {
    if (name == row_) certain_ = false;
  }
  void binds_opt(const std::optional<std::string>& name) {
    if (name) binds(*name);
  }

  // The way down into sub-expressions: node() is called from here alone, so each level of nesting
  // passes through the recursion guard and the test that stops a walk whose answer is already
  // lost.
  void expr(const ExprE& e) {
    if (!certain_) return;
    ql::guarded_recursion([&] {
      node(e);
      return 0;
    });
  }
  void exprs(const std::vector<ExprE>& items) {
    for (const auto& item : items) expr(item);
  }
  void opt_where(const std::optional<Where>& w) {
    if (w) expr(w->expr);
  }
  // Only the values are walked; the key of a map entry is a plain name and cannot refer to the
  // row.
  void properties(const std::vector<MapEntry>& map) {
    for (const auto& entry : map) expr(entry.value);
  }
  void range(const Range& r) {
    // A side of the range that holds no Bound has no expression to walk.
    for (const RangeBound* bound : {&r.start, &r.end}) {
      if (const auto* b = std::get_if<Bound>(bound)) expr(*b->expr);
    }
  }
  void elements(const std::vector<PatternElement>& elements) {
    for (const auto& element : elements) {
      std::visit(ql::Overloaded{[&](const NodePattern& n) {
                                  binds_opt(n.var);
                                  properties(n.properties);
                                },
                                [&](const RelationPattern& r) {
                                  binds_opt(r.var);
                                  properties(r.properties);
                                  if (r.range) range(*r.range);
                                }},
                 element.node);
    }
  }
  void patterns(const std::vector<Pattern>& list) {
    for (const auto& p : list) {
      binds_opt(p.var);
      elements(p.pattern);
    }
  }
  void order(const std::vector<OrderBy>& items) {
    for (const auto& item : items) expr(item.expr);
  }
  void paging(const std::optional<Skip>& skip, const std::optional<Limit>& limit) {
    if (skip) expr(skip->expr);
    if (limit) expr(limit->expr);
  }
  void match(const Match& m) {
    // The pattern goes before the condition, which fixes the key order: `MATCH (n {id: r.id})
    // WHERE n.x = r.x` gives id, then x.
    patterns(m.pattern);
    opt_where(m.where_);
  }

  void clause(const Clause& c) {
    std::visit(ql::Overloaded{
                   [&](const Match& m) { match(m); },
                   [&](const OptionalMatch& m) { match(m.match_); },
                   [&](const MandatoryMatch& m) { match(m.match_); },
                   [&](const Create& x) { patterns(x.patterns); },
                   [&](const Merge& x) {
                     binds_opt(x.pattern.var);
                     elements(x.pattern.pattern);
                     exprs(x.on_create_set);
                     exprs(x.on_match_set);
                   },
                   [&](const Set& x) { exprs(x.items); },
                   [&](const With& x) {
                     // `WITH r.id AS id` adds the key id. `WITH r` or `WITH r AS x` hands on the
                     // whole row, whose later reads can't be followed under the new name, so it
                     // ends certainty.
                     exprs(x.exprs);
                     opt_where(x.where_);
                     order(x.order_by);
                     paging(x.skip, x.limit);
                   },
                   [&](const Return& x) {
                     exprs(x.exprs);
                     order(x.order_by);
                     paging(x.skip, x.limit);
                   },
                   [&](const Unwind& x) {
                     // `UNWIND r.items AS x` adds items; the new variable matters only if it
                     // reuses the row's name.
                     expr(x.expr);
                     binds(x.as_var);
                   },
                   [&](const FulltextQueryNodes& x) {
                     // Index name, query and limit are expressions and may themselves read keys
                     // from the row; the node and score variables are new names.
                     expr(x.index_name);
                     expr(x.query);
                     if (x.limit) expr(*x.limit);
                     binds(x.node_var);
                     binds(x.score_var);
                     opt_where(x.where_);
                   },
                   [&](const VectorQueryNodes& x) {
                     expr(x.index_name);
                     expr(x.k);
                     expr(x.query);
                     binds(x.node_var);
                     binds(x.score_var);
                     opt_where(x.where_);
                   },
                   [&](const Delete& x) { exprs(x.exprs); },
                   [&](const DetachDelete& x) { exprs(x.exprs); },
               },
               c.node);
  }

  // A fixed key: a property name, or a string constant.
  static const std::string* key_name(const ExprE& key) {
    // In `r.key` the name after the dot is held as a variable node, though it refers to no
    // variable.
    if (const auto* name = std::get_if<VarE>(&key.node)) return &name->name;
    const auto* value = std::get_if<ValueE>(&key.node);
    // A computed key gives null, and the caller then treats the access as an ordinary use of the
    // object. A non-null result points into the expression tree.
    if (value == nullptr) return nullptr;
    const auto* text = std::get_if<StringV>(&value->value);
    return text == nullptr ? nullptr : &text->value;
  }

  bool is_row(const ExprE& e) const {
    const auto* var = std::get_if<VarE>(&e.node);
    return var != nullptr && var->name == row_;
  }

  void add_key(const std::string& key) {
    // Reads of r.b, r.a, r.b leave b, a: a repeat neither adds a key nor moves one.
    if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) keys_.push_back(key);
  }

  void node(const ExprE& e) {
    // The visit has no catch-all, so a new kind of expression does not compile until it gets a
    // branch here. That branch must pass on each sub-expression, or a use of the row inside it
    // would go unseen.
    std::visit(
        ql::Overloaded{
            [&](const StringOpE& x) { exprs(x.operands); },
            [&](const ListOpE& x) { exprs(x.operands); },
            [](const ValueE&) {},
            [&](const ListE& x) { exprs(x.items); },
            [&](const ListComprehensionE& x) {
              expr(*x.iterator.expression);
              // A local variable with the row's name also ends certainty, although it hides the
              // row only inside the comprehension. The walk keeps no scopes, so it could not tell
              // `r.a` on the item from `r.a` on the row.
              binds(x.iterator.var);
              if (x.condition) expr(**x.condition);
              if (x.transform) expr(**x.transform);
            },
            [&](const PatternComprehensionE& x) {
              const PatternComprehension& pc = *x.comprehension;
              binds_opt(pc.var_assign);
              elements(pc.pattern);
              opt_where(pc.where_);
              expr(*pc.expr);
            },
            [&](const CaseE& x) {
              std::visit(ql::Overloaded{[&](const SCase& c) {
                                          expr(*c.test);
                                          whens(c.when, *c.else_);
                                        },
                                        [&](const GCase& c) { whens(c.when, *c.else_); }},
                         x.form);
            },
            [&](const AliasE& x) {
              // The expression is walked as well as the alias, so `r.id AS id` still yields its
              // key.
              expr(*x.expr);
              binds(x.name);
            },
            [&](const ComparisonOpE& x) { exprs(x.operands); },
            [&](const BooleanOpE& x) { exprs(x.operands); },
            [&](const ArithmeticE& x) { exprs(x.operands); },
            [&](const VarE& x) {
              // Key reads return in general() before they get here, so a row variable seen at this
              // point is used whole, as in `RETURN r` or `keys(r)`, and could expose any column.
              if (x.name == row_) certain_ = false;
            },
            [&](const FunctionE& x) { exprs(x.args); },
            [&](const GeneralOpE& x) { general(x.op); },
            [](const ParameterE&) {},
            [](const ErrorE&) {},
            [&](const MapE& x) { properties(x.entries); },
            [&](const PatternPredicateE& x) { elements(x.pattern); },
            [&](const ExistentialSubqueryE& x) {
              std::visit(ql::Overloaded{[&](const ExistentialPatternWhere& w) {
                                          patterns(w.pattern);
                                          opt_where(w.where_);
                                        },
                                        [&](const RegularQuery& q) { clauses(q.clauses); }},
                         x.subquery->form);
            },
        },
        e.node);
  }

  // Serves both forms of CASE. The callers dereference the else branch without a test, so the tree
  // must hold one.
  void whens(const std::vector<When>& when, const ExprE& otherwise) {
    for (const auto& w : when) {
      expr(w.predicate_or_value);
      expr(*w.result);
    }
    expr(otherwise);
  }

  void general(const GeneralOp& op) {
    std::visit(ql::Overloaded{
                   [&](const PlusPrime& x) {
                     expr(*x.lhs);
                     expr(*x.rhs);
                   },
                   [&](const PropertyAccess& x) {
                     const std::string* key = key_name(*x.key);
                     // For `r.a.b` the outer object is `r.a`, not the row, so the walk goes on
                     // into it and adds only a. If the key is computed, walking the object meets
                     // the bare row and ends certainty.
                     if (key != nullptr && is_row(*x.object)) return add_key(*key);
                     expr(*x.object);
                     // A property name is no variable.
                     if (!std::holds_alternative<VarE>(x.key->node)) expr(*x.key);
                   },
                   [&](const ListAccess& x) {
                     // Does not use key_name(): inside brackets a name is a real variable.
                     // `r['k']` reads the fixed key k, but `r[k]` could read any key, so it falls
                     // through and ends certainty.
                     const auto* value = std::get_if<ValueE>(&x.index->node);
                     const auto* text = value != nullptr ? std::get_if<StringV>(&value->value) : nullptr;
                     if (text != nullptr && is_row(*x.list)) return add_key(text->value);
                     expr(*x.list);
                     expr(*x.index);
                   },
                   [&](const ListSlice& x) {
                     expr(*x.list);
                     range(x.range);
                   },
                   [&](const Assign& x) {
                     expr(*x.target);
                     expr(*x.value);
                   },
                   [&](const PlusAssign& x) {
                     // `SET n += r` copies the whole row and so ends certainty, while `SET n +=
                     // {x: r.x}` needs only x.
                     expr(*x.target);
                     expr(*x.value);
                   },
                   [&](const AddLabels& x) { expr(*x.target); },
                   [&](const RemoveLabels& x) { expr(*x.target); },
               },
               op);
  }
};

}  // namespace

Result<std::optional<std::vector<std::string>>, QueryError> required_row_map_columns(std::string_view script,
                                                                                     std::string_view name) {
  auto compiled = compile_script(script);
  if (!compiled) return Err(std::move(compiled).error());
  // This and the returns like it below report "not certain" as a success with no list; only a
  // compile failure is an error.
  if (compiled->size() != 1) return std::optional<std::vector<std::string>>();
  const auto* query = std::get_if<Query>(&compiled->front().node);
  if (query == nullptr || query->clauses.empty()) return std::optional<std::vector<std::string>>();
  const auto* unwind = std::get_if<Unwind>(&query->clauses.front().node);
  if (unwind == nullptr) return std::optional<std::vector<std::string>>();
  const auto* param = std::get_if<ParameterE>(&unwind->expr.node);
  // `name` is compared without the dollar sign, so "rows" matches `UNWIND $rows AS r`.
  if (param == nullptr || param->name != name) return std::optional<std::vector<std::string>>();
  // The opening UNWIND is skipped because it binds the row's own name, which the walk would take
  // for a second binding. The name it passes lives in `compiled`, which outlasts the call, and the
  // keys returned are copies.
  return row_map_keys_read(std::span<const Clause>(query->clauses).subspan(1), unwind->as_var);
}

std::optional<std::vector<std::string>> row_map_keys_read(std::span<const Clause> clauses, std::string_view row) {
  RowMapKeyCollector collector(row);
  collector.clauses(clauses);
  if (!collector.certain()) return std::nullopt;
  return collector.take_keys();
}

}  // namespace nuxo::core
