/*
 * Turns parsed reading and updating clauses into analysed Clause values, with their patterns,
 * conditions and items as expression trees. Problems travel two ways: a failed result ends the
 * analysis of the clause at once, while a refusal is appended to the errors in the shared context
 * and the clause is still built. Order matters because the context's bindings grow during
 * analysis. What CREATE and MERGE write is checked before their patterns are analysed, and WHERE
 * and MERGE actions are analysed after the pattern whose names they use. Settings that hold for
 * one part only are context flags kept in a narrow scope.
 */
#include "ql/analyzer/clause_analysis.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ql/analyzer/boolean_operand.h"
#include "ql/analyzer/certain_kind.h"
#include "ql/analyzer/expression_analysis.h"
#include "ql/analyzer/pattern_analysis.h"
#include "ql/analyzer/procedure_call.h"
#include "ql/support/overloaded.h"

namespace nuxo::ql::analyzer {
namespace {

// a.k1.k2 is PropertyAccess(PropertyAccess(a, 'k1'), 'k2'). The base is
// analysed (an undeclared variable records a warning).
AnalysisResult<ExprE> analyze_property_target(AnalysisContext& context, const syntax::PropertyExpression& target) {
  auto base = analyze_atom(context, *target.atom);
  if (!base) return Err(std::move(base).error());
  ExprE out = std::move(base->expr);
  // Each turn wraps the result so far, so the last key ends up outermost and is the one an
  // assignment writes. Without keys the base itself is returned.
  for (const auto& key : target.keys) out = GeneralOpE{PropertyAccess{std::move(out), ValueE{StringV{key.text}}}};
  return out;
}

// v = e, v += e and v:L take v by name, without a scope lookup; v must be
// bound all the same.
// A value no property can store (a node, a path) is refused at the value.
AnalysisResult<ExprE> analyze_set_item(AnalysisContext& context, const syntax::SetItem& item) {
  // Shared steps of the items that assign a value: analyse, check, then build. The check has to
  // precede the call to make, which moves the tree away. A refused value still gives an item, so
  // the following items are analysed too.
  auto assigned = [&](const syntax::Expression& value, auto make, bool map_entries_only = false) -> AnalysisResult<ExprE> {
    auto v = analyze_expression_to_tree(context, value);
    if (!v) return Err(std::move(v).error());
    refuse_unstorable_value(context, *v, value, map_entries_only);
    return make(std::move(*v));
  };
  // The result of require_bound is dropped in the branches below: the item is built from the name
  // whatever the check finds.
  return std::visit(
      Overloaded{
          [&](const syntax::SetItem::Property& x) -> AnalysisResult<ExprE> {
            // The target is analysed before the value, so its messages come first. The lambda
            // below moves the target out, which is sound because assigned calls make at most once.
            auto target = analyze_property_target(context, x.target);
            if (!target) return target;
            return assigned(*x.value, [&](ExprE v) -> ExprE {
              return GeneralOpE{Assign{std::move(*target), std::move(v)}};
            });
          },
          [&](const syntax::SetItem::Replace& x) {
            (void)require_bound(context, x.variable.text, x.variable.span);
            // The whole value is not refused for being a map, only for what its entries hold: SET
            // n = {a: 1} passes, SET n = {a: {b: 1}} does not.
            return assigned(
                *x.value, [&](ExprE v) -> ExprE { return GeneralOpE{Assign{VarE{x.variable.text}, std::move(v)}}; },
                /*map_entries_only=*/true);
          },
          [&](const syntax::SetItem::Merge& x) {
            (void)require_bound(context, x.variable.text, x.variable.span);
            // Same checks as for =; PlusAssign is what tells later stages to merge instead of
            // replace.
            return assigned(
                *x.value, [&](ExprE v) -> ExprE { return GeneralOpE{PlusAssign{VarE{x.variable.text}, std::move(v)}}; },
                /*map_entries_only=*/true);
          },
          [&](const syntax::SetItem::Labels& x) -> AnalysisResult<ExprE> {
            (void)require_bound(context, x.variable.text, x.variable.span);
            return ExprE(GeneralOpE{AddLabels{VarE{x.variable.text}, syntax::name_texts(x.labels)}});
          },
      },
      item.node);
}

AnalysisResult<ExprE> analyze_remove_item(AnalysisContext& context, const syntax::RemoveItem& item) {
  return std::visit(Overloaded{
                        [&](const syntax::RemoveItem::Labels& x) -> AnalysisResult<ExprE> {
                          (void)require_bound(context, x.variable.text, x.variable.span);
                          return ExprE(GeneralOpE{RemoveLabels{VarE{x.variable.text}, syntax::name_texts(x.labels)}});
                        },
                        [&](const syntax::RemoveItem::Property& x) -> AnalysisResult<ExprE> {
                          auto target = analyze_property_target(context, x.target);
                          if (!target) return target;
                          // REMOVE n.x gives the same item as SET n.x = null, so later stages need
                          // no separate removal of properties.
                          return ExprE(GeneralOpE{Assign{std::move(*target), ValueE{NullV{}}}});
                        },
                    },
                    item.node);
}

template <class Item, class Analyze>
AnalysisResult<std::vector<ExprE>> analyze_items(const std::vector<Item>& items, Analyze analyze) {
  std::vector<ExprE> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    auto e = analyze(item);
    // The first failed item ends the list and the items built so far are dropped, but errors
    // already recorded in the context remain.
    if (!e) return Err(std::move(e).error());
    out.push_back(std::move(*e));
  }
  return out;
}

AnalysisResult<std::vector<ExprE>> analyze_set_items(AnalysisContext& context,
                                                     const std::vector<syntax::SetItem>& items) {
  return analyze_items(items, [&](const syntax::SetItem& item) { return analyze_set_item(context, item); });
}

using Names = std::set<std::string, std::less<>>;

// Looks at the written form, not at the analysed value: a parameter or 'a' + 'b' is no string
// literal here.
bool is_string_literal(const syntax::Expression& expression) {
  const auto* atom = std::get_if<Box<syntax::Atom>>(&expression.node);
  if (atom == nullptr) return false;
  const auto* literal = std::get_if<syntax::Literal>(&(*atom)->node);
  return literal != nullptr && std::holds_alternative<syntax::StringLiteral>(literal->value);
}

// Likewise true only for a written null; a parameter that turns out to be null is not seen.
bool is_null_literal(const syntax::Expression& expression) {
  const auto* atom = std::get_if<Box<syntax::Atom>>(&expression.node);
  if (atom == nullptr) return false;
  const auto* literal = std::get_if<syntax::Literal>(&(*atom)->node);
  return literal != nullptr && std::holds_alternative<syntax::NullLiteral>(literal->value);
}

// Checks what one pattern part of CREATE or MERGE writes, before the part is
// analysed (so the bindings are those before the clause). `introduced` holds
// the names the clause's earlier parts bind.
class WrittenPattern {
 public:
  WrittenPattern(AnalysisContext& context, WritingClause clause) : context_(context), clause_(clause) {}

