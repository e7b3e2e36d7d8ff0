#include "ql/analyzer/debug_print.h"

#include <string_view>

#include "ql/analyzer/mixed_list_item.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"

namespace nuxo::ql::analyzer {
namespace {

std::string_view op_name(StringOp op) {
  switch (op) {
    case StringOp::ConcatString: return "ConcatString";
  }
  return {};
}

std::string_view op_name(ListOp op) {
  switch (op) {
    case ListOp::ConcatList: return "ConcatList";
  }
  return {};
}

std::string_view op_name(ComparisonOp op) {
  switch (op) {
    case ComparisonOp::Equals: return "Equals";
    case ComparisonOp::NotEquals: return "NotEquals";
    case ComparisonOp::LessThan: return "LessThan";
    case ComparisonOp::LessThanOrEqual: return "LessThanOrEqual";
    case ComparisonOp::GreaterThan: return "GreaterThan";
    case ComparisonOp::GreaterThanOrEqual: return "GreaterThanOrEqual";
    case ComparisonOp::IsNull: return "IsNull";
    case ComparisonOp::IsNotNull: return "IsNotNull";
  }
  return {};
}

std::string_view op_name(BooleanOp op) {
  switch (op) {
    case BooleanOp::And: return "And";
    case BooleanOp::Or: return "Or";
    case BooleanOp::Xor: return "Xor";
    case BooleanOp::Not: return "Not";
    case BooleanOp::In: return "In";
    case BooleanOp::StartsWith: return "StartsWith";
    case BooleanOp::EndsWith: return "EndsWith";
    case BooleanOp::Contains: return "Contains";
  }
  return {};
}

std::string_view op_name(ArithmeticOp op) {
  switch (op) {
    case ArithmeticOp::Neg: return "Neg";
    case ArithmeticOp::Plus: return "Plus";
    case ArithmeticOp::Minus: return "Minus";
    case ArithmeticOp::Mul: return "Mul";
    case ArithmeticOp::Div: return "Div";
    case ArithmeticOp::Mod: return "Mod";
    case ArithmeticOp::Pow: return "Pow";
  }
  return {};
}

std::string_view direction_name(RelDirection d) {
  switch (d) {
    case RelDirection::LeftD: return "LeftD";
    case RelDirection::RightD: return "RightD";
    case RelDirection::AnyD: return "AnyD";
    case RelDirection::UNDEFINED: return "UNDEFINED";
  }
  return {};
}

std::string_view target_name(IndexTarget t) {
  switch (t) {
    case IndexTarget::Node: return "Node";
    case IndexTarget::Relationship: return "Relationship";
  }
  return {};
}

std::string_view order_name(SortOrder o) {
  switch (o) {
    case SortOrder::Asc: return "Asc";
    case SortOrder::Desc: return "Desc";
  }
  return {};
}

std::string_view constraint_kind_name(ConstraintKind k) {
  switch (k) {
    case ConstraintKind::Unique: return "Unique";
    case ConstraintKind::Key: return "Key";
    case ConstraintKind::PerProperty: return "PerProperty";
  }
  return {};
}

std::string_view property_type_name(PropertyType t) {
  switch (t) {
    case PropertyType::Boolean: return "Boolean";
    case PropertyType::String: return "String";
    case PropertyType::Integer: return "Integer";
    case PropertyType::Float: return "Float";
  }
  return {};
}

// Printers of the parts that have no overload of their own in the header.
class Printer {
 public:
  explicit Printer(DebugWriter& w) : w_(w) {}

