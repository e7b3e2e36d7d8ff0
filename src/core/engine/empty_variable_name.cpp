/*
 * Replaces variable names the engine cannot use by the form ql::analyzer::lowered_variable_name
 * gives, throughout an analysed statement, and maps such names back for result columns. One
 * Renamer walks clauses, patterns and expressions in place; a declaration and its uses pass
 * through the same mapping, so they still match afterwards. RETURN is the exception: its columns
 * keep the written names, so it aliases renamed variables and, while its ORDER BY keys are walked,
 * sets kept_ to the names that must stay.
 */
#include "core/engine/empty_variable_name.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ql/support/box.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {

using namespace ql::analyzer;

std::string_view written_name(std::string_view name) { return ql::analyzer::written_variable_name(name); }

// Two leading underscores mark a name as the engine's own, except for kEmptyVariableName and names
// with the renaming prefix, which stand for variables of the statement.
bool is_engine_name(std::string_view name) {
  return name.starts_with("__") && name != kEmptyVariableName &&
         !name.starts_with(ql::analyzer::kRenamedVariablePrefix);
}

// Gives the item a column headed by the name as written: a renamed variable is read under its
// lowered name and aliased back, and any other stays a bare VarE.
ExprE return_star_item(const std::string &name) {
  const std::string_view written = written_name(name);
  if (written != name) return AliasE{VarE{name}, std::string(written)};
  return VarE{name};
}

namespace {

class Renamer {
 public:
  void rename_clauses(std::vector<Clause> &clauses) {
    for (Clause &clause : clauses) rename_clause(clause);
  }

 private:
  // The mapping looks at the name alone, so variables of one name in different scopes are renamed
  // alike. While kept_ is set, the names in it are left as written.
  void rename_name(std::string &name) {
    if (kept_ != nullptr && kept_->contains(name)) return;
    name = ql::analyzer::lowered_variable_name(name);
  }

  // An unnamed element stays unnamed and gains no variable.
  void rename_name(std::optional<std::string> &name) {
    if (name) rename_name(*name);
  }

  void rename_all(std::vector<ExprE> &exprs) {
    for (ExprE &e : exprs) rename_expr(e);
  }

  void rename_bound(RangeBound &bound) {
    if (auto *b = std::get_if<Bound>(&bound)) rename_expr(*b->expr);
  }

  void rename_range(Range &range) {
    rename_bound(range.start);
    rename_bound(range.end);
  }

  // Only the values are walked; a key is a property or map key and no variable.
  void rename_entries(std::vector<MapEntry> &entries) {
    for (MapEntry &entry : entries) rename_expr(entry.value);
  }

  void rename_where(std::optional<Where> &where) {
    if (where) rename_expr(where->expr);
  }

  // Property values and the bounds of a variable-length range are expressions that can read other
  // variables, so they are walked along with the element's own name.
  void rename_elements(std::vector<PatternElement> &elements) {
    for (PatternElement &element : elements) {
      std::visit(ql::Overloaded{[&](NodePattern &node) {
                                  rename_name(node.var);
                                  rename_entries(node.properties);
                                },
                                [&](RelationPattern &rel) {
                                  rename_name(rel.var);
                                  if (rel.range) rename_range(*rel.range);
                                  rename_entries(rel.properties);
                                }},
                 element.node);
    }
  }

  void rename_patterns(std::vector<Pattern> &patterns) {
    for (Pattern &pattern : patterns) {
      rename_name(pattern.var);
      rename_elements(pattern.pattern);
    }
  }

  void rename_general(GeneralOp &op) {
    std::visit(
        ql::Overloaded{[&](PlusPrime &x) {
                         rename_expr(*x.lhs);
                         rename_expr(*x.rhs);
                       },
                       // The key is a property name, not a variable.
                       [&](PropertyAccess &x) { rename_expr(*x.object); },
                       [&](ListAccess &x) {
                         rename_expr(*x.list);
                         rename_expr(*x.index);
                       },
                       [&](ListSlice &x) {
                         rename_expr(*x.list);
                         rename_range(x.range);
                       },
                       [&](Assign &x) {
                         rename_expr(*x.target);
                         rename_expr(*x.value);
                       },
                       [&](PlusAssign &x) {
                         rename_expr(*x.target);
                         rename_expr(*x.value);
                       },
                       [&](AddLabels &x) { rename_expr(*x.target); }, [&](RemoveLabels &x) { rename_expr(*x.target); }},
        op);
  }

