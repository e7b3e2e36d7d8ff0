/*
 * Turns the parsed compound atoms of a query into ExpressionAnalysis values: an inferred type, a
 * context with construct and span, and a tree. Trouble travels two ways: an Err ends the analysis
 * of the atom and is handed up, while a SemanticError is appended to context.errors and the work
 * goes on. The parts of an atom share one AnalysisContext, whose flags and scopes are changed for
 * a stretch by ContextFlag and NestedScope guards. Order therefore matters: a list is analysed
 * before its variable is declared, and a pattern before its WHERE. Trees are moved into the result
 * last, after the checks that read them.
 */
#include "ql/analyzer/compound_expression.h"

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ql/analyzer/boolean_operand.h"
#include "ql/analyzer/certain_kind.h"
#include "ql/analyzer/clause.h"
#include "ql/analyzer/grouping_check.h"
#include "ql/analyzer/pattern_analysis.h"
#include "ql/analyzer/query_analysis.h"
#include "ql/support/overloaded.h"
#include "ql/syntax/query.h"
#include "types/ascii.h"

namespace nuxo::ql::analyzer {
namespace {

// Moves a present tree into a Box, the form in which ListComprehensionE takes its optional parts.
// An absent one stays absent.
std::optional<Box<ExprE>> boxed(std::optional<ExprE> e) {
  if (!e) return std::nullopt;
  return Box<ExprE>(std::move(*e));
}

// An expression that was not written is a success holding an empty optional. Callers therefore
// test twice: the outer result for failure, then the inner optional for whether the part exists.
AnalysisResult<std::optional<ExprE>> analyze_optional(AnalysisContext& context,
                                                      const std::optional<Box<syntax::Expression>>& e) {
  if (!e) return std::optional<ExprE>();
  auto expr = analyze_expression_to_tree(context, **e);
  if (!expr) return Err(std::move(expr).error());
  return std::optional<ExprE>(std::move(*expr));
}

// The WHERE of a pattern, where pattern tests are conditions.
AnalysisResult<std::optional<ExprE>> analyze_condition(AnalysisContext& context,
                                                       const std::optional<Box<syntax::Expression>>& where) {
  // The guard lives until this function returns, so the flag covers the WHERE alone and not what
  // the caller analyses next, such as a comprehension's projection.
  const ContextFlag conditions(context.pattern_test_allowed, true);
  return analyze_optional(context, where);
}

// Joins the namespace parts and the name with dots: parts a and b with the name f give "a.b.f".
// Letter case is kept as written, so comparisons with a fixed name have to ignore case.
std::string qualified_name(const syntax::FunctionName& name) {
  std::string out;
  for (const auto& part : name.namespace_parts) {
    out += part.text;
    out += '.';
  }
  out += name.name.text;
  return out;
}

// The random function: its value differs per call, so no aggregate may
// read it.
constexpr std::string_view kRandomFunction = "rand";

// exists() of a pattern tests for a match; of any other value it is that
// value's null test: exists(n.name) is n.name IS NOT NULL.
constexpr std::string_view kExistsFunction = "exists";

// Looks at the analysed trees, so it can be asked only once the arguments have been analysed. The
// size is tested before args[0] is read, which keeps a call without arguments from being indexed.
// exists((a)-->(b)) holds a PatternPredicateE and stays an ordinary call.
bool is_value_existence_test(const std::string& name, bool distinct, const std::vector<ExprE>& args) {
  return !distinct && args.size() == 1 && types::ascii_iequals(name, kExistsFunction) &&
         !std::holds_alternative<PatternPredicateE>(args[0].node);
}

// Where a call is reported: at the first part of its name.
std::optional<TokenRange> call_span(const syntax::FunctionName& name) {
  return name.namespace_parts.empty() ? name.name.span : name.namespace_parts.front().span;
}

// What is wrong with the call itself, before its arguments are analysed: an
// aggregate outside a projection item, a random value inside an aggregate,
// and whatever the engine's catalogue refuses.
void check_call(AnalysisContext& context, const syntax::FunctionInvocation& invocation, const std::string& name) {
  // The checks do not exclude one another: a single call can be recorded as misplaced and also be
  // refused by the catalogue. Nothing is returned, so the caller goes on to the arguments either
  // way.
  const std::optional<TokenRange> at = call_span(invocation.name);
  // analyze_function_invocation clears aggregates_allowed for the arguments of an aggregate, so
  // when one aggregate is nested in another, the inner call is the one recorded here.
  if (is_aggregate_name(name) && !context.aggregates_allowed) {
    context.errors.push_back({SemanticError::MisplacedAggregate{name, at}});
  }
  if (context.in_aggregate && types::ascii_iequals(name, kRandomFunction)) {
    context.errors.push_back({SemanticError::NonConstantAggregateArgument{name, at}});
  }
  // A context without a catalogue accepts any name and argument count. The two checks above come
  // first because they need no catalogue.
  if (context.functions == nullptr) return;
  // Only the number of arguments is known at this point; their kinds are put to the catalogue
  // later, in check_arguments.
  auto refusal = context.functions->refuse_call(name, invocation.arguments.size(), invocation.distinct);
  if (!refusal) return;
  if (refusal->unknown) {
    context.errors.push_back({SemanticError::UnknownFunction{name, at}});
  } else {
    context.errors.push_back({SemanticError::RefusedFunctionCall{std::move(refusal->message), at}});
  }
}

// Arguments the engine's catalogue refuses for their certain kind: a
// pattern where no pattern is tested, a path to labels() and the like.
void check_arguments(AnalysisContext& context, const std::string& name,
                     const std::vector<syntax::Expression>& parsed, const std::vector<ExpressionAnalysis>& args) {
  if (context.functions == nullptr) return;
  // args[i] is the analysis of parsed[i], so both vectors must have the same length and order. The
  // kind comes from the analysis, while the finding is recorded against the expression as written.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const CertainKind kind = certain_argument_kind(context, args[i]);
    // An argument about which nothing is certain passes, since it may still turn out to fit when
    // the query runs.
    if (kind == CertainKind::Unknown) continue;
    auto expected = context.functions->refuse_argument(name, i, kind);
    if (!expected) continue;
    // A pattern where no pattern is tested was refused as it was analysed.
    if (kind != CertainKind::Pattern) record_invalid_argument_kind(context, kind, parsed[i], name + "()", *expected);
  }
}

// Whether a finding from `first` on rejects the statement.
bool refused_since(const AnalysisContext& context, std::size_t first) {
  // `first` is the size of context.errors noted before some piece of work, so only what was added
  // since then is looked at. With 2 findings noted and 3 present, only index 2 is read. Findings
  // of another class than Error do not count.
  for (std::size_t i = first; i < context.errors.size(); ++i) {
    if (semantic_error_class(context.errors[i]) == SemanticErrorClass::Error) return true;
  }
  return false;
}

// Out of line, as case_analysis: what they build is not on the frame that
// the alternatives recurse under.
[[gnu::noinline]] void add_when(std::vector<When>& when, ExprE& condition, ExprE& result) {
  // Both trees are moved out of the caller's variables, which must not be read afterwards.
  when.push_back(When{std::move(condition), std::move(result)});
}

// Builds the form without a subject first and converts it when there is one: CASE WHEN p THEN 1
// END stays a GCase, CASE x WHEN 1 THEN 2 END becomes an SCase with x in front. The parts come in
// by reference and are moved from.
[[gnu::noinline]] ExpressionAnalysis case_analysis(std::vector<When>& when, std::optional<ExprE>& otherwise,
                                                   std::optional<ExprE>& subject, TokenRange span) {
  // A CASE without ELSE yields null when no alternative applies, so the tree carries an else value
  // in either case.
  ExprE else_ = otherwise ? std::move(*otherwise) : ExprE(ValueE{NullV{}});
  CaseE out{GCase{std::move(when), std::move(else_)}};
  if (subject) {
    // `generic` refers into out.form, which the next statement replaces. Its vector and else tree
    // are moved into the new SCase before the assignment destroys the GCase they came from.
    auto& generic = std::get<GCase>(out.form);
    out.form = SCase{std::move(*subject), std::move(generic.when), std::move(generic.else_)};
  }
  return ExpressionAnalysis{InferredType::dyn(), {Construct::Case, span}, std::move(out)};
}

}  // namespace

