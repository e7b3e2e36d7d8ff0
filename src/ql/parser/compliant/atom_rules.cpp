// The atom rule: fourteen alternatives tried in a fixed order, each from the
// same start. The order decides ambiguous input: [x IN xs] is a list literal
// before it could be a comprehension, count(*) is COUNT(*) before it could be
// a function, and any reserved word that begins no other form is a variable.
// An alternative whose contents are expressions enters its level of nesting
// (nesting.h) once its opening bracket or keyword is taken.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/compliant/rule_steps.h"
#include "ql/parser/groups.h"
#include "ql/parser/rule_memo.h"
#include "ql/parser/token_predicates.h"
#include "ql/support/overloaded.h"
#include "ql/syntax/expression_cost.h"

namespace nuxo::ql::parser {
namespace {

using namespace compliant_detail;
using syntax::Expression;
using AtomNode = decltype(syntax::Atom::node);

syntax::Literal tree_literal(const TokenLiteral& value) {
  struct ToTree {
    syntax::Literal operator()(bool b) const { return {b}; }
    syntax::Literal operator()(syntax::NullLiteral n) const { return {n}; }
    syntax::Literal operator()(std::string_view s) const { return {syntax::StringLiteral{std::string(s)}}; }
    syntax::Literal operator()(syntax::IntegerLiteral i) const { return {i}; }
    syntax::Literal operator()(double d) const { return {syntax::FloatLiteral{d}}; }
  };
  return std::visit(ToTree{}, value);
}

// A pattern as an expression (a pattern predicate): one level of its own,
// entered at its first "(" before it is known to be a pattern. A level of
// the least cost stops the parse only where the levels entered are at the
// budget already, and there any expression in parentheses is too deep.
template <ParseMode M>
Parsed<M, syntax::RelationshipsPattern> pattern_predicate(Parser& p) {
  const std::size_t start = p.pos();
  EnteredLevels levels(p);
  const std::optional<TokenRef> first = p.peek();
  if (first && first->is_punct(PunctKind::LParen) && !levels.enter(syntax::kLeafCost, {start, start + 1})) {
    return std::nullopt;
  }
  return relationships_pattern<M>(p);
}

// The rule of one alternative of the atom, yielding that alternative.
template <ParseMode M, auto Rule>
Parsed<M, AtomNode> as_atom(Parser& p) {
  auto value = Rule(p);
  if (!value) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    // Built in place: no second node on the frame.
    using T = std::remove_cvref_t<decltype(*value)>;
    if constexpr (std::is_same_v<T, syntax::RelationshipsPattern>) {
      return Parsed<M, AtomNode>(std::in_place, std::in_place_type<Box<T>>, std::move(*value));
    } else {
      return Parsed<M, AtomNode>(std::in_place, std::in_place_type<T>, std::move(*value));
    }
  }
}

template <ParseMode M>
Parsed<M, syntax::Literal> literal(Parser& p) {
  return labelled(p, GrammarRule::AcyclicLiteral, [](Parser& p) -> Parsed<M, syntax::Literal> {
    const std::optional<TokenLiteral> value = p.next_picked(select_literal_or_bool_null);
    if (!value) return std::nullopt;
    return emit<M>([&] { return tree_literal(*value); });
  });
}

// A list the lexer folded into one token is taken whole.
template <ParseMode M>
Parsed<M, syntax::ListLiteral> list_literal(Parser& p) {
  return labelled(p, GrammarRule::ListLiteral, [](Parser& p) -> Parsed<M, syntax::ListLiteral> {
    if (const std::optional<TokenRef> t = p.peek()) {
      if (const syntax::LiteralItems* folded = t->literal_list()) {
        p.seek(p.pos() + 1);
        return emit<M>([&] { return syntax::ListLiteral{{}, *folded}; });
      }
    }
    // Read as a list, a comprehension would nest a level per list and per IN
    // and fail only at its "|", after the whole depth below it.
    if (list_comprehension_ahead(p)) return std::nullopt;
    return delimited_group(p, GroupLevel{syntax::kCollectionCost, p.pos()}, PunctKind::LBracket, PunctKind::RBracket,
                           [](Parser& p) -> Parsed<M, syntax::ListLiteral> {
                             auto items = comma_list(p, Counts{}, expression<M>);
                             if (!items) return std::nullopt;
                             if constexpr (M == ParseMode::Check) {
                               return Checked{};
                             } else {
                               return syntax::list_literal_of(std::move(*items));
                             }
                           });
  });
}

template <ParseMode M>
Parsed<M, syntax::MapEntry> map_entry(Parser& p) {
  Parsed<M, syntax::Name> key = tree_name<M>(p);
  if (!key || !expect_punct(p, PunctKind::Colon)) return std::nullopt;
  Parsed<M, Expression> value = expression<M>(p);
  if (!value) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return Parsed<M, syntax::MapEntry>(syntax::MapEntry{std::move(*key), std::move(*value)});
  }
}