  void expr(const ExprE& e) { write_debug(w_, e); }
  void box(const Box<ExprE>& e) { write_debug(w_, *e); }
  void opt_box(const std::optional<Box<ExprE>>& e) {
    w_.optional(e, [&](const Box<ExprE>& b) { box(b); });
  }
  void opt_expr(const std::optional<ExprE>& e) {
    w_.optional(e, [&](const ExprE& x) { expr(x); });
  }
  void exprs(const std::vector<ExprE>& list) {
    w_.list_of(list, [&](const ExprE& x) { expr(x); });
  }
  void text(const std::string& s) { w_.text(s); }
  void texts(const std::vector<std::string>& list) {
    w_.list_of(list, [&](const std::string& s) { w_.text(s); });
  }
  void opt_text(const std::optional<std::string>& s) {
    w_.optional(s, [&](const std::string& x) { w_.text(x); });
  }
  void entries(const std::vector<MapEntry>& list) {
    w_.list_of(list, [&](const MapEntry& entry) {
      w_.pair([&] {
        w_.text(entry.key);
        expr(entry.value);
      });
    });
  }
  void opt_where(const std::optional<Where>& where) {
    w_.optional(where, [&](const Where& x) { write_debug(w_, x); });
  }
  void elements(const std::vector<PatternElement>& list) {
    w_.list_of(list, [&](const PatternElement& x) { write_debug(w_, x); });
  }
  void patterns(const std::vector<Pattern>& list) {
    w_.list_of(list, [&](const Pattern& x) { write_debug(w_, x); });
  }
  void clauses(const std::vector<Clause>& list) {
    w_.list_of(list, [&](const Clause& x) { write_debug(w_, x); });
  }

  template <class Op>
  void operation(std::string_view variant, Op op, const std::vector<ExprE>& operands) {
    w_.tuple(variant, [&] {
      w_.tuple(op_name(op), [&] {
        for (const auto& operand : operands) expr(operand);
      });
    });
  }

  void when(const When& when) {
    w_.record("When", [&] {
      w_.field("predicate_or_value", [&] { expr(when.predicate_or_value); });
      w_.field("result", [&] { box(when.result); });
    });
  }
  void whens(const std::vector<When>& list) {
    w_.list_of(list, [&](const When& x) { when(x); });
  }

  void general(const GeneralOp& op) {
    auto two = [&](std::string_view name, const Box<ExprE>& a, const Box<ExprE>& b) {
      w_.tuple(name, [&] {
        box(a);
        box(b);
      });
    };
    auto labels = [&](std::string_view name, const Box<ExprE>& target, const std::vector<std::string>& names) {
      w_.tuple(name, [&] {
        box(target);
        texts(names);
      });
    };
    std::visit(Overloaded{
                   [&](const PlusPrime& x) { two("PlusPrime", x.lhs, x.rhs); },
                   [&](const PropertyAccess& x) { two("PropertyAccess", x.object, x.key); },
                   [&](const ListAccess& x) { two("ListAccess", x.list, x.index); },
                   [&](const ListSlice& x) {
                     w_.tuple("ListSlice", [&] {
                       box(x.list);
                       write_debug(w_, x.range);
                     });
                   },
                   [&](const Assign& x) { two("Assign", x.target, x.value); },
                   [&](const PlusAssign& x) { two("PlusAssign", x.target, x.value); },
                   [&](const AddLabels& x) { labels("AddLabels", x.target, x.labels); },
                   [&](const RemoveLabels& x) { labels("RemoveLabels", x.target, x.labels); },
               },
               op);
  }