  void check(const syntax::PatternPart& part) {
    // A MERGE chain of several relationships is refused for its shape unless
    // each points right; its ends are checked only where the shape holds.
    const auto& chain = part.element.chain;
    // Set anew for each part. (a)-[:R]->(b)<-[:S]-(c) has two relationships and one points left,
    // so its ends are not checked here.
    ends_checked_ = clause_ == WritingClause::Merge &&
                    (chain.size() < 2 || std::all_of(chain.begin(), chain.end(), [](const auto& link) {
                       return link.relationship.direction == syntax::RelationshipDirection::Right;
                     }));
    // Names are taken from left to right, so a repeated node counts as bound the second time:
    // (a)-[:R]->(a) passes, (a:X)-[:R]->(a:Y) is refused at the second a.
    check_node(part.element.node, chain.empty());
    for (const auto& link : chain) {
      check_relationship(link.relationship);
      check_node(link.node, false);
    }
    if (const auto& path = part.path_variable) {
      // Checked after the nodes, so a path named like a node of its own part is refused too.
      if (bound(path->text)) refuse({SemanticError::VariableAlreadyBound{path->text, path->span}});
      introduced_.insert(path->text);
    }
  }

 private:
  // The bindings do not hold the clause's own names yet, as its patterns are analysed later, so
  // both sets are asked. The transparent comparator of Names allows the lookup by string_view.
  bool bound(std::string_view name) const { return context_.bindings.contains(name) || introduced_.contains(name); }
  void refuse(SemanticError error) { context_.errors.push_back(std::move(error)); }