// A map literal, labelled MapLiteral, whose entries lie at `level` (none: at
// the level of the map itself, as a pattern's properties do).
template <ParseMode M>
Parsed<M, syntax::MapLiteral> map_literal_at(Parser& p, std::optional<std::size_t> level) {
  return labelled(p, GrammarRule::MapLiteral, [level](Parser& p) -> Parsed<M, syntax::MapLiteral> {
    const std::size_t start = p.pos();
    const auto entries = [](Parser& p) { return comma_list(p, Counts{}, map_entry<M>); };
    auto found = level ? delimited_group(p, GroupLevel{*level, start}, PunctKind::LCurly, PunctKind::RCurly, entries)
                       : delimited_group(p, PunctKind::LCurly, PunctKind::RCurly, entries);
    if (!found) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return syntax::MapLiteral{std::move(*found), since(p, start)};
    }
  });
}

// A map literal as an expression: one level of its own.
template <ParseMode M>
Parsed<M, syntax::MapLiteral> map_expression(Parser& p) {
  return map_literal_at<M>(p, syntax::kCollectionCost);
}

template <ParseMode M>
Parsed<M, syntax::CaseAlternative> case_alternative(Parser& p) {
  if (!expect_kw(p, KeywordId::When)) return std::nullopt;
  Parsed<M, Box<Expression>> when = boxed_expression<M>(p);
  if (!when || !expect_kw(p, KeywordId::Then)) return std::nullopt;
  Parsed<M, Box<Expression>> then = boxed_expression<M>(p);
  if (!then) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::CaseAlternative{std::move(*when), std::move(*then)};
  }
}

template <ParseMode M>
auto case_alternatives(Parser& p) {
  return repeat(p, Counts::at_least(1).labelled(GrammarRule::CaseAlternative), case_alternative<M>);
}

// The part of CASE between the keyword and ELSE: searched (alternatives) or
// simple (subject, alternatives); the ELSE expression is filled in later.
template <ParseMode M>
Parsed<M, syntax::CaseExpression> case_body(Parser& p) {
  return choice(
      p,
      [](Parser& p) -> Parsed<M, syntax::CaseExpression> {
        auto alternatives = case_alternatives<M>(p);
        if (!alternatives) return std::nullopt;
        if constexpr (M == ParseMode::Check) {
          return Checked{};
        } else {
          return syntax::CaseExpression{std::nullopt, std::move(*alternatives), std::nullopt};
        }
      },
      [](Parser& p) -> Parsed<M, syntax::CaseExpression> {
        Parsed<M, Box<Expression>> subject = boxed_expression<M>(p);
        if (!subject) return std::nullopt;
        auto alternatives = case_alternatives<M>(p);
        if (!alternatives) return std::nullopt;
        if constexpr (M == ParseMode::Check) {
          return Checked{};
        } else {
          return syntax::CaseExpression{std::move(*subject), std::move(*alternatives), std::nullopt};
        }
      });
}

