#include "ql/analyzer/expression_analysis.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "ql/analyzer/column_name.h"
#include "ql/analyzer/compound_expression.h"
#include "ql/analyzer/mixed_list_item.h"
#include "ql/analyzer/operator_analysis.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "ql/syntax/expression_cost.h"
#include "ql/syntax/literal_items.h"
#include "types/ascii.h"

namespace nuxo::ql::analyzer {
namespace {

using syntax::Atom;

constexpr auto kLargestInteger = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

AnalysisResult<ExpressionAnalysis> analyze_literal(const syntax::Literal& literal, TokenRange span) {
  const ExpressionContext context{Construct::Literal, span};
  return std::visit(
      Overloaded{
          [&](bool v) -> AnalysisResult<ExpressionAnalysis> {
            return ExpressionAnalysis{InferredType::boolean(v), context, ValueE{BoolV{v}}};
          },
          [&](const syntax::NullLiteral&) -> AnalysisResult<ExpressionAnalysis> {
            return ExpressionAnalysis{InferredType::null(), context, ValueE{NullV{}}};
          },
          [&](const syntax::StringLiteral& v) -> AnalysisResult<ExpressionAnalysis> {
            return ExpressionAnalysis{InferredType::string(v.text), context, ValueE{StringV{v.text}}};
          },
          [&](const syntax::IntegerLiteral& v) -> AnalysisResult<ExpressionAnalysis> {
            // 9223372036854775808 under a unary minus never gets here
            // (operator analysis takes it whole).
            if (v.value > kLargestInteger) return Err(AnalysisError{AnalysisError::IntegerOverflow{span}});
            const auto value = static_cast<std::int64_t>(v.value);
            return ExpressionAnalysis{InferredType::integer(value), context, ValueE{IntV{value}}};
          },
          [&](const syntax::FloatLiteral& v) -> AnalysisResult<ExpressionAnalysis> {
            return ExpressionAnalysis{InferredType::real(v.value), context, ValueE{FloatV{v.value}}};
          },
      },
      literal.value);
}

// Adds `item` to `list`, the literal list of the items before it, when it
// is a literal of their scalar variant (of any scalar variant for the first
// item; negative numbers are literals by now); false otherwise. A new list
// holds room for `capacity` items.
bool append_literal(std::optional<PrimV>& list, ExprE& item, std::size_t capacity) {
  auto* value = std::get_if<ValueE>(&item.node);
  if (value == nullptr) return false;
  auto add = [&]<class List>(List, auto& scalar) {
    if (!list) {
      list = PrimV{List{}};
      std::get<List>(*list).values.reserve(capacity);
    }
    auto* values = std::get_if<List>(&*list);
    if (values == nullptr) return false;
    values->values.push_back(std::move(scalar.value));
    return true;
  };
  return std::visit(Overloaded{
                        [&](BoolV& v) { return add(BoolListV{}, v); },
                        [&](IntV& v) { return add(IntListV{}, v); },
                        [&](FloatV& v) { return add(FloatListV{}, v); },
                        [&](StringV& v) { return add(StringListV{}, v); },
                        [](auto&) { return false; },
                    },
                    value->value);
}

// The items of a literal list, one literal each.
std::vector<ExprE> spelled_out(PrimV list, std::size_t capacity) {
  std::vector<ExprE> items;
  items.reserve(capacity);
  auto spell = [&]<class Scalar>(Scalar, auto& values) {
    for (auto& v : values) items.emplace_back(ValueE{Scalar{std::move(v)}});
  };
  std::visit(Overloaded{
                 [&](BoolListV& l) {
                   for (bool b : l.values) items.emplace_back(ValueE{BoolV{b}});
                 },
                 [&](IntListV& l) { spell(IntV{}, l.values); },
                 [&](FloatListV& l) { spell(FloatV{}, l.values); },
                 [&](StringListV& l) { spell(StringV{}, l.values); },
                 [&](MixedListV& l) {
                   for (std::size_t i = 0; i < l.size(); ++i) items.emplace_back(ValueE{mixed_list_item(l, i)});
                 },
                 [](auto&) {},
             },
             list);
  return items;
}

// Adds `item` to `mixed` when it is a scalar literal (a finite float: the
// list's text keeps every bit); false otherwise.
bool append_mixed(MixedListV::Builder& mixed, const ExprE& item) {
  const auto* value = std::get_if<ValueE>(&item.node);
  if (value == nullptr) return false;
  return std::visit(Overloaded{
                        [&](const NullV&) {
                          mixed.push_null();
                          return true;
                        },
                        [&](const BoolV& v) {
                          mixed.push_bool(v.value);
                          return true;
                        },
                        [&](const IntV& v) {
                          mixed.push_integer(v.value);
                          return true;
                        },
                        [&](const FloatV& v) {
                          if (!std::isfinite(v.value)) return false;
                          mixed.push_float(v.value);
                          return true;
                        },
                        [&](const StringV& v) {
                          mixed.push_string(v.value);
                          return true;
                        },
                        [](const auto&) { return false; },
                    },
                    value->value);
}

// The typed literal list `list` as the first items of `mixed`; false (and
// nothing added) when it holds a float that `append_mixed` refuses.
bool append_typed(MixedListV::Builder& mixed, const PrimV& list) {
  bool finite = true;
  std::visit(Overloaded{
                 [&](const FloatListV& l) {
                   for (double d : l.values) finite = finite && std::isfinite(d);
                 },
                 [](const auto&) {},
             },
             list);
  if (!finite) return false;
  std::visit(Overloaded{
                 [&](const BoolListV& l) {
                   for (bool b : l.values) mixed.push_bool(b);
                 },
                 [&](const IntListV& l) {
                   for (std::int64_t v : l.values) mixed.push_integer(v);
                 },
                 [&](const FloatListV& l) {
                   for (double d : l.values) mixed.push_float(d);
                 },
                 [&](const StringListV& l) {
                   for (const std::string& t : l.values) mixed.push_string(t);
                 },
                 [](const auto&) {},
             },
             list);
  return true;
}

// The items of a list literal folded as they are analysed. Out of line: the
// fold is not on the frame that the items recurse under.
class ListFold {
 public:
  explicit ListFold(std::size_t size) : size_(size), may_mix_(size >= syntax::LiteralItems::kMinItems) {}

