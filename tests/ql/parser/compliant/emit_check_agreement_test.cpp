// Emit and check modes of the compliant rules accept the same inputs, stop at
// the same token and leave the same errors, at any position of any input:
// the rules below run over suffixes of the corpus queries, and the query
// rule over their prefixes, in both modes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ql/parser/compliant/grammar_fixture.h"
#include "ql/parser/compliant/query_corpus.h"

namespace nuxo::ql::testing {
namespace NUXO_FILE_LOCAL {

using namespace parser;

struct Outcome {
  bool matched = false;
  std::size_t stop = 0;
  std::optional<LocatedError> pending;
  std::vector<LocatedError> secondary;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

template <class Rule>
Outcome run_on_slice(const TokenList& tokens, TokenRange slice, Rule rule) {
  const Parser whole(tokens);
  Parser p = Parser::nested_input(whole, slice);
  Outcome out;
  out.matched = rule(p).has_value();
  out.stop = p.pos();
  out.pending = p.errors().pending();
  out.secondary = p.errors().secondary();
  return out;
}

struct RuleUnderTest {
  const char* name;
  std::function<Outcome(const TokenList&, TokenRange, ParseMode)> run;
};

template <class T>
RuleUnderTest rule(const char* name, EmitRule<T> emit_rule, CheckRule<T> check_rule) {
  return {name, [=](const TokenList& tokens, TokenRange slice, ParseMode mode) {
            return mode == ParseMode::Emit ? run_on_slice(tokens, slice, emit_rule)
                                           : run_on_slice(tokens, slice, check_rule);
          }};
}

#define BOTH_MODES(r, ...) rule<__VA_ARGS__>(#r, r<ParseMode::Emit>, r<ParseMode::Check>)

const std::vector<RuleUnderTest>& rules_under_test() {
  static const std::vector<RuleUnderTest> rules = {
      BOTH_MODES(query, syntax::Query),
      BOTH_MODES(regular_query, syntax::RegularQuery),
      BOTH_MODES(single_query, syntax::SingleQuery),
      BOTH_MODES(multi_part_query, syntax::MultiPartQuery),
      BOTH_MODES(single_part_query, syntax::SinglePartQuery),
      BOTH_MODES(standalone_call_body, syntax::StandaloneCall),
      BOTH_MODES(reading_clause, syntax::ReadingClause),
      BOTH_MODES(updating_clause, syntax::UpdatingClause),
      BOTH_MODES(set_clause, std::vector<syntax::SetItem>),
      BOTH_MODES(with_clause, syntax::With),
      BOTH_MODES(return_part, syntax::ProjectionBody),
      BOTH_MODES(projection_body, syntax::ProjectionBody),
      BOTH_MODES(order_by, std::vector<syntax::SortItem>),
      BOTH_MODES(explicit_procedure_invocation, syntax::ExplicitProcedureInvocation),
      BOTH_MODES(yield_items, syntax::YieldItems),
      BOTH_MODES(pattern, syntax::Pattern),
      BOTH_MODES(pattern_element, syntax::PatternElement),
      BOTH_MODES(relationships_pattern, syntax::RelationshipsPattern),
      BOTH_MODES(node_labels, std::vector<syntax::Name>),
      BOTH_MODES(expression, syntax::Expression),
      BOTH_MODES(atom, syntax::Atom),
      BOTH_MODES(property_expression, syntax::PropertyExpression),
      BOTH_MODES(map_literal, syntax::MapLiteral),
      BOTH_MODES(parameter, syntax::Parameter),
  };
  return rules;
}

#undef BOTH_MODES

void expect_agreement(const RuleUnderTest& r, const TokenList& tokens, TokenRange slice, std::string_view text,
                      std::size_t& matched, std::size_t& runs) {
  const Outcome emitted = r.run(tokens, slice, ParseMode::Emit);
  const Outcome checked = r.run(tokens, slice, ParseMode::Check);
  EXPECT_EQ(emitted, checked) << r.name << " over tokens [" << slice.start << ", " << slice.end << ") of " << text
                              << "\n  emit:  " << emitted.stop << ' ' << describe(emitted.pending)
                              << "\n  check: " << checked.stop << ' ' << describe(checked.pending);
  EXPECT_TRUE(emitted.secondary.empty()) << r.name << " recorded a secondary error in " << text;
  matched += emitted.matched;
  ++runs;
}

// The query rule over prefixes of every corpus query: every second prefix,
// staggered from one query to the next.
TEST(EmitAndCheckModes, AgreeOnQueryPrefixes) {
  std::size_t matched = 0;
  std::size_t runs = 0;
  for (std::size_t q = 0; q < std::size(kQueryCorpus); ++q) {
    const TokenList tokens = tokens_of(kQueryCorpus[q]);
    for (std::size_t end = q % 2; end <= tokens.size(); end += 2) {
      expect_agreement(rules_under_test().front(), tokens, {0, end}, kQueryCorpus[q], matched, runs);
    }
  }
  EXPECT_GT(matched, 100u);
  EXPECT_GT(runs - matched, 500u);
}

// Every rule over suffixes of every corpus query: each rule at every fourth
// start, the rules staggered so that every start sees a quarter of them.
TEST(EmitAndCheckModes, AgreeOnEveryRuleAtStartsAcrossTheCorpus) {
  std::size_t matched = 0;
  std::size_t runs = 0;
  const std::vector<RuleUnderTest>& rules = rules_under_test();
  for (std::string_view text : kQueryCorpus) {
    const TokenList tokens = tokens_of(text);
    for (std::size_t i = 0; i < rules.size(); ++i) {
      for (std::size_t start = i % 4; start < tokens.size(); start += 4) {
        expect_agreement(rules[i], tokens, {start, tokens.size()}, text, matched, runs);
      }
    }
  }
  EXPECT_GT(matched, 1000u);
  EXPECT_GT(runs - matched, 1000u);
  EXPECT_GE(std::size(kQueryCorpus), 200u);
}

// Whole queries of the corpus: emit and check give the same verdict and the
// same error list through the whole-parse entry.
TEST(EmitAndCheckModes, AgreeOnWholeQueries) {
  std::size_t accepted = 0;
  for (std::string_view text : kQueryCorpus) {
    const TokenList tokens = tokens_of(text);
    const ParseOutcome<syntax::Query> emitted = parse_whole(tokens, query<ParseMode::Emit>);
    const ParseOutcome<Checked> checked = parse_whole(tokens, query<ParseMode::Check>);
    EXPECT_EQ(emitted.value.has_value(), checked.value.has_value()) << text;
    EXPECT_EQ(emitted.errors, checked.errors) << text;
    accepted += emitted.value.has_value();
  }
  EXPECT_GT(accepted, 60u);
  EXPECT_LT(accepted, std::size(kQueryCorpus) - 50);
}

}  // namespace
}  // namespace nuxo::ql::testing