template <ParseMode M>
Parsed<M, syntax::CaseExpression> case_expression(Parser& p) {
  return labelled(p, GrammarRule::CaseExpression, [](Parser& p) -> Parsed<M, syntax::CaseExpression> {
    const std::size_t start = p.pos();
    if (!expect_kw(p, KeywordId::Case)) return std::nullopt;
    EnteredLevels levels(p);
    if (!levels.enter(syntax::kCaseCost, {start, start + 1})) return std::nullopt;
    Parsed<M, syntax::CaseExpression> body = case_body<M>(p);
    if (!body) return std::nullopt;
    Parsed<M, Box<Expression>> otherwise = maybe(p, [](Parser& p) -> Parsed<M, Box<Expression>> {
      if (!expect_kw(p, KeywordId::Else)) return std::nullopt;
      return boxed_expression<M>(p);
    });
    if (!expect_kw(p, KeywordId::End)) return std::nullopt;
    if constexpr (M == ParseMode::Emit) {
      if (otherwise) body->otherwise = std::move(*otherwise);
    }
    return body;
  });
}

template <ParseMode M>
Parsed<M, syntax::CountStar> count_star(Parser& p) {
  return labelled(p, GrammarRule::CountStar, [](Parser& p) -> Parsed<M, syntax::CountStar> {
    if (!expect_kw(p, KeywordId::Count)) return std::nullopt;
    if (!delimited_group(p, PunctKind::LParen, PunctKind::RParen,
                         [](Parser& p) { return expect_punct(p, PunctKind::Asterisk); })) {
      return std::nullopt;
    }
    return emit<M>([] { return syntax::CountStar{}; });
  });
}

// name IN expression [WHERE expression], labelled FilterExpression, in the
// comprehension or quantifier over `construct`. Its expressions lie one level
// deeper, in `levels`, entered once "name IN" is taken: the list literal
// tried first over the same bracket may have failed without it being a
// comprehension. The caller keeps the level for what follows.
template <ParseMode M>
Parsed<M, syntax::FilterExpression> filter_expression(Parser& p, EnteredLevels& levels, TokenRange construct) {
  return labelled(p, GrammarRule::FilterExpression, [&](Parser& p) -> Parsed<M, syntax::FilterExpression> {
    struct IdInColl {
      Output<M, syntax::Name> variable;
      Output<M, Box<Expression>> list;
    };
    std::optional<IdInColl> id_in_coll = labelled(p, GrammarRule::IdInColl, [&](Parser& p) -> std::optional<IdInColl> {
      Parsed<M, syntax::Name> variable = tree_name<M>(p);
      if (!variable || !expect_kw(p, KeywordId::In, Spacing::Around)) return std::nullopt;
      if (!levels.enter(syntax::kSubqueryCost, construct)) return std::nullopt;
      Parsed<M, Box<Expression>> list = boxed_expression<M>(p);
      if (!list) return std::nullopt;
      return std::optional<IdInColl>(IdInColl{std::move(*variable), std::move(*list)});
    });
    if (!id_in_coll) return std::nullopt;
    Parsed<M, Box<Expression>> where = optional_where<M>(p);
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return Parsed<M, syntax::FilterExpression>(
          syntax::FilterExpression{std::move(id_in_coll->variable), std::move(id_in_coll->list), std::move(where)});
    }
  });
}

template <ParseMode M>
Parsed<M, syntax::ListComprehension> list_comprehension(Parser& p) {
  return labelled(p, GrammarRule::ListComprehension, [](Parser& p) {
    const TokenRange construct = group_span(p, p.pos());
    return delimited_group(p, PunctKind::LBracket, PunctKind::RBracket,
                           [construct](Parser& p) -> Parsed<M, syntax::ListComprehension> {
                             EnteredLevels levels(p);
                             Parsed<M, syntax::FilterExpression> filter =
                                 filter_expression<M>(p, levels, construct);
                             if (!filter) return std::nullopt;
                             Parsed<M, Box<Expression>> projection =
                                 maybe(p, [](Parser& p) -> Parsed<M, Box<Expression>> {
                                   if (!expect_punct(p, PunctKind::Bar)) return std::nullopt;
                                   return boxed_expression<M>(p);
                                 });
                             if constexpr (M == ParseMode::Check) {
                               return Checked{};
                             } else {
                               return Parsed<M, syntax::ListComprehension>(
                                   syntax::ListComprehension{std::move(*filter), std::move(projection)});
                             }
                           });
  });
}