  void node(const ExprE::Node& node) {
    std::visit(
        Overloaded{
            [&](const StringOpE& x) { operation("StringOpE", x.op, x.operands); },
            [&](const ListOpE& x) { operation("ListOpE", x.op, x.operands); },
            [&](const ValueE& x) { w_.tuple("ValueE", [&] { write_debug(w_, x.value); }); },
            [&](const ListE& x) { w_.tuple("ListE", [&] { w_.tuple("ListV", [&] { exprs(x.items); }); }); },
            [&](const ListComprehensionE& x) {
              w_.tuple("ListComprehensionE", [&] {
                w_.record("ListComprehension", [&] {
                  w_.field("iterator", [&] {
                    w_.record("Iterator", [&] {
                      w_.field("var", [&] { text(x.iterator.var); });
                      w_.field("expression", [&] { box(x.iterator.expression); });
                    });
                  });
                  w_.field("condition", [&] { opt_box(x.condition); });
                  w_.field("transform", [&] { opt_box(x.transform); });
                });
              });
            },
            [&](const PatternComprehensionE& x) {
              const PatternComprehension& c = *x.comprehension;
              w_.tuple("PatternComprehensionE", [&] {
                w_.record("PatternComprehension", [&] {
                  w_.field("var_assign", [&] { opt_text(c.var_assign); });
                  w_.field("pattern", [&] { elements(c.pattern); });
                  w_.field("where_", [&] { opt_where(c.where_); });
                  w_.field("expr", [&] { box(c.expr); });
                });
              });
            },
            [&](const CaseE& x) {
              w_.tuple("CaseE", [&] {
                std::visit(Overloaded{
                               [&](const SCase& s) {
                                 w_.record("SCase", [&] {
                                   w_.field("test", [&] { box(s.test); });
                                   w_.field("when", [&] { whens(s.when); });
                                   w_.field("else_", [&] { box(s.else_); });
                                 });
                               },
                               [&](const GCase& g) {
                                 w_.record("GCase", [&] {
                                   w_.field("when", [&] { whens(g.when); });
                                   w_.field("else_", [&] { box(g.else_); });
                                 });
                               },
                           },
                           x.form);
              });
            },
            [&](const AliasE& x) {
              w_.tuple("AliasE", [&] {
                w_.tuple("Alias", [&] {
                  box(x.expr);
                  text(x.name);
                });
              });
            },
            [&](const ComparisonOpE& x) { operation("ComparisonOpE", x.op, x.operands); },
            [&](const BooleanOpE& x) { operation("BooleanOpE", x.op, x.operands); },
            [&](const ArithmeticE& x) { operation("ArithmeticE", x.op, x.operands); },
            [&](const VarE& x) { w_.tuple("VarE", [&] { text(x.name); }); },
            [&](const FunctionE& x) {
              w_.record("FunctionE", [&] {
                w_.field("name", [&] { text(x.name); });
                w_.field("args", [&] { exprs(x.args); });
                w_.field("distinct", [&] { w_.boolean(x.distinct); });
              });
            },
            [&](const GeneralOpE& x) { w_.tuple("GeneralOpE", [&] { general(x.op); }); },
            [&](const ParameterE& x) { w_.tuple("ParameterE", [&] { text(x.name); }); },
            [&](const ErrorE& x) {
              w_.tuple("ErrorE", [&] {
                std::visit(Overloaded{
                               [&](const TypcheckError& t) { w_.tuple("TypcheckError", [&] { text(t.message); }); },
                               [&](const DivisionByZero&) { w_.unit("DivisionByZero"); },
                           },
                           x.error);
              });
            },
            [&](const MapE& x) { w_.tuple("MapE", [&] { entries(x.entries); }); },
            [&](const PatternPredicateE& x) {
              w_.tuple("PatternPredicateE", [&] {
                w_.record("PatternPredicate", [&] { w_.field("pattern", [&] { elements(x.pattern); }); });
              });
            },
            [&](const ExistentialSubqueryE& x) {
              w_.tuple("ExistentialSubqueryE", [&] {
                std::visit(Overloaded{
                               [&](const ExistentialPatternWhere& p) {
                                 w_.tuple("PatternWhere", [&] {
                                   w_.record("ExistentialPatternWhere", [&] {
                                     w_.field("pattern", [&] { patterns(p.pattern); });
                                     w_.field("where_", [&] { opt_where(p.where_); });
                                   });
                                 });
                               },
                               [&](const RegularQuery& q) { w_.tuple("RegularQuery", [&] { clauses(q.clauses); }); },
                           },
                           x.subquery->form);
              });
            },
        },
        node);
  }

  void order_by(const std::vector<OrderBy>& list) {
    w_.list_of(list, [&](const OrderBy& o) {
      w_.record("OrderBy", [&] {
        w_.field("expr", [&] { expr(o.expr); });
        w_.field("order", [&] { w_.unit(order_name(o.order)); });
      });
    });
  }
  void skip(const std::optional<Skip>& s) {
    w_.optional(s, [&](const Skip& x) { w_.tuple("Skip", [&] { expr(x.expr); }); });
  }
  void limit(const std::optional<Limit>& l) {
    w_.optional(l, [&](const Limit& x) { w_.tuple("Limit", [&] { expr(x.expr); }); });
  }