  // A node bound before is only pointed at: it takes no new labels or
  // properties and is not written alone. MERGE finds or makes the ends of a
  // relationship by their labels and properties, so an end without either
  // must be bound.
  void check_node(const syntax::NodePattern& node, bool alone) {
    check_properties(node.properties);
    // In MERGE (a)-[:R]->(b:B) with neither name bound, a is refused and b passes for its label.
    // Empty braces describe nothing and do not count.
    if (ends_checked_ && !alone && node.labels.empty() && !has_entries(node.properties) &&
        !(node.variable && bound(node.variable->text))) {
      // Stays empty for an end without a variable; the span alone then shows the place.
      std::optional<std::string> name;
      if (node.variable) name = node.variable->text;
      refuse({SemanticError::MergeEndpointUnbound{std::move(name), node.span}});
    }
    if (!node.variable) return;
    const syntax::Name& v = *node.variable;
    // With a bound, CREATE (a)-[:R]->(b) passes, while CREATE (a) and CREATE (a:X)-[:R]->(b) are
    // refused. Here even empty braces count as properties, unlike in the test above. That test
    // needs an unbound node and this one a bound node, so one node never gets both errors.
    if (bound(v.text) && (alone || !node.labels.empty() || node.properties)) {
      refuse({SemanticError::VariableAlreadyBound{v.text, v.span}});
    }
    // Must follow the tests, or each named node would be found bound by its own entry.
    introduced_.insert(v.text);
  }

  // A written relationship is new, of one type, of length one and (in
  // CREATE) directed.
  void check_relationship(const syntax::RelationshipPattern& relationship) {
    using Direction = syntax::RelationshipDirection;
    const auto& detail = relationship.detail;
    // <-[...]-> is refused as a direction already.
    const bool undirected = relationship.direction == Direction::Undirected ||
                            (relationship.direction == Direction::Both && !detail);
    // MERGE may leave the direction open, so only CREATE is refused.
    if (clause_ == WritingClause::Create && undirected) refuse({SemanticError::UndirectedCreate{relationship.span}});
    // A bare arrow such as --> has no detail and therefore no type, so it is refused here as well.
    if (!detail || detail->types.empty()) {
      refuse({SemanticError::WrittenRelationshipTypes{clause_, relationship.span}});
    } else if (detail->types.size() > 1) {
      // The second type is blamed, being the first one too many.
      refuse({SemanticError::WrittenRelationshipTypes{clause_, detail->types[1].span}});
    }
    // What follows reads the detail, which a bare arrow does not have.
    if (!detail) return;
    if (detail->range) refuse({SemanticError::VariableLengthWrite{clause_, detail->range->span}});
    if (detail->variable && context_.bindings.contains(detail->variable->text)) {
      refuse({SemanticError::VariableAlreadyBound{detail->variable->text, detail->variable->span}});
    }
    check_properties(detail->properties);
  }

  static bool has_entries(const std::optional<syntax::Properties>& properties) {
    if (!properties) return false;
    const auto* map = std::get_if<syntax::MapLiteral>(&*properties);
    // Properties not written as a map literal count as entries, because their content is not known
    // here; only a literal {} is certainly empty.
    return map == nullptr || !map->entries.empty();
  }

  // MERGE matches its properties first: a null one matches nothing.
  void check_properties(const std::optional<syntax::Properties>& properties) {
    if (clause_ != WritingClause::Merge || !properties) return;
    const auto* map = std::get_if<syntax::MapLiteral>(&*properties);
    if (map == nullptr) return;
    for (const auto& entry : map->entries) {
      // Each null entry gets its own error, placed at its value.
      if (is_null_literal(entry.value)) {
        refuse({SemanticError::MergeNullProperty{entry.key.text, syntax::expr_span(entry.value)}});
      }
    }
  }