// Analyses each WHEN with its THEN in written order and stops at the first Err. Only trees are
// kept: the inferred types of the branches are not compared or combined, and the whole CASE is
// dyn.
AnalysisResult<ExpressionAnalysis> analyze_case(AnalysisContext& context, const syntax::CaseExpression& expression,
                                                TokenRange span) {
  std::vector<When> when;
  when.reserve(expression.alternatives.size());
  for (const auto& alternative : expression.alternatives) {
    auto condition = analyze_expression_to_tree(context, *alternative.when);
    if (!condition) return Err(std::move(condition).error());
    auto result = analyze_expression_to_tree(context, *alternative.then);
    if (!result) return Err(std::move(result).error());
    add_when(when, *condition, *result);
  }
  auto otherwise = analyze_optional(context, expression.otherwise);
  if (!otherwise) return Err(std::move(otherwise).error());
  // The tested expression comes last, after the alternatives and ELSE.
  auto subject = analyze_optional(context, expression.subject);
  if (!subject) return Err(std::move(subject).error());
  return case_analysis(when, *otherwise, *subject, span);
}

// There is no argument to analyse, so this cannot fail: a misplaced COUNT(*) is recorded and still
// yields a tree. Its type is known to be integer, whereas analyze_function_invocation gives its
// calls the type dyn.
ExpressionAnalysis analyze_count_star(AnalysisContext& context, TokenRange span) {
  if (!context.aggregates_allowed) context.errors.push_back({SemanticError::MisplacedAggregate{"count", span}});
  std::vector<ExprE> args;
  args.push_back(VarE{"*"});
  return ExpressionAnalysis{InferredType::integer(), {Construct::CountStar, span},
                            FunctionE{"COUNT", std::move(args), false}};
}