// name "=" before a pattern: the path variable.
std::optional<NameRef> path_assignment(Parser& p) {
  std::optional<NameRef> name = expect_symbolic_name(p);
  if (!name || !expect_punct(p, PunctKind::Equal)) return std::nullopt;
  return name;
}

// What a pattern comprehension holds before its WHERE and projection, kept
// on the heap: they recurse under it.
struct PatternComprehensionHead {
  std::optional<syntax::Name> path_variable;
  syntax::RelationshipsPattern pattern;
};

// The pattern of a pattern comprehension, its level entered where it begins.
template <ParseMode M>
[[gnu::noinline]] Parsed<M, std::unique_ptr<PatternComprehensionHead>> pattern_comprehension_head(
    Parser& p, EnteredLevels& levels, TokenRange construct, const std::optional<NameRef>& path) {
  const std::optional<TokenRef> first = p.peek();
  if (first && first->is_punct(PunctKind::LParen) && !levels.enter(syntax::kSubqueryCost, construct)) {
    return std::nullopt;
  }
  Parsed<M, syntax::RelationshipsPattern> pattern = relationships_pattern<M>(p);
  if (!pattern) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    std::optional<syntax::Name> path_variable;
    if (path) path_variable = to_syntax_name(*path);
    return std::make_unique<PatternComprehensionHead>(
        PatternComprehensionHead{std::move(path_variable), std::move(*pattern)});
  }
}

[[gnu::noinline]] Box<syntax::PatternComprehension> finish_pattern_comprehension(
    PatternComprehensionHead& head, std::optional<Box<Expression>>& where, Box<Expression>& projection) {
  return box(syntax::PatternComprehension{std::move(head.path_variable), std::move(head.pattern), std::move(where),
                                          std::move(projection)});
}

// Its level is entered where its pattern begins, after the path variable.
template <ParseMode M>
Parsed<M, Box<syntax::PatternComprehension>> pattern_comprehension(Parser& p) {
  return labelled(p, GrammarRule::PatternComprehension, [](Parser& p) {
    const TokenRange construct = group_span(p, p.pos());
    return delimited_group(p, PunctKind::LBracket, PunctKind::RBracket,
                           [construct](Parser& p) -> Parsed<M, Box<syntax::PatternComprehension>> {
                             const std::optional<NameRef> path = maybe(p, path_assignment);
                             EnteredLevels levels(p);
                             Parsed<M, std::unique_ptr<PatternComprehensionHead>> head =
                                 pattern_comprehension_head<M>(p, levels, construct, path);
                             if (!head) return std::nullopt;
                             Parsed<M, Box<Expression>> where = optional_where<M>(p);
                             if (!expect_punct(p, PunctKind::Bar)) return std::nullopt;
                             Parsed<M, Box<Expression>> projection = boxed_expression<M>(p);
                             if (!projection) return std::nullopt;
                             if constexpr (M == ParseMode::Check) {
                               return Checked{};
                             } else {
                               return finish_pattern_comprehension(**head, where, *projection);
                             }
                           });
  });
}

template <ParseMode M>
Parsed<M, syntax::Quantifier> quantifier(Parser& p) {
  return labelled(p, GrammarRule::Quantifier, [](Parser& p) -> Parsed<M, syntax::Quantifier> {
    const std::size_t start = p.pos();
    const std::optional<syntax::QuantifierKind> kind = p.next_picked(select_list_quantifier);
    if (!kind) return std::nullopt;
    const TokenRange construct = group_span(p, start);
    EnteredLevels levels(p);
    Parsed<M, syntax::FilterExpression> filter =
        delimited_group(p, PunctKind::LParen, PunctKind::RParen,
                        [&](Parser& p) { return filter_expression<M>(p, levels, construct); });
    if (!filter) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return syntax::Quantifier{*kind, std::move(*filter)};
    }
  });
}

template <ParseMode M>
Parsed<M, syntax::Parenthesized> parenthesized(Parser& p) {
  Parsed<M, Expression> inner =
      delimited_group(p, GroupLevel::parenthesized(p.pos()), PunctKind::LParen, PunctKind::RParen, expression<M>);
  if (!inner) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::Parenthesized{box(std::move(*inner))};
  }
}