  AnalysisContext& context_;
  WritingClause clause_;
  bool ends_checked_ = false;  // MERGE: relationships' ends must be bound or described
  // Kept from one check call to the next, so one object must serve all parts of a clause. With a
  // new one for each part, the second node of CREATE (a), (a) would pass.
  Names introduced_;
};

// DELETE takes nodes, relationships and paths (or null).
AnalysisResult<std::vector<ExprE>> analyze_deleted(AnalysisContext& context,
                                                   const std::vector<syntax::Expression>& expressions) {
  auto analysed = analyze_expressions(context, expressions);
  if (!analysed) return Err(std::move(analysed).error());
  std::vector<ExprE> out;
  out.reserve(analysed->size());
  // The index pairs each analysis with its written expression, whose text and span the error
  // needs. Kinds not listed, such as the Unknown of a parameter, pass and are left to the run. A
  // refused expression is kept in the result as well.
  for (std::size_t i = 0; i < analysed->size(); ++i) {
    (void)refuse_operand_kind(context, (*analysed)[i], expressions[i], "DELETE", "a node, relationship, path or null",
                              {CertainKind::Boolean, CertainKind::Integer, CertainKind::Float, CertainKind::String,
                               CertainKind::Map, CertainKind::Date, CertainKind::LocalTime, CertainKind::Time,
                               CertainKind::LocalDateTime, CertainKind::DateTime, CertainKind::Duration});
    out.push_back(std::move((*analysed)[i].expr));
  }
  return out;
}

AnalysisResult<Clause> analyze_match(AnalysisContext& context, const syntax::ReadingClause::Match& match) {
  // The pattern comes first because it binds the names that WHERE reads.
  auto patterns = analyze_path_patterns(context, match.pattern);
  if (!patterns) return Err(std::move(patterns).error());
  Match out{std::move(*patterns), std::nullopt};
  if (match.where) {
    auto where = [&] {
      // Subquery tests are allowed in the WHERE of MATCH but not of OPTIONAL MATCH. The lambda
      // ends the flag's life as soon as the condition is analysed.
      const ContextFlag subqueries(context.subquery_test_allowed, !match.optional);
      return analyze_where(context, **match.where);
    }();
    if (!where) return Err(std::move(where).error());
    out.where_ = Where{std::move(*where)};
  }
  if (match.optional) return Clause{OptionalMatch{std::move(out)}};
  return Clause{std::move(out)};
}

AnalysisResult<Clause> analyze_merge(AnalysisContext& context, const syntax::UpdatingClause::Merge& merge) {
  // Must run before the pattern is analysed: afterwards the pattern's own new names would look
  // bound already.
  WrittenPattern(context, WritingClause::Merge).check(merge.part);
  auto pattern = [&] {
    // Covers the pattern only; the ON CREATE and ON MATCH items are analysed after the flag has
    // gone out of scope.
    const ContextFlag stored(context.stored_properties, true);
    return analyze_path_pattern(context, merge.part);
  }();
  if (!pattern) return Err(std::move(pattern).error());
  Merge out{std::move(*pattern), {}, {}};
  for (const auto& action : merge.actions) {
    auto items = analyze_set_items(context, action.items);
    if (!items) return Err(std::move(items).error());
    // Several actions of the same sort are joined into one list in written order: two ON CREATE
    // SET actions with one item each give on_create_set two items.
    auto& target = action.on == syntax::MergeActionOn::Create ? out.on_create_set : out.on_match_set;
    for (auto& item : *items) target.push_back(std::move(item));
  }
  return Clause{std::move(out)};
}

}  // namespace

AnalysisResult<ExprE> analyze_where(AnalysisContext& context, const syntax::Expression& condition) {
  auto analysis = [&] {
    // Pattern predicates are allowed as conditions, and the flag ends with the lambda so that it
    // does not reach the checks or later clauses.
    const ContextFlag conditions(context.pattern_test_allowed, true);
    return analyze_expression(context, condition);
  }();
  if (!analysis) return Err(std::move(analysis).error());
  // Two checks share the work. The first goes by kind and catches a variable bound to a node or a
  // date(...) call, which the second lets pass; the second goes by the tree and catches WHERE 1 or
  // WHERE [1]. It is skipped when the first has recorded an error, so a condition is refused once.
  if (!refuse_operand_kind(context, *analysis, condition, "WHERE", "a boolean or null",
                           {CertainKind::Node, CertainKind::Relationship, CertainKind::Path, CertainKind::Date,
                            CertainKind::LocalTime, CertainKind::Time, CertainKind::LocalDateTime,
                            CertainKind::DateTime, CertainKind::Duration})) {
    refuse_non_boolean_operand(context, "WHERE", analysis->expr, condition);
  }
  return std::move(analysis->expr);
}