// Checks a call in three stages: name and argument count before the arguments are analysed, the
// certain kinds of the arguments afterwards, and constant values last, when the finished call
// exists. Findings do not stop it, so a refused call still yields a tree; an Err from an argument
// does.
AnalysisResult<ExpressionAnalysis> analyze_function_invocation(AnalysisContext& context,
                                                               const syntax::FunctionInvocation& invocation,
                                                               TokenRange span) {
  std::string name = qualified_name(invocation.name);
  // Noted before check_call, so that a refusal of the call itself counts as well when
  // refused_since decides about the constant check below.
  const std::size_t findings = context.errors.size();
  check_call(context, invocation, name);
  const bool aggregate = is_aggregate_name(name);
  // An aggregate's argument is read per row: no aggregate inside it.
  const ContextFlag aggregates(context.aggregates_allowed, context.aggregates_allowed && !aggregate);
  // An aggregate switches this on and plain calls nested in it keep it on, so in count(f(rand()))
  // the rand call is still seen as inside the aggregate.
  const ContextFlag in_aggregate(context.in_aggregate, context.in_aggregate || aggregate);
  // Read before the lambda below changes the flag: this call follows the setting made by the call
  // around it, and its arguments follow the setting made for them.
  const bool checked = context.constant_calls_checked;
  // A lambda, so that the guard `own` ends together with the analysis of the arguments.
  auto args = [&] {
    // The flag is set anew at each call and not combined with the outer value. In f(g(h(1))),
    // where f reads its argument calls and g does not, g skips its own constant check but h is
    // checked again.
    const ContextFlag own(context.constant_calls_checked,
                          context.functions == nullptr || !context.functions->reads_argument_calls(name));
    return analyze_expressions(context, invocation.arguments);
  }();
  if (!args) return Err(std::move(args).error());
  check_arguments(context, name, invocation.arguments, *args);
  std::vector<ExprE> trees;
  trees.reserve(args->size());
  // check_arguments needed the whole analyses. From here on the trees are enough, and they are
  // moved out of *args.
  for (auto& arg : *args) trees.push_back(std::move(arg.expr));
  // Decided before the FunctionE is built: exists(n.name) leaves here as a boolean null test and
  // takes no part in the constant check below.
  if (is_value_existence_test(name, invocation.distinct, trees)) {
    return ExpressionAnalysis{InferredType::boolean(), {Construct::FunctionInvocation, span},
                              operation(ComparisonOp::IsNotNull, std::move(trees[0]))};
  }
  FunctionE call{std::move(name), std::move(trees), invocation.distinct};
  // Constant arguments that can never do, unless the call or its arguments
  // were refused already.
  if (context.functions != nullptr && checked) {
    auto refusal = context.functions->refuse_constant_call(call);
    // A call already rejected by an Error gets no second report. Findings of another class do not
    // hold this one back.
    if (refusal && !refused_since(context, findings)) {
      context.errors.push_back({SemanticError::RefusedFunctionCall{std::move(*refusal), call_span(invocation.name)}});
    }
  }
  return ExpressionAnalysis{InferredType::dyn(), {Construct::FunctionInvocation, span}, std::move(call)};
}