  void match(const Match& m) {
    w_.record("Match", [&] {
      w_.field("pattern", [&] { patterns(m.pattern); });
      w_.field("where_", [&] { opt_where(m.where_); });
    });
  }

  void ret(const Return& r) {
    w_.record("Return", [&] {
      w_.field("exprs", [&] { exprs(r.exprs); });
      w_.field("distinct", [&] { w_.boolean(r.distinct); });
      w_.field("order_by", [&] { order_by(r.order_by); });
      w_.field("skip", [&] { skip(r.skip); });
      w_.field("limit", [&] { limit(r.limit); });
    });
  }

  void clause(const Clause& c) {
    std::visit(Overloaded{
                   [&](const Match& x) { match(x); },
                   [&](const OptionalMatch& x) {
                     w_.record("OptionalMatch", [&] { w_.field("match_", [&] { match(x.match_); }); });
                   },
                   [&](const MandatoryMatch& x) {
                     w_.record("MandatoryMatch", [&] { w_.field("match_", [&] { match(x.match_); }); });
                   },
                   [&](const Create& x) { w_.tuple("Create", [&] { patterns(x.patterns); }); },
                   [&](const Merge& x) {
                     w_.record("Merge", [&] {
                       w_.field("pattern", [&] { write_debug(w_, x.pattern); });
                       w_.field("on_create_set", [&] { exprs(x.on_create_set); });
                       w_.field("on_match_set", [&] { exprs(x.on_match_set); });
                     });
                   },
                   [&](const Set& x) { w_.tuple("Set", [&] { exprs(x.items); }); },
                   [&](const With& x) {
                     w_.record("With", [&] {
                       w_.field("exprs", [&] { exprs(x.exprs); });
                       w_.field("distinct", [&] { w_.boolean(x.distinct); });
                       w_.field("where_", [&] { opt_where(x.where_); });
                       w_.field("order_by", [&] { order_by(x.order_by); });
                       w_.field("skip", [&] { skip(x.skip); });
                       w_.field("limit", [&] { limit(x.limit); });
                     });
                   },
                   [&](const Return& x) { ret(x); },
                   [&](const Unwind& x) {
                     w_.record("Unwind", [&] {
                       w_.field("expr", [&] { expr(x.expr); });
                       w_.field("as_var", [&] { text(x.as_var); });
                     });
                   },
                   [&](const FulltextQueryNodes& x) {
                     w_.record("FulltextQueryNodes", [&] {
                       w_.field("target", [&] { w_.unit(target_name(x.target)); });
                       w_.field("index_name", [&] { expr(x.index_name); });
                       w_.field("query", [&] { expr(x.query); });
                       w_.field("limit", [&] { opt_expr(x.limit); });
                       w_.field("node_var", [&] { text(x.node_var); });
                       w_.field("score_var", [&] { text(x.score_var); });
                       w_.field("where_", [&] { opt_where(x.where_); });
                     });
                   },
                   [&](const VectorQueryNodes& x) {
                     w_.record("VectorQueryNodes", [&] {
                       w_.field("target", [&] { w_.unit(target_name(x.target)); });
                       w_.field("index_name", [&] { expr(x.index_name); });
                       w_.field("k", [&] { expr(x.k); });
                       w_.field("query", [&] { expr(x.query); });
                       w_.field("node_var", [&] { text(x.node_var); });
                       w_.field("score_var", [&] { text(x.score_var); });
                       w_.field("where_", [&] { opt_where(x.where_); });
                     });
                   },
                   [&](const Delete& x) { w_.tuple("Delete", [&] { exprs(x.exprs); }); },
                   [&](const DetachDelete& x) { w_.tuple("DetachDelete", [&] { exprs(x.exprs); }); },
               },
               c.node);
  }