template <ParseMode M>
Parsed<M, syntax::FunctionInvocation> function_invocation(Parser& p) {
  return labelled(p, GrammarRule::FunctionInvocation, [](Parser& p) -> Parsed<M, syntax::FunctionInvocation> {
    const std::size_t start = p.pos();
    Parsed<M, syntax::FunctionName> name = function_name<M>(p);
    if (!name) return std::nullopt;
    return delimited_group(p, GroupLevel{syntax::kFunctionCost, start}, PunctKind::LParen, PunctKind::RParen,
                           [&](Parser& p) -> Parsed<M, syntax::FunctionInvocation> {
                             const bool distinct = optional_keyword(p, KeywordId::Distinct);
                             auto arguments = comma_list(p, Counts{}, expression<M>);
                             if (!arguments) return std::nullopt;
                             if constexpr (M == ParseMode::Check) {
                               return Checked{};
                             } else {
                               return syntax::FunctionInvocation{std::move(*name), distinct, std::move(*arguments)};
                             }
                           });
  });
}

template <ParseMode M>
Parsed<M, syntax::Variable> variable(Parser& p) {
  return labelled(p, GrammarRule::Variable, [](Parser& p) -> Parsed<M, syntax::Variable> {
    Parsed<M, syntax::Name> name = tree_name<M>(p);
    if (!name) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return syntax::Variable{std::move(*name)};
    }
  });
}

// The alternatives of the atom, in the order they are tried.
template <ParseMode M>
constexpr Parsed<M, AtomNode> (*kAlternatives[])(Parser&) = {
    as_atom<M, literal<M>>,
    as_atom<M, list_literal<M>>,
    as_atom<M, map_expression<M>>,
    as_atom<M, parameter<M>>,
    as_atom<M, case_expression<M>>,
    as_atom<M, count_star<M>>,
    as_atom<M, list_comprehension<M>>,
    as_atom<M, pattern_comprehension<M>>,
    as_atom<M, quantifier<M>>,
    as_atom<M, pattern_predicate<M>>,
    as_atom<M, parenthesized<M>>,
    as_atom<M, function_invocation<M>>,
    as_atom<M, existential_subquery<M>>,
    as_atom<M, variable<M>>,
};

// The index of list_literal in kAlternatives.
constexpr std::uint8_t kListLiteralAlternative = 1;

// The list literal over [start, stop) built by a direct loop, as
// list_literal_of holds it, when its items are literal tokens only and
// enough of them to be held compactly; nothing otherwise. A long list of
// literals is built without a node per item on the way.
std::optional<syntax::ListLiteral> compact_list_literal(const Parser& p, std::size_t start, std::size_t stop) {
  // "[" item ("," item)* "]": the items at odd offsets, commas between.
  if (stop < start + 3 || (stop - start) % 2 != 1) return std::nullopt;
  const std::size_t count = (stop - start - 1) / 2;
  if (count < syntax::LiteralItems::kMinItems) return std::nullopt;
  for (std::size_t i = start + 2; i + 1 < stop; i += 2) {
    if (!p.token(i).is_punct(PunctKind::Comma)) return std::nullopt;
  }
  syntax::ListLiteral list;
  list.literals.reserve(count);
  for (std::size_t i = start + 1; i + 1 < stop; i += 2) {
    const std::optional<TokenLiteral> value = select_literal_or_bool_null(p.token(i));
    if (!value) return std::nullopt;
    const auto token = static_cast<std::uint32_t>(i);
    std::visit(Overloaded{
                   [&](bool b) { list.literals.append_bool(token, b); },
                   [&](syntax::NullLiteral) { list.literals.append_null(token); },
                   [&](std::string_view text) { list.literals.append_string(token, text); },
                   [&](syntax::IntegerLiteral n) { list.literals.append_integer(token, n.value, n.radix); },
                   [&](double d) { list.literals.append_float(token, d); },
               },
               *value);
  }
  return list;
}