namespace {

// Out of line, as comprehension_analysis: what they build is not on the
// frame that the comprehension's parts recurse under.
[[gnu::noinline]] void declare_iterator(AnalysisContext& context, const syntax::Name& variable, const ExprE& source) {
  // The item type is dyn, but what is certain about the items is read from the list's tree and
  // kept with the variable. So `source` must still be whole here; it is moved into the result only
  // later.
  declare_variable(context, variable.text, variable.span, InferredType::dyn(), certain_item_kind(source));
}

// The list a comprehension or a list predicate walks: a value that is
// certainly no list is refused where it is written. `walk` names the
// construct ("[... IN list]").
AnalysisResult<ExprE> analyze_walked_list(AnalysisContext& context, const syntax::Expression& list,
                                          std::string_view walk) {
  // The whole analysis is needed, not just the tree, because refuse_operand_kind judges the
  // operand by it.
  auto analysed = analyze_expression(context, list);
  if (!analysed) return Err(std::move(analysed).error());
  (void)refuse_operand_kind(context, *analysed, list, walk, "a list or null", kNoListKinds);
  // The answer of the kind check is dropped on purpose: a refused list still yields its tree, so
  // the rest of the construct is analysed too.
  return std::move(analysed->expr);
}

// Moves out of source, condition and transform, which are spent afterwards. A WHERE or projection
// that was not written stays empty in the tree.
[[gnu::noinline]] ExpressionAnalysis comprehension_analysis(const syntax::Name& variable, ExprE& source,
                                                            std::optional<ExprE>& condition,
                                                            std::optional<ExprE>& transform, TokenRange span) {
  return ExpressionAnalysis{{InferredType::List{}},
                            {Construct::ListComprehension, span},
                            ListComprehensionE{Iterator{variable.text, std::move(source)},
                                               boxed(std::move(condition)), boxed(std::move(transform))}};
}

// [x IN list WHERE p | e]: the list in the current scope, p and e in a
// nested one where x is declared.
AnalysisResult<ExpressionAnalysis> analyze_comprehension(AnalysisContext& context, const syntax::Name& variable,
                                                         const syntax::Expression& list,
                                                         const std::optional<Box<syntax::Expression>>& where,
                                                         const std::optional<Box<syntax::Expression>>& projection,
                                                         TokenRange span) {
  // Must come before the scope and the declaration: in [x IN x | x + 1] the list is the outer x,
  // while the projection reads the item. Declared earlier, the iterator would hide the outer x.
  auto source = analyze_walked_list(context, list, "[... IN list]");
  if (!source) return Err(std::move(source).error());
  // Stays open until the function returns, so WHERE and projection both see the variable and the
  // enclosing query does not.
  NestedScope nested(context);
  // An aggregate in the WHERE or the projection is recorded as misplaced. One in the list was
  // analysed above, under the setting of the surroundings.
  const ContextFlag aggregates(context.aggregates_allowed, false);
  declare_iterator(context, variable, *source);
  auto condition = analyze_optional(context, where);
  if (!condition) return Err(std::move(condition).error());
  // The inner optional is filled only when a WHERE was written, which is also what makes **where
  // valid to read.
  if (*condition) refuse_non_boolean_operand(context, "WHERE", **condition, **where);
  auto transform = analyze_optional(context, projection);
  if (!transform) return Err(std::move(transform).error());
  return comprehension_analysis(variable, *source, *condition, *transform, span);
}

}  // namespace

// Takes the shared filter syntax apart, so that this form and the one without WHERE and projection
// run through the same analysis.
AnalysisResult<ExpressionAnalysis> analyze_list_comprehension(AnalysisContext& context,
                                                              const syntax::ListComprehension& comprehension,
                                                              TokenRange span) {
  const syntax::FilterExpression& filter = comprehension.filter;
  return analyze_comprehension(context, filter.variable, *filter.list, filter.where, comprehension.projection, span);
}

