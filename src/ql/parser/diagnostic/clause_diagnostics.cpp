/*
 * Explains why one clause chunk is not a valid clause, and reports none when it is.
 * clause_chunk_diagnostics tries alternatives in a fixed order: the compliant grammar over the
 * whole chunk, a valid clause followed by a stray word, the rule of the first keyword, and last a
 * spelling suggestion. The keyword rules are chains of parts, where the output of one part is the
 * context of the next, so a record can name the element before a gap. The stray-word path relies
 * on the kind, subkind and span from clause_item, whose subkind numbers must agree with the tables
 * in clause_context.
 */
#include "ql/parser/diagnostic/clause_diagnostics.h"

#include <iterator>
#include <span>
#include <string_view>
#include <variant>

#include "ql/parser/combinators.h"
#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/diagnostic/clause_part.h"
#include "ql/parser/diagnostic/clause_starts.h"
#include "ql/parser/diagnostic/delimited_list.h"
#include "ql/parser/diagnostic/expression_diagnostics.h"
#include "ql/parser/diagnostic/pattern_diagnostics.h"
#include "ql/parser/diagnostic/projection_diagnostics.h"
#include "ql/parser/diagnostic/token_runs.h"
#include "ql/parser/diagnostic/well_formed.h"
#include "ql/parser/token_matchers.h"
#include "ql/parser/word_suggestions.h"