template <ParseMode M>
Parsed<M, syntax::Atom> atom_from(Parser& p, std::size_t start, Parsed<M, AtomNode>& node) {
  if (!node) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return Parsed<M, syntax::Atom>(syntax::Atom{std::move(*node), since(p, start)});
  }
}

// The end of the first try of the atom at `start`, out of line (the error
// it handles is not on the frame that the alternatives recurse under):
// labels the failure, keeps the outcome in the memo and records the error.
[[gnu::noinline]] void finish_atom(Parser& p, std::size_t start, std::size_t outer_reach,
                                   combinators_detail::PendingAside& aside, bool matched, std::uint8_t alternative) {
  std::optional<LocatedError> left = aside.finish();
  if (!matched && p.errors().recording()) {
    LocatedError e = combinators_detail::or_empty_list_fault(std::move(left), p.pos());
    e.error = label_parse_error(GrammarRule::Atom, {start, p.pos()}, std::move(e.error));
    left = std::move(e);
  }
  const std::size_t shift = p.memo_offset();
  const std::size_t end = shift + p.size();
  // A literal is one token and found again at once: keeping its outcome
  // would cost an entry per item of a long list.
  const bool literal = matched && alternative == 0 && !left;
  if (!literal && !p.memo().find(shift + start, end)) {
    p.memo().keep(shift + start, matched, shift + p.pos(), alternative, left, shift + p.reach(), end);
  }
  p.end_reach(outer_reach);
  p.errors().add_alternative_error(std::move(left));
}

// The first try of the atom at `start`: the ordered choice of the
// alternatives (each tried from the start, the input rewound after every
// failure) in a labelled step of its own, its outcome kept in the input's
// memo. The first match is built into the atom where it is found, so one
// node is on the frame while the alternatives recurse.
template <ParseMode M>
[[gnu::noinline]] Parsed<M, syntax::Atom> parse_atom(Parser& p, std::size_t start) {
  const std::size_t outer_reach = p.begin_reach(start);
  combinators_detail::PendingAside aside(p);
  const Parser::Mark mark = p.mark();
  for (std::uint8_t i = 0; i < std::size(kAlternatives<M>); ++i) {
    Parsed<M, AtomNode> node = kAlternatives<M>[i](p);
    if (node) {
      finish_atom(p, start, outer_reach, aside, true, i);
      return atom_from<M>(p, start, node);
    }
    p.rewind(mark);
  }
  finish_atom(p, start, outer_reach, aside, false, 0);
  return std::nullopt;
}

// The list literal of literal tokens over [start, stop) as an atom, built
// directly, with the cursor moved past it; nothing when it is not one.
[[gnu::noinline]] std::optional<syntax::Atom> compact_list_atom(Parser& p, std::size_t start, std::size_t stop) {
  std::optional<syntax::ListLiteral> list = compact_list_literal(p, start, stop);
  if (!list) return std::nullopt;
  p.seek(stop);
  return syntax::Atom{AtomNode{std::move(*list)}, since(p, start)};
}

// The atom at `start` built again by its alternative `alternative`, which
// matched there; the errors it records were recorded by the first try.
template <ParseMode M>
Parsed<M, syntax::Atom> rebuild_atom(Parser& p, std::size_t start, std::uint8_t alternative) {
  combinators_detail::PendingAside aside(p);
  Parsed<M, AtomNode> node = kAlternatives<M>[alternative](p);
  (void)aside.finish();
  return atom_from<M>(p, start, node);
}

// Records again the error the atom's first try left, as replay_atom does;
// false when that error was not kept and the atom must be parsed again.
// Out of line: the error is not on the frame that a rebuild recurses under.
[[gnu::noinline]] bool replay_atom_error(Parser& p, const RuleMemo::Outcome& seen) {
  p.extend_reach(seen.reach - p.memo_offset());
  if (seen.recorded) {
    const RuleMemo::KeptError& kept = *seen.recorded;
    if (p.errors().recording() && !p.errors().beaten_by_pending(kept.pos, kept.is_custom())) {
      p.errors().add_alternative_error(p.memo().error(kept));
    }
  } else if (seen.unkept_pos) {
    const std::size_t at = *seen.unkept_pos;
    if (!p.errors().beaten_by_pending(at, seen.unkept_custom)) {
      if (!p.errors().beaten_by_aside(at, seen.unkept_custom)) return false;
      p.errors().add_alternative_error(at,
                                       internal_parse_error(FrontEndError::TestingErrorOccuredDuringNormalOperation));
    }
  }
  return true;
}