// Returns nullptr at the first part of the shape that does not fit: [x IN l, 1] fails on the item
// count, [1 + 2] on the operator and [1 IN l] on the left side. The pointer refers into `list`,
// which has to outlive it.
const syntax::InfixOperation* identity_comprehension(const syntax::ListLiteral& list) {
  if (list.items.size() != 1) return nullptr;
  const auto* test = std::get_if<syntax::InfixOperation>(&list.items.front().node);
  if (test == nullptr || test->op != syntax::InfixOperator::In) return nullptr;
  const auto* atom = std::get_if<Box<syntax::Atom>>(&test->left->node);
  if (atom == nullptr || !std::holds_alternative<syntax::Variable>((*atom)->node)) return nullptr;
  return test;
}

// Passes no WHERE and no projection, so [x IN [1, 2]] becomes a comprehension with an iterator
// alone and is typed as a list.
AnalysisResult<ExpressionAnalysis> analyze_identity_comprehension(AnalysisContext& context,
                                                                  const syntax::InfixOperation& test,
                                                                  TokenRange span) {
  // std::get throws when the variant holds something else; identity_comprehension has tested these
  // same two alternatives.
  const auto& variable = std::get<syntax::Variable>(std::get<Box<syntax::Atom>>(test.left->node)->node);
  return analyze_comprehension(context, variable.name, *test.right, std::nullopt, std::nullopt, span);
}

// Rewrites a quantifier as a call over a comprehension that maps each item to the value of its
// predicate: any(x IN l WHERE x > 1) becomes __nuxo_any([x IN l | x > 1]). The kind is examined
// twice, first for the wording of a refusal and later for the function to call.
AnalysisResult<ExpressionAnalysis> analyze_quantifier(AnalysisContext& context, const syntax::Quantifier& quantifier,
                                                      TokenRange span) {
  const syntax::FilterExpression& filter = quantifier.filter;
  std::string_view walk = "any(... IN list)";
  switch (quantifier.kind) {
    case syntax::QuantifierKind::All: walk = "all(... IN list)"; break;
    case syntax::QuantifierKind::Any: break;
    case syntax::QuantifierKind::None: walk = "none(... IN list)"; break;
    case syntax::QuantifierKind::Single: walk = "single(... IN list)"; break;
  }
  auto list = analyze_walked_list(context, *filter.list, walk);
  if (!list) return Err(std::move(list).error());
  // Opened after the list was analysed, so the list cannot read the variable that walks it.
  NestedScope nested(context);
  const ContextFlag aggregates(context.aggregates_allowed, false);
  // The item kind is taken from *list while it is whole; further down the tree is moved into the
  // iterator.
  declare_variable(context, filter.variable.text, filter.variable.span, InferredType::dyn(), certain_item_kind(*list));
  auto written = analyze_optional(context, filter.where);
  if (!written) return Err(std::move(written).error());
  // Without WHERE the predicate is the constant true, so the called function still receives one
  // value for each item.
  ExprE predicate = *written ? std::move(**written) : ExprE(ValueE{BoolV{true}});

  // NONE is ALL over the negated predicate.
  std::string name;
  switch (quantifier.kind) {
    case syntax::QuantifierKind::All: name = "__nuxo_all"; break;
    case syntax::QuantifierKind::Any: name = "__nuxo_any"; break;
    case syntax::QuantifierKind::None:
      name = "__nuxo_all";
      // For the items 1 and 2 and the predicate x > 5, the values change from false, false to
      // true, true, and __nuxo_all over them gives the answer of NONE. The old tree is moved into
      // the negation, whose result then takes its place.
      predicate = operation(BooleanOp::Not, std::move(predicate));
      break;
    case syntax::QuantifierKind::Single: name = "__nuxo_single"; break;
  }
  std::vector<ExprE> args;
  // The predicate goes in as the projection and the filter stays empty. As a filter it would drop
  // the items that fail, and ALL could no longer see them.
  args.push_back(ListComprehensionE{Iterator{filter.variable.text, std::move(*list)}, std::nullopt,
                                    Box<ExprE>(std::move(predicate))});
  return ExpressionAnalysis{InferredType::boolean(), {Construct::Quantifier, span},
                            FunctionE{std::move(name), std::move(args), false}};
}

// The type is a path, not a boolean. Code that must know a pattern test looks for the
// PatternPredicateE node, as is_value_existence_test does.
AnalysisResult<ExpressionAnalysis> analyze_pattern_predicate(AnalysisContext& context,
                                                             const syntax::RelationshipsPattern& pattern,
                                                             TokenRange span) {
  auto elements = analyze_pattern_predicate_elements(context, pattern);
  if (!elements) return Err(std::move(elements).error());
  return ExpressionAnalysis{{InferredType::Path{}}, {Construct::PatternPredicate, span},
                            PatternPredicateE{std::move(*elements)}};
}