  void rename_case(CaseE &x) {
    auto whens = [&](std::vector<When> &arms) {
      for (When &arm : arms) {
        rename_expr(arm.predicate_or_value);
        rename_expr(*arm.result);
      }
    };
    std::visit(ql::Overloaded{[&](SCase &c) {
                                rename_expr(*c.test);
                                whens(c.when);
                                rename_expr(*c.else_);
                              },
                              [&](GCase &c) {
                                whens(c.when);
                                rename_expr(*c.else_);
                              }},
               x.form);
  }

  // Edits the tree in place and keeps its shape. There is no catch-all arm, so a new node kind
  // fails to compile until its names are handled here.
  void rename_expr(ExprE &expr) {
    ql::guarded_recursion([&] {
      std::visit(ql::Overloaded{
                     [&](StringOpE &x) { rename_all(x.operands); }, [&](ListOpE &x) { rename_all(x.operands); },
                     [&](ValueE &) {}, [&](ListE &x) { rename_all(x.items); },
                     [&](ListComprehensionE &x) {
                       // The variable and its uses in the condition and transform must change
                       // together, or the uses would refer to a name that nothing binds.
                       rename_name(x.iterator.var);
                       rename_expr(*x.iterator.expression);
                       if (x.condition) rename_expr(**x.condition);
                       if (x.transform) rename_expr(**x.transform);
                     },
                     [&](PatternComprehensionE &x) {
                       PatternComprehension &c = *x.comprehension;
                       rename_name(c.var_assign);
                       rename_elements(c.pattern);
                       rename_where(c.where_);
                       rename_expr(*c.expr);
                     },
                     [&](CaseE &x) { rename_case(x); },
                     [&](AliasE &x) {
                       rename_expr(*x.expr);
                       // Outside the top level of RETURN an alias can introduce a variable that
                       // later clauses read, as in WITH, so it is renamed like one.
                       rename_name(x.name);
                     },
                     [&](ComparisonOpE &x) { rename_all(x.operands); }, [&](BooleanOpE &x) { rename_all(x.operands); },
                     [&](ArithmeticE &x) { rename_all(x.operands); }, [&](VarE &x) { rename_name(x.name); },
                     [&](FunctionE &x) { rename_all(x.args); }, [&](GeneralOpE &x) { rename_general(x.op); },
                     [&](ParameterE &) {}, [&](ErrorE &) {}, [&](MapE &x) { rename_entries(x.entries); },
                     [&](PatternPredicateE &x) { rename_elements(x.pattern); },
                     [&](ExistentialSubqueryE &x) {
                       // Names shared with the outer query have to change in here too, or the
                       // subquery would no longer refer to the outer variables.
                       std::visit(ql::Overloaded{[&](ExistentialPatternWhere &w) {
                                                   rename_patterns(w.pattern);
                                                   rename_where(w.where_);
                                                 },
                                                 [&](RegularQuery &q) { rename_clauses(q.clauses); }},
                                  x.subquery->form);
                     }},
                 expr.node);
    });
  }

  void rename_match(Match &match) {
    rename_patterns(match.pattern);
    rename_where(match.where_);
  }