AnalysisResult<Clause> analyze_reading_clause(AnalysisContext& context, const syntax::ReadingClause& clause) {
  return std::visit(
      Overloaded{
          [&](const syntax::ReadingClause::Match& x) { return analyze_match(context, x); },
          [&](const syntax::ReadingClause::Unwind& x) -> AnalysisResult<Clause> {
            // The alias is in scope for its own list: UNWIND [x] AS x reads x.
            if (context.bindings.contains(x.alias.text)) {
              context.errors.push_back({SemanticError::VariableAlreadyBound{x.alias.text, x.alias.span}});
            }
            // The test for an earlier binding has to come before this, or the alias would always
            // be found. It is declared even after that error, so the rest of the statement can
            // still use the name.
            declare_variable(context, x.alias.text, x.alias.span, InferredType::dyn());
            auto list = analyze_expression_to_tree(context, *x.expression);
            if (!list) return Err(std::move(list).error());
            // A string written as the list names host rows: UNWIND 'rows' AS r
            // reads as UNWIND BIND('rows') AS r. A string value (a parameter,
            // an expression) is a value like any other.
            if (is_string_literal(*x.expression)) {
              // The literal is moved into the argument list before list is given the call that
              // wraps it.
              std::vector<ExprE> name;
              name.push_back(std::move(*list));
              list = ExprE(FunctionE{"BIND", std::move(name), false});
            }
            return Clause{Unwind{std::move(*list), x.alias.text}};
          },
          [&](const syntax::ReadingClause::InQueryCall& x) {
            // A null pointer stands for a call without YIELD.
            return analyze_procedure_call(context, x.invocation.name, x.invocation.arguments,
                                          x.yield ? &*x.yield : nullptr);
          },
      },
      clause.node);
}

AnalysisResult<Clause> analyze_updating_clause(AnalysisContext& context, const syntax::UpdatingClause& clause) {
  // Passes a failure on unchanged, else hands the finished items to make, which chooses the clause
  // type.
  auto wrap = [](AnalysisResult<std::vector<ExprE>> items, auto make) -> AnalysisResult<Clause> {
    if (!items) return Err(std::move(items).error());
    return Clause{make(std::move(*items))};
  };
  return std::visit(
      Overloaded{
          [&](const syntax::UpdatingClause::Create& x) -> AnalysisResult<Clause> {
            WrittenPattern written(context, WritingClause::Create);
            // All parts are checked before any is analysed, by one object, so a name from an
            // earlier part is known through its own record and not through the bindings.
            for (const auto& part : x.pattern.parts) written.check(part);
            auto patterns = [&] {
              // The same flag as for the pattern of MERGE, limited to the analysis of the written
              // patterns.
              const ContextFlag stored(context.stored_properties, true);
              return analyze_path_patterns(context, x.pattern);
            }();
            if (!patterns) return Err(std::move(patterns).error());
            return Clause{Create{std::move(*patterns)}};
          },
          [&](const syntax::UpdatingClause::Merge& x) { return analyze_merge(context, x); },
          [&](const syntax::UpdatingClause::Delete& x) {
            auto exprs = analyze_deleted(context, x.expressions);
            // DETACH changes only the clause type; the operands have gone through the same kind
            // check.
            if (x.detach) return wrap(std::move(exprs), [](std::vector<ExprE> e) { return DetachDelete{std::move(e)}; });
            return wrap(std::move(exprs), [](std::vector<ExprE> e) { return Delete{std::move(e)}; });
          },
          [&](const syntax::UpdatingClause::Set& x) {
            return wrap(analyze_set_items(context, x.items), [](std::vector<ExprE> e) { return Set{std::move(e)}; });
          },
          [&](const syntax::UpdatingClause::Remove& x) {
            auto items = analyze_items(
                x.items, [&](const syntax::RemoveItem& item) { return analyze_remove_item(context, item); });
            // REMOVE has no clause of its own: it becomes a Set whose items remove labels or
            // assign null.
            return wrap(std::move(items), [](std::vector<ExprE> e) { return Set{std::move(e)}; });
          },
      },
      clause.node);
}

}  // namespace nuxo::ql::analyzer