// The WHERE inside a pattern reads the pattern's own nodes and
// relationships (and the names it binds itself): the first read of a
// variable of the enclosing query, from read `first_read` on, is refused
// there.
using Names = std::set<std::string, std::less<>>;

// The generic visitor serves nodes and relationships alike, as both have an optional `var`.
// Unnamed elements add nothing, and a name used twice is held once.
void add_pattern_names(Names& names, const std::vector<PatternElement>& elements) {
  for (const PatternElement& element : elements) {
    std::visit(
        [&](const auto& e) {
          if (e.var) names.insert(*e.var);
        },
        element.node);
  }
}

// Asks again and again for a variable of `where` outside `names`. One that is bound in the context
// belongs to the enclosing query and gives the error. For the pattern (a)-->(b) and WHERE a.x =
// c.x, the names are a and b, so c is found and refused if it is bound. `names` is a copy, so its
// growth here does not reach the caller.
std::optional<AnalysisError> refuse_enclosing_reads(const AnalysisContext& context, Names names, const ExprE& where,
                                                    std::size_t first_read, Construct construct,
                                                    std::string_view form, std::string_view advice) {
  while (auto name = first_ungrouped_variable(where, {}, names)) {
    if (context.bindings.contains(*name)) {
      std::optional<TokenRange> span;
      // Takes the earliest matching read at or after first_read, passing over reads made before
      // the WHERE. If none is recorded, the error carries no span.
      for (std::size_t i = first_read; i < context.reads.size() && !span; ++i) {
        if (context.reads[i].first == *name) span = context.reads[i].second;
      }
      return AnalysisError{AnalysisError::Unsupported{
          {construct, span}, "Reading '" + *name + "' of the enclosing query in the WHERE of " + std::string(form),
          std::string(advice)}};
    }
    // A name the context does not bind, such as one the WHERE introduces itself, is allowed.
    // Without this insert the same name would be found again and the loop would not end.
    names.insert(std::move(*name));
  }
  return std::nullopt;
}

// `advice` tells the user what to write instead; refuse_body_returns leaves it empty.
AnalysisError unsupported_at(Construct construct, std::optional<TokenRange> span, std::string feature,
                             std::string advice = {}) {
  return AnalysisError{AnalysisError::Unsupported{{construct, span}, std::move(feature), std::move(advice)}};
}

// A pattern test reads its variable-length relationships unnamed.
std::optional<AnalysisError> refuse_named_var_length(const std::vector<PatternElement>& elements, Construct construct,
                                                     TokenRange span) {
  for (const PatternElement& element : elements) {
    const auto* rel = std::get_if<RelationPattern>(&element.node);
    // Both the range and the name are needed for a refusal: [r*1..3] is refused, while [*1..3] and
    // [r] pass.
    if (rel != nullptr && rel->range && rel->var) {
      return unsupported_at(construct, span,
                            "Naming the variable-length relationship '" + *rel->var + "' in a pattern test",
                            "leave it unnamed, or write EXISTS { MATCH pattern ... RETURN 1 }");
    }
  }
  return std::nullopt;
}

// The names of `pattern` that nothing binds yet: those a pattern test
// declares, which have no value after it.
std::vector<std::string> unbound_pattern_names(const AnalysisContext& context, const syntax::Pattern& pattern) {
  // For (a)-[r]->(b) with a already bound, this gives r and b. A relationship written as a bare
  // arrow has no detail and so no name. A name repeated in the pattern is listed repeatedly.
  std::vector<std::string> names;
  auto add = [&](const std::optional<syntax::Name>& v) {
    if (v && !context.bindings.contains(v->text)) names.push_back(v->text);
  };
  for (const syntax::PatternPart& part : pattern.parts) {
    add(part.path_variable);
    add(part.element.node.variable);
    for (const syntax::PatternElementChain& link : part.element.chain) {
      if (link.relationship.detail) add(link.relationship.detail->variable);
      add(link.node.variable);
    }
  }
  return names;
}