// An atom tried again at a position: the error it left is recorded again
// and, in emit mode, the alternative that matched builds the node again; the
// errors of that rebuild are among those already recorded. An error the memo
// did not keep is replaced by a stand-in where it is bound to lose, which
// changes nothing; elsewhere the atom is parsed again.
// `seen` lives until the next keep: what is needed of it past a step that
// may keep is read first.
template <ParseMode M>
[[gnu::noinline]] Parsed<M, syntax::Atom> replay_atom(Parser& p, std::size_t start, const RuleMemo::Outcome& seen) {
  const std::size_t stop = seen.stop - p.memo_offset();
  const std::uint8_t alternative = seen.alternative;
  if (!replay_atom_error(p, seen)) return parse_atom<M>(p, start);
  if (!seen.matched) {
    p.seek(stop);
    return std::nullopt;
  }
  if constexpr (M == ParseMode::Check) {
    p.seek(stop);
    return Checked{};
  } else {
    if (alternative == kListLiteralAlternative) {
      if (std::optional<syntax::Atom> list = compact_list_atom(p, start, stop)) return list;
    }
    return rebuild_atom<M>(p, start, alternative);
  }
}

}  // namespace

// Finds the atom at `start` in check mode and keeps its outcome, leaving the
// cursor and the errors as they were.
[[gnu::noinline]] void check_atom(Parser& p, std::size_t start) {
  const Parser::Mark mark = p.mark();
  combinators_detail::PendingAside aside(p);
  (void)parse_atom<ParseMode::Check>(p, start);
  (void)aside.finish();
  p.rewind(mark);
}

// The atom is the ordered choice of its alternatives, labelled Atom. It keeps
// its outcomes in the input's memo (rule_memo.h): the comprehensions retry
// the brackets a list literal failed on, and nested comprehensions would
// otherwise be parsed again at every level. In emit mode an atom that opens
// a bracket is found in check mode first, so that only the alternative that
// matches builds its tree: a list literal tried over a comprehension would
// build the whole nested tree before failing, at every level.
template <ParseMode M>
Parsed<M, syntax::Atom> atom(Parser& p) {
  return recurse(p, [](Parser& p) -> Parsed<M, syntax::Atom> {
    const std::size_t start = p.pos();
    const auto kept = [&p, start] { return p.memo().find(p.memo_offset() + start, p.memo_offset() + p.size()); };
    const RuleMemo::Outcome* seen = kept();
    if constexpr (M == ParseMode::Emit) {
      if (seen == nullptr && p.memo().enabled() && !p.at_end() && p.token(start).is_punct(PunctKind::LBracket)) {
        check_atom(p, start);
        seen = kept();
      }
    }
    if (seen != nullptr) return replay_atom<M>(p, start, *seen);
    return parse_atom<M>(p, start);
  });
}

template <ParseMode M>
Parsed<M, syntax::MapLiteral> map_literal(Parser& p) {
  return map_literal_at<M>(p, std::nullopt);
}

template <ParseMode M>
Parsed<M, syntax::Parameter> parameter(Parser& p) {
  const std::size_t start = p.pos();
  return replacing(
      p,
      [start](Parser& p) -> Parsed<M, syntax::Parameter> {
        if (!expect_punct(p, PunctKind::Dollar, Spacing::NoneAfter)) return std::nullopt;
        const std::optional<NameOrInteger> name = p.next_picked(select_name_or_integer_text);
        if (!name) return std::nullopt;
        return emit<M>([&] { return syntax::Parameter{name_or_integer_text(*name), since(p, start)}; });
      },
      [](const ReplaceSite& site) {
        return pseudo_kind_error(TokenPseudoKind::plain(TokenPseudoKind::Kind::Parameter), {site.start, site.stop});
      });
}