  // RETURN items name the result's columns, so they keep the names written.
  void rename_return(Return &ret) {
    std::set<std::string, std::less<>> columns;
    for (ExprE &item : ret.exprs) {
      // An aliased item keeps its alias and only the expression under it is renamed, whereas
      // rename_expr would change both.
      if (auto *alias = std::get_if<AliasE>(&item.node)) {
        columns.insert(alias->name);
        rename_expr(*alias->expr);
      } else if (auto *var = std::get_if<VarE>(&item.node)) {
        // A bare variable names its column too. If lowering turns w into v, the item becomes v AS
        // w; a name that lowering leaves alone stays a bare VarE and needs no entry in columns.
        std::string lowered = ql::analyzer::lowered_variable_name(var->name);
        if (lowered != var->name) {
          // Must come before the assignment, which replaces the node that var points into; the new
          // value copies var->name before that happens.
          columns.insert(var->name);
          item = AliasE{VarE{std::move(lowered)}, var->name};
        }
      } else {
        rename_expr(item);
      }
    }
    // A key reads a column of an unusable name before any variable of it.
    std::erase_if(columns, [&](const std::string &name) { return ql::analyzer::lowered_variable_name(name) == name; });
    // By now columns holds only names that lowering would change. In RETURN n AS w ORDER BY w,
    // where w is such a name, the key keeps w and reads the column; a key whose name is no column
    // is lowered as usual.
    kept_ = &columns;
    for (OrderBy &key : ret.order_by) rename_expr(key.expr);
    // columns is local, so the pointer must not outlive this call, and later clauses need their
    // names lowered again.
    kept_ = nullptr;
  }

  void rename_clause(Clause &clause) {
    std::visit(ql::Overloaded{[&](Match &x) { rename_match(x); }, [&](OptionalMatch &x) { rename_match(x.match_); },
                              [&](MandatoryMatch &x) { rename_match(x.match_); },
                              [&](Create &x) { rename_patterns(x.patterns); },
                              [&](Merge &x) {
                                rename_name(x.pattern.var);
                                rename_elements(x.pattern.pattern);
                                rename_all(x.on_create_set);
                                rename_all(x.on_match_set);
                              },
                              [&](Set &x) { rename_all(x.items); },
                              [&](With &x) {
                                // Aliases of WITH are lowered because later clauses read them as
                                // variables. Its ORDER BY keys therefore need no kept names: the
                                // columns they read carry lowered names as well.
                                rename_all(x.exprs);
                                rename_where(x.where_);
                                for (OrderBy &key : x.order_by) rename_expr(key.expr);
                              },
                              [&](Return &x) { rename_return(x); },
                              [&](Unwind &x) {
                                rename_expr(x.expr);
                                rename_name(x.as_var);
                              },
                              [&](FulltextQueryNodes &x) {
                                rename_expr(x.query);
                                if (x.limit) rename_expr(*x.limit);
                                rename_name(x.node_var);
                                rename_name(x.score_var);
                                rename_where(x.where_);
                              },
                              [&](VectorQueryNodes &x) {
                                rename_expr(x.k);
                                rename_expr(x.query);
                                rename_name(x.node_var);
                                rename_name(x.score_var);
                                rename_where(x.where_);
                              },
                              [&](Delete &x) { rename_all(x.exprs); }, [&](DetachDelete &x) { rename_all(x.exprs); }},
               clause.node);
  }

  // The column names of the RETURN whose ORDER BY keys are being renamed: a
  // key reads such a column before any variable of its name.
  const std::set<std::string, std::less<>> *kept_ = nullptr;
};

}  // namespace

AnalyzedStatement rename_unusable_variables(AnalyzedStatement statement) {
  Renamer renamer;
  // The catch-all returns other statement kinds unchanged, so a new kind that carries clauses
  // would compile without being walked and needs its own arm here.
  std::visit(ql::Overloaded{[&](Query &q) { renamer.rename_clauses(q.clauses); },
                            [&](Union &u) {
                              // The first branch of a UNION is stored apart from the rest, so both
                              // places have to be walked.
                              renamer.rename_clauses(u.first);
                              for (UnionBranch &branch : u.branches) renamer.rename_clauses(branch.clauses);
                            },
                            [&](Explain &e) { renamer.rename_clauses(e.clauses); }, [](auto &) {}},
             statement.node);
  return statement;
}

}  // namespace nuxo::core