// The RETURN of an EXISTS { ... } body gives rows or none: paging and
// aggregates there are refused.
std::optional<AnalysisError> refuse_body_returns(const std::vector<Clause>& clauses, TokenRange span) {
  // Looks at each Return among the clauses, not just the last. Paging is tested first, so a RETURN
  // with both LIMIT and an aggregate is refused for the LIMIT.
  for (const Clause& clause : clauses) {
    const auto* ret = std::get_if<Return>(&clause.node);
    if (ret == nullptr) continue;
    if (ret->skip || ret->limit) {
      return unsupported_at(Construct::ExistentialSubquery, span, "SKIP or LIMIT in the RETURN of EXISTS { ... }");
    }
    // The sort keys are searched as well as the returned expressions: RETURN 1 ORDER BY count(x)
    // has its aggregate only there.
    bool aggregates = false;
    for (const ExprE& e : ret->exprs) aggregates = aggregates || contains_aggregate(e);
    for (const OrderBy& o : ret->order_by) aggregates = aggregates || contains_aggregate(o.expr);
    if (aggregates) {
      return unsupported_at(Construct::ExistentialSubquery, span, "An aggregate in the RETURN of EXISTS { ... }");
    }
  }
  return std::nullopt;
}

// Analyses the pattern first, which binds its names, then the WHERE and then the projection. Only
// the WHERE is kept from reading the enclosing query; the projection is not put to that check.
AnalysisResult<ExpressionAnalysis> analyze_pattern_comprehension(AnalysisContext& context,
                                                                 const syntax::PatternComprehension& comprehension,
                                                                 TokenRange span) {
  if (const auto& v = comprehension.path_variable) {
    return Err(unsupported_at(Construct::PatternComprehension, v->span, "A path variable in a pattern comprehension",
                              "count the pattern's matches with size([(a)-->(b) | b])"));
  }
  // The names bound by the pattern end with this function.
  NestedScope nested(context);
  const ContextFlag aggregates(context.aggregates_allowed, false);
  if (const auto& v = comprehension.path_variable) bind_pattern_variable(context, v->text, v->span, BindingKind::Path);
  auto elements = analyze_comprehension_pattern(context, comprehension.pattern);
  if (!elements) return Err(std::move(elements).error());
  if (auto refused = refuse_named_var_length(*elements, Construct::PatternComprehension, span)) {
    return Err(std::move(*refused));
  }
  // Noted after the pattern was analysed, so that reads made by the pattern itself are not taken
  // for reads of the WHERE.
  const std::size_t first_read = context.reads.size();
  auto where = analyze_condition(context, comprehension.where);
  if (!where) return Err(std::move(where).error());
  if (*where) {
    refuse_non_boolean_operand(context, "WHERE", **where, **comprehension.where);
    Names names;
    add_pattern_names(names, *elements);
    if (comprehension.path_variable) names.insert(comprehension.path_variable->text);
    if (auto refused = refuse_enclosing_reads(context, std::move(names), **where, first_read,
                                              Construct::PatternComprehension, "a pattern comprehension",
                                              "filter its list instead: [x IN [pattern | value] WHERE ...]")) {
      return Err(std::move(*refused));
    }
  }
  auto projection = analyze_expression_to_tree(context, *comprehension.projection);
  if (!projection) return Err(std::move(projection).error());
  PatternComprehension out{std::nullopt, std::move(*elements), std::nullopt, std::move(*projection)};
  if (comprehension.path_variable) out.var_assign = comprehension.path_variable->text;
  // Moved only now, because the boolean check and refuse_enclosing_reads had to read the tree
  // first.
  if (*where) out.where_ = Where{std::move(**where)};
  return ExpressionAnalysis{{InferredType::List{}}, {Construct::PatternComprehension, span},
                            PatternComprehensionE{std::move(out)}};
}