  [[gnu::noinline]] void add(ExprE& analysed) {
    if (form_ == Form::Typed) {
      if (append_literal(literals_, analysed, size_)) return;
      if (may_mix_) mixed_.reserve(size_);
      if (may_mix_ && (!literals_ || append_typed(mixed_, *literals_))) {
        form_ = Form::Mixed;
        literals_.reset();
      } else {
        form_ = Form::General;
        if (literals_) items_ = spelled_out(std::move(*literals_), size_);
        literals_.reset();
      }
    }
    if (form_ == Form::Mixed) {
      if (append_mixed(mixed_, analysed)) return;
      form_ = Form::General;
      items_ = spelled_out(PrimV{std::move(mixed_).finish()}, size_);
    }
    items_.push_back(std::move(analysed));
  }

  [[gnu::noinline]] ExpressionAnalysis finish(TokenRange span) {
    ExprE expr = ListE{};
    if (literals_) {
      expr = ValueE{std::move(*literals_)};
    } else if (form_ == Form::Mixed) {
      expr = ValueE{PrimV{std::move(mixed_).finish()}};
    } else {
      expr = ListE{std::move(items_)};
    }
    return ExpressionAnalysis{{InferredType::List{}}, {Construct::ListLiteral, span}, std::move(expr)};
  }