namespace {

// The pattern form of the body of EXISTS: pattern [WHERE expression], after
// MATCH when `match_keyword`.
template <ParseMode M>
Parsed<M, decltype(syntax::ExistentialSubquery::body)> existential_pattern(Parser& p, bool match_keyword) {
  using Body = decltype(syntax::ExistentialSubquery::body);
  Parsed<M, syntax::Pattern> match = pattern<M>(p);
  if (!match) return std::nullopt;
  Parsed<M, Box<Expression>> where = optional_where<M>(p);
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return Body{syntax::ExistentialSubquery::MatchBody{std::move(*match), std::move(where), match_keyword}};
  }
}

}  // namespace

// EXISTS "{" body "}": a regular query, else the pattern form, bare or after
// MATCH (a MATCH without RETURN is no regular query).
template <ParseMode M>
Parsed<M, syntax::ExistentialSubquery> existential_subquery(Parser& p) {
  using Body = decltype(syntax::ExistentialSubquery::body);
  return labelled(p, GrammarRule::ExistentialSubquery, [](Parser& p) -> Parsed<M, syntax::ExistentialSubquery> {
    const std::size_t start = p.pos();
    if (!expect_kw(p, KeywordId::Exists)) return std::nullopt;
    const GroupLevel level{syntax::kSubqueryCost, start};
    Parsed<M, Body> body = delimited_group(p, level, PunctKind::LCurly, PunctKind::RCurly, [](Parser& p) {
      return choice(
          p,
          [](Parser& p) -> Parsed<M, Body> {
            Parsed<M, syntax::RegularQuery> query = labelled(p, GrammarRule::RegularQuery, regular_query<M>);
            if (!query) return std::nullopt;
            if constexpr (M == ParseMode::Check) {
              return Checked{};
            } else {
              return Body{std::in_place_type<Box<syntax::RegularQuery>>, std::move(*query)};
            }
          },
          [](Parser& p) { return existential_pattern<M>(p, false); },
          [](Parser& p) {
            return labelled(p, GrammarRule::Match, [](Parser& p) -> Parsed<M, Body> {
              if (!expect_kw(p, KeywordId::Match)) return std::nullopt;
              return existential_pattern<M>(p, true);
            });
          });
    });
    if (!body) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return syntax::ExistentialSubquery{std::move(*body)};
    }
  });
}

template <ParseMode M>
Parsed<M, syntax::FunctionName> function_name(Parser& p) {
  return labelled(p, GrammarRule::FunctionName, [](Parser& p) -> Parsed<M, syntax::FunctionName> {
    auto namespace_parts = parse_dot_name_chain_tight<M>(p);
    Parsed<M, syntax::Name> name = tree_name<M>(p);
    if (!namespace_parts || !name) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return syntax::FunctionName{tree_names(*namespace_parts), std::move(*name)};
    }
  });
}

template <ParseMode M>
Parsed<M, syntax::PropertyExpression> property_expression(Parser& p) {
  return labelled(p, GrammarRule::PropertyExpression, [](Parser& p) -> Parsed<M, syntax::PropertyExpression> {
    Parsed<M, syntax::Atom> base = atom<M>(p);
    if (!base) return std::nullopt;
    auto keys = parse_dot_name_chain<M>(p);
    if (!keys) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return syntax::PropertyExpression{box(std::move(*base)), tree_names(*keys)};
    }
  });
}

NUXO_COMPLIANT_RULE_INSTANCES(atom, syntax::Atom);
NUXO_COMPLIANT_RULE_INSTANCES(map_literal, syntax::MapLiteral);
NUXO_COMPLIANT_RULE_INSTANCES(parameter, syntax::Parameter);
NUXO_COMPLIANT_RULE_INSTANCES(existential_subquery, syntax::ExistentialSubquery);
NUXO_COMPLIANT_RULE_INSTANCES(function_name, syntax::FunctionName);
NUXO_COMPLIANT_RULE_INSTANCES(property_expression, syntax::PropertyExpression);

}  // namespace nuxo::ql::parser