// Visits the two body forms, a pattern with an optional WHERE and a whole query. Both finish
// through `done`, which gives them the boolean type and the atom's context; a refused form returns
// an Err instead.
AnalysisResult<ExpressionAnalysis> analyze_existential_subquery(AnalysisContext& context,
                                                                const syntax::ExistentialSubquery& subquery,
                                                                TokenRange span) {
  const ExpressionContext at{Construct::ExistentialSubquery, span};
  const ContextFlag aggregates(context.aggregates_allowed, false);
  auto done = [&](ExistentialSubquery body) {
    return ExpressionAnalysis{InferredType::boolean(), at, ExistentialSubqueryE{std::move(body)}};
  };
  return std::visit(
      Overloaded{
          // The pattern form declares its node variables in the enclosing
          // scope: they stay visible after the EXISTS. MATCH before the
          // pattern without a RETURN is neither form: it is parsed only to
          // be refused here.
          [&](const syntax::ExistentialSubquery::MatchBody& body) -> AnalysisResult<ExpressionAnalysis> {
            if (body.match_keyword) {
              return Err(unsupported_at(Construct::ExistentialSubquery, span,
                                        "EXISTS { MATCH pattern } without RETURN",
                                        "write EXISTS { pattern WHERE ... } or EXISTS { MATCH pattern ... RETURN 1 }"));
            }
            const std::string form = "EXISTS { pattern }";
            // Collected before the pattern is analysed: that analysis binds the names, and
            // afterwards they could not be told from those the enclosing query had bound already.
            const std::vector<std::string> declared = unbound_pattern_names(context, body.pattern);
            auto patterns = analyze_path_patterns(context, body.pattern);
            if (!patterns) return Err(std::move(patterns).error());
            // The steps below read patterns->front() alone, so this also guards against an empty
            // vector.
            if (patterns->size() != 1) {
              return Err(unsupported_at(Construct::ExistentialSubquery, span,
                                        form + " of several comma-separated patterns",
                                        "write EXISTS { MATCH pattern, pattern RETURN 1 }"));
            }
            if (patterns->front().var) {
              return Err(unsupported_at(Construct::ExistentialSubquery, span, "A path variable in " + form,
                                        "write EXISTS { MATCH p = pattern ... RETURN 1 }"));
            }
            if (auto refused =
                    refuse_named_var_length(patterns->front().pattern, Construct::ExistentialSubquery, span)) {
              return Err(std::move(*refused));
            }
            const std::size_t first_read = context.reads.size();
            auto where = analyze_condition(context, body.where);
            if (!where) return Err(std::move(where).error());
            if (*where) {
              refuse_non_boolean_operand(context, "WHERE", **where, **body.where);
              // The pattern's new names are bound in the enclosing scope by now, so without this
              // set they would pass for variables of the enclosing query. In EXISTS { (a)-->(b)
              // WHERE b.x = 1 } it is this set that lets b be read. A variable bound earlier may
              // be read too if the pattern names it.
              Names names;
              for (const Pattern& part : *patterns) {
                add_pattern_names(names, part.pattern);
                if (part.var) names.insert(*part.var);
              }
              const std::string filtered = "EXISTS { pattern WHERE ... }";
              if (auto refused = refuse_enclosing_reads(context, std::move(names), **where, first_read,
                                                        Construct::ExistentialSubquery, filtered,
                                                        "EXISTS { MATCH pattern WHERE ... RETURN 1 } reads it")) {
                return Err(std::move(*refused));
              }
            }
            // Declared for the analysis of the enclosing query, but a later
            // read or pattern use of these names is refused.
            for (const std::string& name : declared) {
              // Marked only after the WHERE was analysed, as the WHERE itself must be able to read
              // these names. Variables bound before the EXISTS are not in `declared` and keep
              // their binding.
              if (const auto it = context.bindings.find(name); it != context.bindings.end()) {
                Binding binding = it->second;
                binding.pattern_test_only = true;
                set_binding(context, name, binding);
              }
            }
            ExistentialPatternWhere out{std::move(*patterns), std::nullopt};
            if (*where) out.where_ = Where{std::move(**where)};
            return done({std::move(out)});
          },
          [&](const Box<syntax::RegularQuery>& query) -> AnalysisResult<ExpressionAnalysis> {
            // The first query and each UNION branch are asked, so one updating clause anywhere
            // among them refuses the whole body, before any of it is analysed.
            bool writes = syntax::has_updating_clauses(query->first);
            for (const auto& branch : query->unions) writes = writes || syntax::has_updating_clauses(branch.query);
            if (writes) return Err(AnalysisError{AnalysisError::InvalidClauseComposition{query->span}});
            // Unlike the pattern form, a query body keeps the names it binds to itself.
            NestedScope nested(context);
            auto clauses = analyze_query(context, *query);
            if (!clauses) return Err(std::move(clauses).error());
            // Needs the analysed clauses, since contains_aggregate reads trees, and has to run
            // before they are moved into the result.
            if (auto refused = refuse_body_returns(*clauses, span)) return Err(std::move(*refused));
            return done({RegularQuery{std::move(*clauses)}});
          },
      },
      subquery.body);
}

}  // namespace nuxo::ql::analyzer