  void flag(std::string_view name, bool value) {
    w_.field(name, [&] { w_.boolean(value); });
  }
  void target_field(IndexTarget t) {
    w_.field("entity", [&] { w_.unit(target_name(t)); });
  }

  void statement(const AnalyzedStatement& s) {
    std::visit(
        Overloaded{
            [&](const CreateIndex& x) {
              w_.record("CreateIndex", [&] {
                w_.field("name", [&] { opt_text(x.name); });
                target_field(x.entity);
                w_.field("variable", [&] { text(x.variable); });
                w_.field("label", [&] { text(x.label); });
                w_.field("property", [&] { text(x.property); });
                flag("if_not_exists", x.if_not_exists);
                flag("or_replace", x.or_replace);
              });
            },
            [&](const CreateFulltextIndex& x) {
              w_.record("CreateFulltextIndex", [&] {
                w_.field("name", [&] { text(x.name); });
                target_field(x.entity);
                w_.field("variable", [&] { text(x.variable); });
                w_.field("labels", [&] { texts(x.labels); });
                w_.field("properties", [&] { texts(x.properties); });
                w_.field("analyzer", [&] { text(x.analyzer); });
                flag("if_not_exists", x.if_not_exists);
                flag("or_replace", x.or_replace);
              });
            },
            [&](const CreateVectorIndex& x) {
              w_.record("CreateVectorIndex", [&] {
                w_.field("name", [&] { text(x.name); });
                target_field(x.entity);
                w_.field("variable", [&] { text(x.variable); });
                w_.field("labels", [&] { texts(x.labels); });
                w_.field("properties", [&] { texts(x.properties); });
                w_.field("dimensions", [&] { w_.integer(x.dimensions); });
                w_.field("metric", [&] { text(x.metric); });
                w_.field("scalar_kind", [&] { text(x.scalar_kind); });
                w_.field("sidecar_engine", [&] { text(x.sidecar_engine); });
                w_.field("embedder", [&] { opt_text(x.embedder); });
                w_.field("cache_policy", [&] { text(x.cache_policy); });
                w_.field("cache_engine", [&] { text(x.cache_engine); });
                w_.field("cache_schema_version", [&] { w_.integer(x.cache_schema_version); });
                w_.field("embedder_fingerprint", [&] { opt_text(x.embedder_fingerprint); });
                w_.field("sidecar_options_json", [&] { text(x.sidecar_options_json); });
                w_.field("cache_options_json", [&] { text(x.cache_options_json); });
                flag("if_not_exists", x.if_not_exists);
                flag("or_replace", x.or_replace);
              });
            },
            [&](const CreateConstraint& x) {
              w_.record("CreateConstraint", [&] {
                w_.field("name", [&] { opt_text(x.name); });
                w_.field("target", [&] {
                  w_.record("ConstraintTarget", [&] {
                    target_field(x.target.entity);
                    w_.field("variable", [&] { text(x.target.variable); });
                    w_.field("label", [&] { text(x.target.label); });
                  });
                });
                w_.field("entries", [&] {
                  w_.list_of(x.entries, [&](const ConstraintEntry& e) {
                    w_.record("ConstraintEntry", [&] {
                      w_.field("kind", [&] { w_.unit(constraint_kind_name(e.kind)); });
                      w_.field("properties", [&] { texts(e.properties); });
                      w_.field("type", [&] {
                        w_.optional(e.type, [&](PropertyType t) { w_.unit(property_type_name(t)); });
                      });
                    });
                  });
                });
                flag("if_not_exists", x.if_not_exists);
                flag("or_replace", x.or_replace);
              });
            },
            [&](const DropIndexOrConstraint& x) {
              w_.record("DropIndexOrConstraint", [&] {
                flag("is_constraint", x.is_constraint);
                w_.field("name", [&] { text(x.name); });
                flag("if_exists", x.if_exists);
              });
            },
            [&](const ShowGraphShape& x) {
              w_.record("ShowGraphShape", [&] {
                w_.field("yield", [&] {
                  w_.optional(x.yield, [&](const ShowYield& y) {
                    std::visit(Overloaded{
                                   [&](const YieldAll&) { w_.unit("YieldAll"); },
                                   [&](const std::vector<ShowYieldItem>& items) {
                                     w_.list_of(items, [&](const ShowYieldItem& item) {
                                       w_.record("ShowYieldItem", [&] {
                                         w_.field("column", [&] { text(item.column); });
                                         w_.field("alias", [&] { opt_text(item.alias); });
                                         w_.field("span", [&] {
                                           w_.pair([&] {
                                             w_.integer(static_cast<std::int64_t>(item.span.start));
                                             w_.integer(static_cast<std::int64_t>(item.span.end));
                                           });
                                         });
                                       });
                                     });
                                   },
                               },
                               y);
                  });
                });
                w_.field("where_", [&] { opt_expr(x.where_); });
                w_.field("return_", [&] { w_.optional(x.return_, [&](const Return& r) { ret(r); }); });
              });
            },
            [&](const Migrate&) { w_.unit("Migrate"); },
            [&](const Vacuum&) { w_.unit("Vacuum"); },
            [&](const Query& x) { w_.record("Query", [&] { w_.field("clauses", [&] { clauses(x.clauses); }); }); },
            [&](const Union& x) {
              w_.record("Union", [&] {
                w_.field("first", [&] { clauses(x.first); });
                w_.field("branches", [&] {
                  w_.list_of(x.branches, [&](const UnionBranch& b) {
                    w_.record("UnionBranch", [&] {
                      w_.field("clauses", [&] { clauses(b.clauses); });
                      flag("all", b.all);
                    });
                  });
                });
              });
            },
            [&](const Explain& x) {
              w_.record("Explain", [&] {
                w_.field("clauses", [&] { clauses(x.clauses); });
                flag("analyze", x.analyze);
              });
            },
            [&](const Analyze&) { w_.unit("Analyze"); },
            [&](const Pragma& x) {
              w_.record("Pragma", [&] {
                w_.field("name", [&] { text(x.name); });
                w_.field("value", [&] {
                  w_.optional(x.value, [&](const std::variant<std::int64_t, std::string>& v) {
                    std::visit(Overloaded{
                                   [&](std::int64_t i) { w_.integer(i); },
                                   [&](const std::string& t) { text(t); },
                               },
                               v);
                  });
                });
              });
            },
        },
        s.node);
  }