namespace nuxo::ql::parser {
namespace {

using Result = std::optional<DiagnosticResult>;

const SyntaxLabel kExpression(NamedLabel::Expression);
const SyntaxLabel kPattern(NamedLabel::GraphMatchPattern);

// Stop runs: the skip elements up to a word, possibly none.
TokenRange run_before_where(Parser& p) { return *token_run(p, kStopWhere); }
// An empty run is meaningful: clause_part treats the part as absent, so "UNWIND AS x" is answered
// with a missing Expression after UNWIND.
TokenRange run_before_as(Parser& p) { return *token_run(p, kStopAs); }
TokenRange run_before_yield(Parser& p) { return *token_run(p, kStopYield); }

// NamespaceChain: identifiers each followed by ".", possibly none.
TokenRange namespace_chain(Parser& p) {
  const std::size_t start = p.pos();
  (void)repeat(p, Counts{}, [](Parser& p) -> std::optional<Checked> {
    // An iteration needs both the identifier and its ".", so a final identifier without one is not
    // part of the chain: "a.b.c" gives the four tokens {0, 4} when it starts at 0.
    if (!expect_identifier(p) || !expect_punct(p, PunctKind::Dot)) return std::nullopt;
    return Checked{};
  });
  return {start, p.pos()};
}

auto head(KeywordId word) {
  return [word](Parser& p) { return select_clause_start(p, word); };
}

// A part that must be the keyword `word`.
auto keyword_part(KeywordId word) {
  return [word](Parser& p) -> Result {
    if (!select_keyword_span(p, word)) return std::nullopt;
    // This none describes no element; part_outcome replaces it with the part's own label and span,
    // which the next part then uses as its preceding element.
    return DiagnosticResult::none();
  };
}

// A keyword part, then with its output as context the part after it.
template <class Rule>
auto keyword_then(KeywordId word, ClausePartShape then_shape, Rule then_rule) {
  // The two-argument form makes run_rule pass the preceding element in, which a rule taking just
  // the parser would not receive.
  return [word, then_shape, then_rule](Parser& p, const ElementDescription& preceding) {
    // Running the keyword as a part of its own moves the context forward: a gap behind it is
    // reported after the keyword, not after the element that stood before it.
    return run_parts(p, DiagnosticResult::none(preceding),
                     part(ClausePartShape{SyntaxLabel(word)}, keyword_part(word)), part(then_shape, then_rule));
  };
}

// Every token after `word`, as one Malformed record in `context`.
Result malformed_keyword_clause(Parser& p, KeywordId word, SyntaxContext context) {
  // MERGE, SET and REMOVE have no entry in clause_start_context, so head() would fail for them;
  // the head is built here with the context passed in. "SET a b" is reported over tokens {1, 3}, a
  // lone "SET" over the keyword itself, {0, 1}.
  return malformed_clause(p, [&](Parser& p) -> std::optional<ElementDescription> {
    const std::optional<TokenRange> span = select_keyword_span(p, word);
    if (!span) return std::nullopt;
    return ElementDescription{SyntaxLabel(word), *span, context};
  });
}

// --- MATCH -------------------------------------------------------------------

// WHERE and its condition, as one optional part: a MATCH or WITH without
// WHERE misses nothing.
auto where_clause_part() {
  // The outer part does not absorb, because the condition's part inside already takes what the
  // expression rule leaves.
  return part(ClausePartShape{SyntaxLabel(NamedLabel::WhereClause), nullptr, false, true},
              keyword_then(KeywordId::Where, ClausePartShape{kExpression, nullptr, true}, diagnostic_expression));
}

// The head is MATCH even when OPTIONAL precedes it, so records are anchored on MATCH. Once MATCH
// is read the first alternative always answers, at worst with a Malformed record; the second is
// therefore reached with OPTIONAL when no MATCH follows. "OPTIONAL (a)" then says that MATCH was
// expected after OPTIONAL, with tokens {1, 4} skipped.
Result match_rule(Parser& p) {
  return choice(
      p,
      [](Parser& p) {
        (void)maybe(p, [](Parser& p) { return expect_kw(p, KeywordId::Optional); });
        return clause_rule_or_malformed(p, head(KeywordId::Match),
                                        part(ClausePartShape{kPattern, run_before_where, true}, diagnostic_pattern),
                                        where_clause_part());
      },
      [](Parser& p) {
        return clause_rule(p, head(KeywordId::Optional),
                           part(ClausePartShape{SyntaxLabel(KeywordId::Match), nullptr, true},
                                keyword_part(KeywordId::Match)));
      });
}

// --- UNWIND ------------------------------------------------------------------

Result unwind_rule(Parser& p) {
  // The expression gets the stretch before AS, the AS part takes just its keyword, and the name
  // part absorbs the remainder. AS must not absorb, or the variable name would be swallowed as
  // leftover tokens. For "UNWIND [1] AS" the AS part succeeds and the name part finds the end of
  // input, which gives a missing VariableName after AS.
  return clause_rule_or_malformed(
      p, head(KeywordId::Unwind), part(ClausePartShape{kExpression, run_before_as, true}, diagnostic_expression),
      part(ClausePartShape{SyntaxLabel(KeywordId::As)}, keyword_part(KeywordId::As)),
      part(ClausePartShape{SyntaxLabel(NamedLabel::VariableName), nullptr, true}, [](Parser& p) -> Result {
        if (!expect_name(p)) return std::nullopt;
        return DiagnosticResult::none();
      }));
}

// --- CALL --------------------------------------------------------------------

// The dotted name of a procedure, kept unparsed, its "." checked.
Result dotted_name_check(Parser& p) {
  DelimitedListShape shape;
  shape.context = SyntaxContext::ExplicitProcedureInvocation;
  shape.separator = PunctKind::Dot;
  // The minimum of one token keeps a segment from being empty, so two dots in a row are seen as
  // repeated separators and not as a blank segment.
  shape.cut = [](Parser& p) { return token_run(p, kStopDot, 1); };
  auto segment = [](Parser& p) -> Result {
    (void)take_rest(p);
    // The segment text is not judged here; only the dots between segments can produce records.
    return DiagnosticResult::none();
  };
  // clause_part does not call a rule on an empty stretch, so an outcome of Nothing would mean a
  // broken assumption and becomes an internal error.
  return list_result_or_internal(delimited_list(p, shape, segment), PseudoParserError::Unreachable);
}

// Reads the list inside one parenthesised group. The list status is not consulted, so an argument
// list that holds nothing is not turned into an internal error the way delete_list does it.
Result procedure_arguments(Parser& p) {
  return group_content(p, PunctKind::LParen, [](Parser& p) -> Result {
    DelimitedListShape shape;
    shape.context = SyntaxContext::ExplicitProcedureInvocation;
    return delimited_list(p, shape, diagnostic_expression).result;
  });
}

// The invocation stretch before YIELD.
Result procedure_part(Parser& p, const ElementDescription& preceding) {
  // The order matters: a valid invocation must be accepted before the part-by-part reading, which
  // is meant for finding faults. The Malformed record comes last because it says the least.
  return choice(
      p,
      [](Parser& p) -> Result {
        // The compliant rule has to use up the whole stretch; a valid invocation with tokens after
        // it falls through to the next alternatives.
        if (!well_formed_to_end(p, [](Parser& p) {
              return labelled(p, GrammarRule::ExplicitProcedureInvocation, explicit_procedure_invocation<kCheck>);
            })) {
          return std::nullopt;
        }
        return DiagnosticResult::none();
      },
      [&](Parser& p) {
        return run_parts(
            p, DiagnosticResult::none(preceding),
            part(ClausePartShape{SyntaxLabel(NamedLabel::FunctionName), namespace_chain}, dotted_name_check),
            part(ClausePartShape{SyntaxLabel(NamedLabel::FunctionArguments)}, procedure_arguments));
      },
      [](Parser& p) -> Result {
        const TokenRange all = take_rest(p);
        // Without tokens there is no span to report, so this alternative fails as well.
        if (all.start == all.end) return std::nullopt;
        return DiagnosticResult::from(malformed_diag(SyntaxLabel::none(), all, SyntaxContext::ExplicitProcedureInvocation));
      });
}

Result yield_items_part(Parser& p) {
  // Tokens left behind the items are not checked here; the surrounding part absorbs them and
  // part_outcome reports them.
  if (!labelled(p, GrammarRule::YieldItems, yield_items<kCheck>)) return std::nullopt;
  return DiagnosticResult::none();
}

Result call_rule(Parser& p) {
  // Unlike MATCH or UNWIND, this rule has no Malformed fallback of its own. For "CALL YIELD x" the
  // run before YIELD is empty, so a missing ProcedureInvocation is reported, and the YIELD part
  // then takes the remaining tokens without adding a record.
  return clause_rule(
      p, head(KeywordId::Call),
      part(ClausePartShape{SyntaxLabel(NamedLabel::ProcedureInvocation), run_before_yield, true}, procedure_part),
      part(ClausePartShape{SyntaxLabel(KeywordId::Yield), nullptr, true, true},
           keyword_then(KeywordId::Yield, ClausePartShape{SyntaxLabel(NamedLabel::YieldItems), nullptr, true},
                        yield_items_part)));
}

// --- CREATE, DELETE ----------------------------------------------------------

Result create_rule(Parser& p) {
  // No stop run is given, so the pattern rule sees everything after CREATE, and absorb turns what
  // it leaves into a report instead of a failure of clause_rule.
  return clause_rule(p, head(KeywordId::Create), part(ClausePartShape{kPattern, nullptr, true}, diagnostic_pattern));
}

Result delete_list(Parser& p) {
  DelimitedListShape shape;
  shape.context = SyntaxContext::DeleteClause;
  // A DELETE with nothing behind it is answered by clause_part as a missing Expression, so an
  // empty list here is an internal error.
  return list_result_or_internal(delimited_list(p, shape, lenient_expression),
                                 PseudoParserError::EmptyCaseShouldHaveBeenCoveredByParentParser);
}

// Built like match_rule: DETACH is skipped so that DELETE is the head, and the second alternative
// explains a DETACH that no DELETE follows.
Result delete_rule(Parser& p) {
  return choice(
      p,
      [](Parser& p) {
        (void)maybe(p, [](Parser& p) { return expect_kw(p, KeywordId::Detach); });
        return clause_rule_or_malformed(p, head(KeywordId::Delete),
                                        part(ClausePartShape{kExpression, nullptr, true}, delete_list));
      },
      [](Parser& p) {
        return clause_rule(p, head(KeywordId::Detach),
                           part(ClausePartShape{SyntaxLabel(KeywordId::Delete), nullptr, true},
                                keyword_part(KeywordId::Delete)));
      });
}

// --- WITH, RETURN ------------------------------------------------------------

Result with_rule(Parser& p) {
  // The projection is cut at WHERE so that its rule cannot read into the condition, which belongs
  // to the optional second part.
  return clause_rule_or_malformed(
      p, head(KeywordId::With),
      part(ClausePartShape{SyntaxLabel(NamedLabel::Projection), run_before_where, true}, projection_diagnostics),
      where_clause_part());
}

Result return_rule(Parser& p) {
  // RETURN takes no WHERE, so there is no stop run and a WHERE stays inside the stretch given to
  // the projection rule.
  return clause_rule_or_malformed(
      p, head(KeywordId::Return),
      part(ClausePartShape{SyntaxLabel(NamedLabel::Projection), nullptr, true}, projection_diagnostics));
}

// --- A well-formed clause, then a word it cannot take ------------------------

SyntaxContext clause_context(const ClauseItem& item) {
  // Indexed by ClauseItem::subkind, so the order must match the numbers set in clause_item: 0
  // MATCH, 1 UNWIND, 2 CALL.
  static constexpr SyntaxContext kReading[] = {SyntaxContext::MatchClause, SyntaxContext::UnwindClause,
                                               SyntaxContext::CallClause};
  // The same agreement for updating clauses: 0 CREATE, 1 MERGE, 2 DELETE, 3 SET, 4 REMOVE.
  static constexpr SyntaxContext kUpdating[] = {SyntaxContext::CreateClause, SyntaxContext::MergeClause,
                                                SyntaxContext::DeleteClause, SyntaxContext::SetClause,
                                                SyntaxContext::RemoveClause};
  switch (item.kind) {
    case ClauseKind::Reading:
      // The remainder keeps the index inside the table whatever the subkind holds.
      return kReading[item.subkind % std::size(kReading)];
    case ClauseKind::Updating:
      return kUpdating[item.subkind % std::size(kUpdating)];
    case ClauseKind::With:
      return SyntaxContext::WithClause;
    case ClauseKind::Return:
      return SyntaxContext::ReturnClause;
  }
  return SyntaxContext::SingleQuery;
}

// Covers OPTIONAL MATCH too, since clause_item leaves the reading subkind at 0 for both forms.
bool is_match(const ClauseItem& item) { return item.kind == ClauseKind::Reading && item.subkind == 0; }
bool is_projection(const ClauseItem& item) { return item.kind == ClauseKind::With || item.kind == ClauseKind::Return; }

// WHERE, ORDER, SKIP, LIMIT: words that go on a clause rather than start one.
constexpr KeywordSet kClausePartWords{KeywordId::Where, KeywordId::Order, KeywordId::Skip, KeywordId::Limit};

// Expects a word from kClausePartWords: whatever is not WHERE is taken to be ORDER, SKIP or LIMIT,
// which go with a projection.
bool clause_takes(const ClauseItem& item, KeywordId word) {
  if (word == KeywordId::Where) return is_match(item) || item.kind == ClauseKind::With;
  return is_projection(item);
}

std::span<const std::string_view> words_after(const ClauseItem& item) {
  if (is_match(item)) return suggestion_words::kAfterMatch;
  if (item.kind == ClauseKind::With) return suggestion_words::kAfterWith;
  if (item.kind == ClauseKind::Return) return suggestion_words::kAfterReturn;
  return suggestion_words::kClauses;
}

// The construct a suggested word belongs to after `item`.
SyntaxContext suggestion_context(const ClauseItem& item, std::string_view word) {
  // The comparisons are case-sensitive and count on the suggestion lists being in upper case.
  if (word == "WHERE") return clause_context(item);
  if (word == "ORDER" || word == "SKIP" || word == "LIMIT") return SyntaxContext::Projection;
  if (word == "UNION") return SyntaxContext::RegularQuery;
  return SyntaxContext::SingleQuery;
}

// The position of `word` in `span`, outside brackets.
std::optional<std::size_t> top_level_word(Parser& p, TokenRange span, KeywordId word) {
  static constexpr StopSet kStopNothing{{}, {}};
  const Parser::Mark back = p.mark();
  // The search runs on the caller's parser, so the cursor is moved to the span and put back before
  // returning.
  p.seek(span.start);
  std::optional<std::size_t> found;
  while (p.pos() < span.end && !found) {
    if (p.peek()->is_keyword(word)) found = p.pos();
    // A bracketed group is passed as one element, which hides a WHERE inside it from the test
    // above. A step that cannot advance ends the loop, which would otherwise not terminate.
    if (!skip_element(p, kStopNothing)) break;
  }
  p.rewind(back);
  return found;
}

// A well-formed clause and, after it, a name where the clause ends: a word
// close to one that may follow the clause is answered with that word; a
// clause-part word the clause does not take (SKIP after MATCH) is unexpected
// after it, and a second WHERE superfluous. Anything else is left to the
// clause's own rule.
Result clause_then_word(Parser& p) {
  const std::optional<ClauseItem> item = clause_item(p);
  // At the end of input the clause is complete and the first alternative of
  // clause_chunk_diagnostics has already accepted it; here a following name is required.
  if (!item || p.at_end() || !p.peek()->is_name()) return std::nullopt;
  const TokenRange rest{p.pos(), p.size()};
  const SyntaxContext context = clause_context(*item);
  if (const std::optional<KeywordId> word = select_kw(*p.peek(), kClausePartWords)) {
    if (!clause_takes(*item, *word)) {
      (void)take_rest(p);
      return DiagnosticResult::from(
          unexpected_after_diag(clause_kind_label(item->kind, item->subkind), SyntaxLabel::none(), rest, item->span, context));
    }
    // The clause does take ORDER, SKIP or LIMIT, so the fault lies in what follows the word, and
    // the projection rule can explain that better.
    if (*word != KeywordId::Where) return std::nullopt;
    const std::optional<std::size_t> first = top_level_word(p, item->span, KeywordId::Where);
    // This WHERE is the first one, so it is not superfluous; its condition must be at fault, and
    // the clause's own rule reports that.
    if (!first) return std::nullopt;
    (void)take_rest(p);
    // For "MATCH (a) WHERE x WHERE y" the clause spans {0, 6} and the first WHERE stands at 4, so
    // the record holds {4, 6} as the valid occurrence and {6, 8} as the superfluous one.
    return DiagnosticResult::record({DiagnosticRecord::SuperfluousOccurrence{
        SyntaxLabel(NamedLabel::WhereClause), {*first, item->span.end}, rest, context}});
  }
  // The context passed here is provisional, because the right one depends on which word is
  // suggested.
  Result hint = suggest_keyword(p, words_after(*item), SyntaxContext::SingleQuery);
  if (!hint) return std::nullopt;
  (void)take_rest(p);
  DiagnosticList list = std::move(*hint).take_list();
  // suggest_keyword answers with exactly one record, a DidYouMean, which is what makes front() and
  // std::get hold; a change there must be followed here.
  auto& suggestion = std::get<DiagnosticRecord::DidYouMean>(list.front().value);
  suggestion.element = suggestion_context(*item, suggestion.suggestions.front());
  return DiagnosticResult::records(std::move(list));
}

}  // namespace

std::optional<ClauseItem> clause_item(Parser& p) {
  const std::size_t start = p.pos();
  // Each clause form begins with its own word; it names the subkind.
  std::uint8_t reading = 0;
  // Both subkinds start at 0, which stands for MATCH or OPTIONAL MATCH and for CREATE. They are
  // set before any rule has run, and the one that applies is chosen by the rule that succeeds:
  // "DETACH DELETE n" gives Updating, subkind 2, span {0, 3}.
  std::uint8_t updating = 0;
  if (const std::optional<TokenRef> first = p.peek()) {
    if (first->is_keyword(KeywordId::Unwind)) reading = 1;
    if (first->is_keyword(KeywordId::Call)) reading = 2;
    if (first->is_keyword(KeywordId::Merge)) updating = 1;
    if (first->is_keyword(KeywordId::Delete) || first->is_keyword(KeywordId::Detach)) updating = 2;
    if (first->is_keyword(KeywordId::Set)) updating = 3;
    if (first->is_keyword(KeywordId::Remove)) updating = 4;
  }
  auto item = [start](Parser& p, ClauseKind kind, std::uint8_t subkind) {
    // Must be called right after the rule succeeds, since the cursor supplies the end of the span.
    return std::optional<ClauseItem>(ClauseItem{kind, subkind, {start, p.pos()}});
  };
  return choice(
      p,
      [&](Parser& p) -> std::optional<ClauseItem> {
        if (!reading_clause<kCheck>(p)) return std::nullopt;
        return item(p, ClauseKind::Reading, reading);
      },
      [&](Parser& p) -> std::optional<ClauseItem> {
        if (!updating_clause<kCheck>(p)) return std::nullopt;
        return item(p, ClauseKind::Updating, updating);
      },
      [&](Parser& p) -> std::optional<ClauseItem> {
        if (!with_clause<kCheck>(p)) return std::nullopt;
        return item(p, ClauseKind::With, 0);
      },
      [&](Parser& p) -> std::optional<ClauseItem> {
        if (!return_part<kCheck>(p)) return std::nullopt;
        return item(p, ClauseKind::Return, 0);
      });
}

bool clause_start(Parser& p) {
  const Parser::Mark start = p.mark();
  // The two-word forms go first; otherwise OPTIONAL would count as a start by itself and the MATCH
  // behind it as another.
  if (expect_kw(p, KeywordId::Optional) && expect_kw(p, KeywordId::Match)) return true;
  // The first word may have been taken without its partner, so the cursor goes back before the
  // next form is tried.
  p.rewind(start);
  if (expect_kw(p, KeywordId::Detach) && expect_kw(p, KeywordId::Delete)) return true;
  p.rewind(start);
  return p.next_if([](TokenRef t) { return select_kw(t, kClauseKeywords).has_value(); }).has_value();
}

bool clause_body_element(Parser& p) {
  const Parser::Mark start = p.mark();
  // Taken as one unit because CREATE, MATCH and SET are clause words themselves: in "MERGE (a) ON
  // CREATE SET a.x = 1" they would otherwise cut the clause short.
  if (expect_kw(p, KeywordId::On) && (expect_kw(p, KeywordId::Create) || expect_kw(p, KeywordId::Match)) &&
      expect_kw(p, KeywordId::Set)) {
    return true;
  }
  p.rewind(start);
  return skip_element(p, kStopClauseKeywords);
}

std::optional<DiagnosticResult> clause_chunk_diagnostics(Parser& p) {
  return choice(
      p,
      [](Parser& p) -> Result {
        // The clause must reach the end of the chunk; with tokens left over, the later
        // alternatives have to explain them.
        if (!clause_item(p) || !p.at_end()) return std::nullopt;
        return DiagnosticResult::none();
      },
      clause_then_word, match_rule, unwind_rule, call_rule, create_rule,
      [](Parser& p) { return malformed_keyword_clause(p, KeywordId::Merge, SyntaxContext::MergeClause); }, delete_rule,
      [](Parser& p) { return malformed_keyword_clause(p, KeywordId::Set, SyntaxContext::SetClause); },
      [](Parser& p) { return malformed_keyword_clause(p, KeywordId::Remove, SyntaxContext::RemoveClause); }, with_rule,
      return_rule,
      [](Parser& p) -> Result {
        Result hint = suggest_keyword(p, suggestion_words::kClauses, SyntaxContext::SingleQuery);
        // The suggestion covers one word, but the chunk counts as explained as a whole, so the
        // tokens behind it are taken too.
        if (hint) (void)take_rest(p);
        return hint;
      });
}

}  // namespace nuxo::ql::parser