 private:
  enum class Form { Typed, Mixed, General };
  std::size_t size_;
  bool may_mix_;
  Form form_ = Form::Typed;
  std::optional<PrimV> literals_;
  MixedListV::Builder mixed_;
  std::vector<ExprE> items_;
};

// A list whose items are all literals of one scalar variant is that literal
// list value ([1, -2, 3] is an IntListV; [1, 2.0] and [null, 1] are not). A
// long list of scalar literals of differing kinds (or nulls) is a
// MixedListV; a shorter one keeps the general form, as the lexer's folding
// does. The items are folded as they are analysed, so a long literal list
// never holds an analysed tree per element; the first other item spells the
// literals before it out again.
AnalysisResult<ExpressionAnalysis> analyze_list_literal(AnalysisContext& context, const syntax::ListLiteral& list,
                                                        TokenRange span) {
  ListFold fold(list.size());
  std::optional<AnalysisError> failed;
  list.all_items([&](const syntax::Expression& item) {
    auto analysed = analyze_expression_to_tree(context, item);
    if (!analysed) {
      failed = std::move(analysed).error();
      return false;
    }
    fold.add(*analysed);
    return true;
  });
  if (failed) return Err(std::move(*failed));
  return fold.finish(span);
}

AnalysisResult<ExpressionAnalysis> analyze_atom_node(AnalysisContext& context, const Atom& atom) {
  const TokenRange span = atom.span;
  return std::visit(
      Overloaded{
          [&](const syntax::Literal& x) { return analyze_literal(x, span); },
          [&](const syntax::ListLiteral& x) {
            if (const syntax::InfixOperation* test = identity_comprehension(x)) {
              return analyze_identity_comprehension(context, *test, span);
            }
            return analyze_list_literal(context, x, span);
          },
          [&](const syntax::MapLiteral& x) -> AnalysisResult<ExpressionAnalysis> {
            auto entries = analyze_map_entries(context, x);
            if (!entries) return Err(std::move(entries).error());
            return ExpressionAnalysis{{InferredType::Map{}}, {Construct::MapLiteral, span}, MapE{std::move(*entries)}};
          },
          [&](const syntax::Parameter& x) -> AnalysisResult<ExpressionAnalysis> {
            return ExpressionAnalysis{InferredType::dyn(), {Construct::Parameter, span}, ParameterE{x.name}};
          },
          [&](const syntax::CaseExpression& x) { return analyze_case(context, x, span); },
          [&](const syntax::CountStar&) -> AnalysisResult<ExpressionAnalysis> { return analyze_count_star(context, span); },
          [&](const syntax::ListComprehension& x) { return analyze_list_comprehension(context, x, span); },
          [&](const Box<syntax::PatternComprehension>& x) { return analyze_pattern_comprehension(context, *x, span); },
          [&](const syntax::Quantifier& x) { return analyze_quantifier(context, x, span); },
          [&](const Box<syntax::RelationshipsPattern>& x) { return analyze_pattern_predicate(context, *x, span); },
          [&](const syntax::Parenthesized& x) { return analyze_expression(context, *x.inner); },
          [&](const syntax::FunctionInvocation& x) { return analyze_function_invocation(context, x, span); },
          [&](const syntax::ExistentialSubquery& x) { return analyze_existential_subquery(context, x, span); },
          [&](const syntax::Variable& x) -> AnalysisResult<ExpressionAnalysis> {
            InferredType kind = lookup_variable(context, x.name.text, x.name.span);
            return ExpressionAnalysis{std::move(kind), {Construct::Variable, x.name.span}, VarE{x.name.text}};
          },
      },
      atom.node);
}

// Counts one level of the expression being analysed, and its cost, while it
// lives.
class DepthLevel {
 public:
  DepthLevel(AnalysisContext& context, bool counts, std::size_t cost)
      : context_(context), counts_(counts), cost_(cost) {
    if (counts_) ++context_.expression_depth;
    context_.expression_cost += cost_;
  }
  DepthLevel(const DepthLevel&) = delete;
  DepthLevel& operator=(const DepthLevel&) = delete;
  ~DepthLevel() {
    if (counts_) --context_.expression_depth;
    context_.expression_cost -= cost_;
  }

 private:
  AnalysisContext& context_;
  bool counts_;
  std::size_t cost_;
};

bool is_boolean_connective(syntax::InfixOperator op) {
  return op == syntax::InfixOperator::And || op == syntax::InfixOperator::Or || op == syntax::InfixOperator::Xor;
}

// Sets the boolean chain that the operands of one expression continue.
class ChainScope {
 public:
  ChainScope(AnalysisContext& context, std::optional<syntax::InfixOperator> chain)
      : context_(context), outer_(std::exchange(context.boolean_chain, chain)) {}
  ChainScope(const ChainScope&) = delete;
  ChainScope& operator=(const ChainScope&) = delete;
  ~ChainScope() { context_.boolean_chain = outer_; }