 private:
  DebugWriter& w_;
};

}  // namespace

void write_debug(DebugWriter& w, const PrimV& value) {
  auto list = [&](std::string_view name, const auto& values, auto each) {
    w.tuple(name, [&] { w.list_of(values, each); });
  };
  std::visit(Overloaded{
                 [&](const NullV&) { w.unit("NullV"); },
                 [&](const BoolV& v) { w.tuple("BoolV", [&] { w.boolean(v.value); }); },
                 [&](const IntV& v) { w.tuple("IntV", [&] { w.integer(v.value); }); },
                 [&](const FloatV& v) { w.tuple("FloatV", [&] { w.real(v.value); }); },
                 [&](const StringV& v) { w.tuple("StringV", [&] { w.text(v.value); }); },
                 [&](const BoolListV& v) { list("BoolListV", v.values, [&](bool b) { w.boolean(b); }); },
                 [&](const IntListV& v) { list("IntListV", v.values, [&](std::int64_t i) { w.integer(i); }); },
                 [&](const FloatListV& v) { list("FloatListV", v.values, [&](double d) { w.real(d); }); },
                 [&](const StringListV& v) {
                   list("StringListV", v.values, [&](const std::string& s) { w.text(s); });
                 },
                 [&](const MixedListV& v) {
                   w.tuple("MixedListV", [&] {
                     w.list([&] {
                       for (std::size_t i = 0; i < v.size(); ++i) write_debug(w, mixed_list_item(v, i));
                     });
                   });
                 },
             },
             value);
}

void write_debug(DebugWriter& w, const ExprE& expr) {
  guarded_recursion([&] { Printer(w).node(expr.node); });
}

void write_debug(DebugWriter& w, const Range& range) {
  auto bound = [&](const RangeBound& b) {
    std::visit(Overloaded{
                   [&](const Bound& x) { w.tuple("Bound", [&] { write_debug(w, *x.expr); }); },
                   [&](const Unbound&) { w.unit("Unbound"); },
               },
               b);
  };
  w.record("Range", [&] {
    w.field("start", [&] { bound(range.start); });
    w.field("end", [&] { bound(range.end); });
  });
}

void write_debug(DebugWriter& w, const Where& where) {
  w.tuple("Where", [&] { write_debug(w, where.expr); });
}

void write_debug(DebugWriter& w, RelDirection direction) { w.unit(direction_name(direction)); }

void write_debug(DebugWriter& w, const PatternElement& element) {
  Printer p(w);
  std::visit(Overloaded{
                 [&](const NodePattern& n) {
                   w.record("NodePattern", [&] {
                     w.field("var", [&] { p.opt_text(n.var); });
                     w.field("labels", [&] { p.texts(n.labels); });
                     w.field("properties", [&] { p.entries(n.properties); });
                   });
                 },
                 [&](const RelationPattern& r) {
                   w.record("RelationPattern", [&] {
                     w.field("direction", [&] { write_debug(w, r.direction); });
                     w.field("var", [&] { p.opt_text(r.var); });
                     w.field("type_", [&] { p.texts(r.type_); });
                     w.field("range", [&] { w.optional(r.range, [&](const Range& x) { write_debug(w, x); }); });
                     w.field("properties", [&] { p.entries(r.properties); });
                   });
                 },
             },
             element.node);
}

void write_debug(DebugWriter& w, const Pattern& pattern) {
  Printer p(w);
  w.record("Pattern", [&] {
    w.field("var", [&] { p.opt_text(pattern.var); });
    w.field("pattern", [&] { p.elements(pattern.pattern); });
  });
}

void write_debug(DebugWriter& w, const Clause& clause) { Printer(w).clause(clause); }

void write_debug(DebugWriter& w, const AnalyzedStatement& statement) { Printer(w).statement(statement); }

void write_debug(DebugWriter& w, const AtomicKind& kind) {
  std::visit(Overloaded{
                 [&](const AtomicKind::Integer& k) {
                   w.tuple("Integer", [&] { w.optional(k.value, [&](std::int64_t v) { w.integer(v); }); });
                 },
                 [&](const AtomicKind::Real& k) {
                   w.tuple("Real", [&] { w.optional(k.value, [&](double v) { w.real(v); }); });
                 },
                 [&](const AtomicKind::String& k) {
                   w.tuple("String", [&] { w.optional(k.value, [&](const std::string& v) { w.text(v); }); });
                 },
                 [&](const AtomicKind::Bool& k) {
                   w.tuple("Bool", [&] { w.optional(k.value, [&](bool v) { w.boolean(v); }); });
                 },
                 [&](const AtomicKind::Null&) { w.unit("Null"); },
             },
             kind.kind);
}

void write_debug(DebugWriter& w, const InferredType& kind) {
  using T = InferredType;
  std::visit(Overloaded{
                 [&](const T::Atomic& k) { w.tuple("Atomic", [&] { write_debug(w, k.kind); }); },
                 [&](const T::Node&) { w.unit("Node"); },
                 [&](const T::Edge&) { w.unit("Edge"); },
                 [&](const T::Path&) { w.unit("Path"); },
                 [&](const T::Dyn&) { w.unit("Dyn"); },
                 [&](const T::List&) { w.unit("List"); },
                 [&](const T::Map&) { w.unit("Map"); },
                 [&](const T::Var& k) { w.tuple("Var", [&] { w.text(k.name); }); },
                 [&](const T::Void&) { w.unit("Void"); },
             },
             kind.kind);
}

}  // namespace nuxo::ql::analyzer