 private:
  AnalysisContext& context_;
  std::optional<syntax::InfixOperator> outer_;
};

// `analyze` on each expression in order; the first failure ends the list.
template <class T, class Analyze>
AnalysisResult<std::vector<T>> analyze_each(AnalysisContext& context, std::span<const syntax::Expression> expressions,
                                            Analyze analyze) {
  std::vector<T> out;
  out.reserve(expressions.size());
  for (const auto& e : expressions) {
    auto analysed = analyze(context, e);
    if (!analysed) return Err(std::move(analysed).error());
    out.push_back(std::move(*analysed));
  }
  return out;
}

// Out of line: the error is not on the frame that every level recurses under.
// Levels made mostly by the links of one chain are reported as the chain.
[[gnu::noinline]] AnalysisResult<ExpressionAnalysis> expression_too_deep(const AnalysisContext& context,
                                                                        const syntax::Expression& expression) {
  AnalysisError::ExpressionTooDeep refusal{syntax::expr_span(expression), context.expression_depth, {}, 0};
  if (context.operator_chain &&
      2 * context.operator_chain_links * syntax::infix_level_cost(*context.operator_chain) > *context.expression_cost_limit) {
    refusal.chain_operator = std::string(infix_operator_text(*context.operator_chain));
    refusal.chain_links = context.operator_chain_links;
  }
  return Err(AnalysisError{std::move(refusal)});
}

// The chain of one infix operator that the operands being analysed lie in:
// an operand written without parentheses that applies the same operator
// continues it (`a + b + c`), anything else ends it.
class OperatorChainScope {
 public:
  OperatorChainScope(AnalysisContext& context, const syntax::Expression& expression)
      : context_(context), operator_(context.operator_chain), links_(context.operator_chain_links) {
    const auto* infix = std::get_if<syntax::InfixOperation>(&expression.node);
    if (infix == nullptr) {
      context.operator_chain.reset();
      return;
    }
    context.operator_chain_links = context.operator_chain == infix->op ? links_ + 1 : 1;
    context.operator_chain = infix->op;
  }
  OperatorChainScope(const OperatorChainScope&) = delete;
  OperatorChainScope& operator=(const OperatorChainScope&) = delete;
  ~OperatorChainScope() {
    context_.operator_chain = operator_;
    context_.operator_chain_links = links_;
  }

 private:
  AnalysisContext& context_;
  std::optional<syntax::InfixOperator> operator_;
  std::size_t links_;
};

// The pattern test `expression` is, if any: a pattern, exists() of one or
// an EXISTS { ... }; a bare pattern is told apart (it has a refusal of its
// own).
enum class PatternTest : std::uint8_t { None, Pattern, Call };

const Atom* atom_of(const syntax::Expression& expression) {
  const auto* atom = std::get_if<Box<Atom>>(&expression.node);
  return atom == nullptr ? nullptr : &**atom;
}

// A pattern, in any number of parentheses.
bool is_pattern(const syntax::Expression& expression) {
  const Atom* atom = atom_of(expression);
  while (atom != nullptr) {
    const auto* inner = std::get_if<syntax::Parenthesized>(&atom->node);
    if (inner == nullptr) return std::holds_alternative<Box<syntax::RelationshipsPattern>>(atom->node);
    atom = atom_of(*inner->inner);
  }
  return false;
}

PatternTest pattern_test(const syntax::Expression& expression) {
  const Atom* atom = atom_of(expression);
  if (atom == nullptr) return PatternTest::None;
  if (std::holds_alternative<Box<syntax::RelationshipsPattern>>(atom->node)) return PatternTest::Pattern;
  if (std::holds_alternative<syntax::ExistentialSubquery>(atom->node)) return PatternTest::Call;
  const auto* call = std::get_if<syntax::FunctionInvocation>(&atom->node);
  if (call != nullptr && call->name.namespace_parts.empty() && call->arguments.size() == 1 &&
      types::ascii_iequals(call->name.name.text, "exists") && is_pattern(call->arguments.front())) {
    return PatternTest::Call;
  }
  return PatternTest::None;
}

// Whether the operands of `expression` stand where it stands as a condition:
// those of AND, OR, NOT, parentheses and the pattern of exists() (the body of
// EXISTS { ... } sets its own).
bool passes_conditions(const syntax::Expression& expression) {
  if (const auto* infix = std::get_if<syntax::InfixOperation>(&expression.node)) {
    return infix->op == syntax::InfixOperator::And || infix->op == syntax::InfixOperator::Or;
  }
  if (const auto* prefix = std::get_if<syntax::PrefixOperation>(&expression.node)) {
    return prefix->op == syntax::PrefixOperator::Not;
  }
  const Atom* atom = atom_of(expression);
  return atom != nullptr &&
         (std::holds_alternative<syntax::Parenthesized>(atom->node) ||
          (std::holds_alternative<syntax::FunctionInvocation>(atom->node) &&
           pattern_test(expression) == PatternTest::Call));
}

// EXISTS { ... } whose body is a query (with RETURN).
bool is_subquery_atom(const Atom* atom) {
  const auto* subquery = atom == nullptr ? nullptr : std::get_if<syntax::ExistentialSubquery>(&atom->node);
  return subquery != nullptr && std::holds_alternative<Box<syntax::RegularQuery>>(subquery->body);
}

// The same, in parentheses or not.
bool is_subquery_test(const syntax::Expression& expression) {
  const Atom* atom = atom_of(expression);
  while (atom != nullptr) {
    const auto* inner = std::get_if<syntax::Parenthesized>(&atom->node);
    if (inner == nullptr) return is_subquery_atom(atom);
    atom = atom_of(*inner->inner);
  }
  return false;
}

// Whether the operands of `expression` stand where it stands for an
// EXISTS { ... RETURN ... } test: those of AND and parentheses, and the
// operand of NOT when it is such a test itself.
bool passes_subquery_tests(const syntax::Expression& expression) {
  if (const auto* infix = std::get_if<syntax::InfixOperation>(&expression.node)) {
    return infix->op == syntax::InfixOperator::And;
  }
  if (const auto* prefix = std::get_if<syntax::PrefixOperation>(&expression.node)) {
    return prefix->op == syntax::PrefixOperator::Not && is_subquery_test(*prefix->operand);
  }
  const Atom* atom = atom_of(expression);
  return atom != nullptr && std::holds_alternative<syntax::Parenthesized>(atom->node);
}

[[gnu::noinline]] AnalysisResult<ExpressionAnalysis> subquery_test_elsewhere(const syntax::Expression& expression) {
  return Err(AnalysisError{AnalysisError::Unsupported{
      {Construct::ExistentialSubquery, syntax::expr_span(expression)},
      "EXISTS { ... RETURN ... } in this position",
      "use it as the WHERE condition of a MATCH (not OPTIONAL MATCH), alone, joined by AND or under NOT; "
      "EXISTS { pattern WHERE ... } is taken in any condition"}});
}

// A pattern test other than a condition of WHERE. Out of line: not on the frame
// that every level recurses under.
[[gnu::noinline]] AnalysisResult<ExpressionAnalysis> pattern_test_as_value(const syntax::Expression& expression) {
  const Construct construct = std::holds_alternative<syntax::ExistentialSubquery>(atom_of(expression)->node)
                                  ? Construct::ExistentialSubquery
                                  : Construct::FunctionInvocation;
  return Err(AnalysisError{AnalysisError::Unsupported{
      {construct, syntax::expr_span(expression)},
      "a pattern test (exists(pattern) or EXISTS { ... }) in this position",
      "use it only as the WHERE condition of MATCH, OPTIONAL MATCH, WITH or EXISTS { MATCH ... }, alone or joined "
      "by AND, OR and NOT"}});
}

}  // namespace

AnalysisResult<ExpressionAnalysis> analyze_expression(AnalysisContext& context, const syntax::Expression& expression) {
  return guarded_recursion([&]() -> AnalysisResult<ExpressionAnalysis> {
    // Each expression is a level, but for parentheses, which build nothing,
    // and the links of a chain of one boolean operator.
    const auto* atom = std::get_if<Box<Atom>>(&expression.node);
    const auto* infix = std::get_if<syntax::InfixOperation>(&expression.node);
    const std::optional<syntax::InfixOperator> chain =
        infix != nullptr && is_boolean_connective(infix->op) ? std::optional(infix->op) : std::nullopt;
    const bool level = (atom == nullptr || !std::holds_alternative<syntax::Parenthesized>((*atom)->node)) &&
                       !(chain && chain == context.boolean_chain);
    ChainScope chain_scope(context, chain);
    const std::size_t cost = level ? syntax::expression_level_cost(expression) : 0;
    if (context.expression_cost_limit && context.expression_cost + cost > *context.expression_cost_limit) {
      return expression_too_deep(context, expression);
    }
    OperatorChainScope operator_chain(context, expression);
    const bool condition = context.pattern_test_allowed;
    if (!condition) {
      const PatternTest test = pattern_test(expression);
      if (test == PatternTest::Call) return pattern_test_as_value(expression);
      if (test == PatternTest::Pattern) {
        context.errors.push_back({SemanticError::PatternAsValue{syntax::expr_span(expression)}});
      }
    }
    const ContextFlag conditions(context.pattern_test_allowed, condition && passes_conditions(expression));
    const bool subquery_test = context.subquery_test_allowed;
    // Parentheses pass the flag down, so the test is caught where it stands:
    // each level looks at its own atom only, never down a nest of parentheses.
    if (!subquery_test && is_subquery_atom(atom_of(expression))) return subquery_test_elsewhere(expression);
    const ContextFlag subqueries(context.subquery_test_allowed, subquery_test && passes_subquery_tests(expression));
    DepthLevel depth(context, level, cost);
    return std::visit(Overloaded{
                          [&](const syntax::InfixOperation& x) { return analyze_infix_operation(context, x); },
                          [&](const syntax::PrefixOperation& x) { return analyze_prefix_operation(context, x); },
                          [&](const syntax::NullTest& x) { return analyze_null_test(context, x); },
                          [&](const syntax::Accessor& x) { return analyze_postfix_operation(context, x); },
                          [&](const syntax::LabelTest& x) { return analyze_label_test(context, x); },
                          [&](const Box<Atom>& x) { return analyze_atom_node(context, *x); },
                      },
                      expression.node);
  });
}

AnalysisResult<ExprE> analyze_expression_to_tree(AnalysisContext& context, const syntax::Expression& expression) {
  auto analysis = analyze_expression(context, expression);
  if (!analysis) return Err(std::move(analysis).error());
  return std::move(analysis->expr);
}

AnalysisResult<std::vector<ExpressionAnalysis>> analyze_expressions(AnalysisContext& context,
                                                                    std::span<const syntax::Expression> expressions) {
  return analyze_each<ExpressionAnalysis>(context, expressions, analyze_expression);
}

AnalysisResult<std::vector<ExprE>> analyze_expression_trees(AnalysisContext& context,
                                                            std::span<const syntax::Expression> expressions) {
  return analyze_each<ExprE>(context, expressions, analyze_expression_to_tree);
}

AnalysisResult<ExpressionAnalysis> analyze_atom(AnalysisContext& context, const syntax::Atom& atom) {
  return guarded_recursion([&] { return analyze_atom_node(context, atom); });
}

namespace {

// Adds the analysed `value` of `entry` to `entries`. Out of line: the key
// is not on the frame that the values recurse under.
[[gnu::noinline]] void add_map_entry(AnalysisContext& context, std::set<std::string_view>& seen,
                                     std::vector<MapEntry>& entries, const syntax::MapEntry& entry, ExprE& value) {
  if (!seen.insert(entry.key.text).second) context.errors.push_back({SemanticError::DuplicateMapKey{entry.key.span}});
  entries.push_back(MapEntry{entry.key.text, std::move(value)});
}

}  // namespace

AnalysisResult<std::vector<MapEntry>> analyze_map_entries(AnalysisContext& context, const syntax::MapLiteral& map) {
  std::vector<MapEntry> entries;
  entries.reserve(map.entries.size());
  std::set<std::string_view> seen;
  for (const auto& entry : map.entries) {
    auto value = analyze_expression_to_tree(context, entry.value);
    if (!value) return Err(std::move(value).error());
    add_map_entry(context, seen, entries, entry, *value);
  }
  return entries;
}

}  // namespace nuxo::ql::analyzer
