// Display texts of the names that diagnostics show: labels, elements, grammar
// rules, token patterns and internal failure codes.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "ql/diagnostics/front_end_error.h"
#include "ql/diagnostics/grammar_rule.h"
#include "ql/diagnostics/syntax_context.h"
#include "ql/diagnostics/syntax_label.h"
#include "ql/diagnostics/token_pseudo_kind.h"

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

// Punctuation, keywords and named labels all convert to SyntaxLabel implicitly, which lets one
// table hold them together. Punctuation shows its symbol, a keyword its upper-case spelling and a
// named label a phrase.
TEST(SyntaxLabel, DisplayTexts) {
  struct Case {
    SyntaxLabel label;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {PunctKind::LCurly, "{"},
      {PunctKind::RCurly, "}"},
      {PunctKind::Asterisk, "*"},
      {PunctKind::ArrowHeadLeft, "<"},
      {PunctKind::ArrowLine, "-"},
      {KeywordId::As, "AS"},
      {KeywordId::Order, "ORDER"},
      {KeywordId::Distinct, "DISTINCT"},
      {NamedLabel::QueryClause, "Query Clause"},
      {NamedLabel::AllAnyNoneSingle, "ALL | ANY | NONE | SINGLE"},
      {NamedLabel::ProjectionItemOrStar, "Projection Item or *"},
      {NamedLabel::VariableOrProperty, "Variable or Property (e.g. 'foo' or 'foo.bar')"},
      {NamedLabel::ReturnClause, "RETURN Clause"},
      {NamedLabel::YieldStar, "YIELD *"},
      {NamedLabel::NotImplementedYet, "Not Implemented Yet"},
      {SyntaxLabel::none(), ""},
  };
  for (const auto& c : cases) {
    // The raw value identifies the failing row, because several labels can share a text, such as
    // the arrow head and the less-than sign.
    EXPECT_EQ(syntax_label_text(c.label), c.text) << c.label.raw();
  }
}

// A raw value has two halves. The low 32 bits choose the label: 36 to 91 are the named labels, 92
// stands for punctuation and 93 for a keyword. For the last two, the upper 32 bits say which one,
// so 92 with 31 above it is "{", the entry at position 31 of PunctKind.
TEST(SyntaxLabel, RawValuesMatchTheGrammarsNumbering) {
  // Numbers the grammar's records use for these labels.
  struct Case {
    // Must be 64 bits wide to hold the upper half. The ull suffix in the rows matters for the same
    // reason, since shifting a 32-bit integer by 32 is undefined.
    std::uint64_t raw;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {11, "*"},          {36, "Query Clause"},        {39, "ORDER BY"},
      {40, "ORDER BY Clause"}, {47, "UNION ALL"},      {55, "Variable Name"},
      {64, "Projection Item or *"}, {70, "Query"},     {89, "SKIP Clause"},
      {90, "LIMIT Clause"}, {91, "Not Implemented Yet"},
      {92 | (31ull << 32), "{"}, {93 | (13ull << 32), "AS"},
  };
  for (const auto& c : cases) {
    // Yields an optional, because not every number names a label. The assertion has to come before
    // the dereferences below.
    auto label = SyntaxLabel::from_raw(c.raw);
    ASSERT_TRUE(label.has_value()) << c.raw;
    EXPECT_EQ(syntax_label_text(*label), c.text) << c.raw;
    // The round trip must give back the same number, upper half included, or labels read from
    // records would change when written again.
    EXPECT_EQ(label->raw(), c.raw);
  }
  // The same numbers must come out when a label is built from its enumerator instead of being
  // read: OrderBy is the fourth named label, so 36 + 3 = 39.
  EXPECT_EQ(SyntaxLabel(KeywordId::As).raw(), 93 | (13ull << 32));
  EXPECT_EQ(SyntaxLabel(NamedLabel::OrderBy).raw(), 39u);
}

TEST(SyntaxLabel, RejectsRawValuesThatNameNothing) {
  // Each value breaks a different rule: 94 lies past the last selector, punctuation 36 is one past
  // the last kind at 35, 261 is no keyword number, and 5 takes nothing in its upper half, so a set
  // bit there is refused.
  const std::uint64_t invalid[] = {94, 92 | (36ull << 32), 93 | (261ull << 32), 5 | (1ull << 32)};
  for (std::uint64_t raw : invalid) {
    EXPECT_FALSE(SyntaxLabel::from_raw(raw).has_value()) << raw;
  }
  // The raw value of the absent label must be readable too, since records carry it where they have
  // nothing to name.
  EXPECT_TRUE(SyntaxLabel::from_raw(SyntaxLabel::none().raw())->is_none());
  // LessThanGreaterThan has the value 0, so an absent label stored as plain zero could be mistaken
  // for it.
  EXPECT_NE(SyntaxLabel::none(), SyntaxLabel(PunctKind::LessThanGreaterThan));
}

// Spot checks at fixed positions. A context inserted in the middle shifts those behind it, which
// the two numbers, 11 and 38, reveal even if the names were shifted along with them.
TEST(SyntaxContext, NamesInDeclarationOrder) {
  EXPECT_EQ(kSyntaxContextCount, 42);
  EXPECT_EQ(syntax_context_name(SyntaxContext::StatementSeparation), "StatementSeparation");
  EXPECT_EQ(syntax_context_name(SyntaxContext::NuxoExtPragma), "NuxoExtPragma");
  EXPECT_EQ(syntax_context_name(SyntaxContext::NuxoExtExplain), "NuxoExtExplain");
  EXPECT_EQ(syntax_context_name(SyntaxContext::NuxoExtAnalyze), "NuxoExtAnalyze");
  EXPECT_EQ(static_cast<int>(SyntaxContext::SingleQuery), 11);
  EXPECT_EQ(static_cast<int>(SyntaxContext::Expression), 38);
  EXPECT_EQ(syntax_context_name(SyntaxContext::PrefixOperation), "PrefixOperation");
}

TEST(GrammarRule, NamesInDeclarationOrder) {
  // Values start at 0, so 91 rules end at 90, which is Statement. A rule added after it has to
  // change both numbers here.
  EXPECT_EQ(kGrammarRuleCount, 91);
  EXPECT_EQ(grammar_rule_name(GrammarRule::Query), "Query");
  EXPECT_EQ(grammar_rule_name(GrammarRule::CreateConstraintBodyC25Style),
            "CreateConstraintBodyC25Style");
  EXPECT_EQ(static_cast<int>(GrammarRule::Statement), 90);
  EXPECT_EQ(grammar_rule_name(GrammarRule::Statement), "Statement");
}

TEST(TokenPseudoKind, DisplayForms) {
  using K = TokenPseudoKind::Kind;
  struct Case {
    TokenPseudoKind kind;
    std::string_view text;
  };
  // Arrow punctuation can carry the character that was actually read. A visible one is printed as
  // it is, while the soft hyphen U+00AD would not be seen and is written as an escape with its
  // hexadecimal code. Without a character only the kind's name appears.
  const std::vector<Case> cases = {
      {TokenPseudoKind::of_punct(PunctKind::Comma), "Punct(Comma)"},
      {TokenPseudoKind::of_punct(PunctKind::ArrowHeadLeft, U'\u27e8'), "Punct(ArrowHeadLeft('\u27e8'))"},
      {TokenPseudoKind::of_punct(PunctKind::ArrowLine, U'\u00ad'), "Punct(ArrowLine('\\u{ad}'))"},
      {TokenPseudoKind::group_end(PunctKind::RParen, 3), "GroupEndDelimiter(RParen, 3)"},
      {TokenPseudoKind::ident_as_keyword("EXPLAIN"), "IdentAsKeyword(\"EXPLAIN\")"},
      {TokenPseudoKind::plain(K::SymbolicNameString), "SymbolicNameString"},
      {TokenPseudoKind::plain(K::Quantifier), "Quantifier"},
      {TokenPseudoKind::plain(K::PragmaValue), "PragmaValue"},
  };
  for (const auto& c : cases) EXPECT_EQ(token_pseudo_kind_display(c.kind), c.text);
}

TEST(FrontEndError, CodesAndDisplayForms) {
  struct Case {
    FrontEndError error;
    int code;
    std::string_view text;
  };
  // The diagnostic parser's own errors share the code range with the rest: Unreachable, shown
  // inside DiagnosticParser(...), has code 9, and the plain codes go on at 10.
  const std::vector<Case> cases = {
      {diagnostic_parser_error(PseudoParserError::CallClauseShouldHaveBeenCoveredByStandaloneCall), 0,
       "DiagnosticParser(CallClauseShouldHaveBeenCoveredByStandaloneCall)"},
      {diagnostic_parser_error(PseudoParserError::Unreachable), 9, "DiagnosticParser(Unreachable)"},
      {FrontEndError::RealRegularDecimalParseError, 10, "RealRegularDecimalParseError"},
      {FrontEndError::LexingFailure, 13, "LexingFailure"},
      {FrontEndError::PunctGroupDelimiterInfoMissing, 23, "PunctGroupDelimiterInfoMissing"},
      {FrontEndError::ParserExpectedAtLeastOneItemInCollectedRepetition, 27,
       "ParserExpectedAtLeastOneItemInCollectedRepetition"},
      {FrontEndError::TestingErrorOccuredDuringNormalOperation, 32,
       "TestingErrorOccuredDuringNormalOperation"},
      {FrontEndError::NegativeParserFailed, 33, "NegativeParserFailed"},
      {FrontEndError::EncounteredInvalidGroupDuringParsing, 36, "EncounteredInvalidGroupDuringParsing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.error), c.code);
    EXPECT_EQ(front_end_error_display(c.error), c.text);
    // Reads the code back, so each number has to lead to the same error that produced it.
    EXPECT_EQ(front_end_error_from_code(static_cast<std::uint8_t>(c.code)), c.error);
  }
  // The highest code in the table is 36, so 37 is the first number that must be refused.
  EXPECT_FALSE(front_end_error_from_code(37).has_value());
  // Only errors that wrap a pseudo-parser error can be unwrapped; code 13 is a plain one.
  EXPECT_EQ(as_pseudo_parser_error(FrontEndError::LexingFailure), std::nullopt);
}

// The same bracketed form follows "parser is unsound: " in the front end's error text, so a change
// here alters that message as well.
TEST(FrontEndError, ListDisplay) {
  const std::vector<FrontEndError> one = {FrontEndError::LexingFailure};
  EXPECT_EQ(front_end_error_list_display(one), "[LexingFailure]");
  const std::vector<FrontEndError> two = {FrontEndError::SpanHadNonPositiveLength,
                                          diagnostic_parser_error(PseudoParserError::IndexOutOfBounds)};
  EXPECT_EQ(front_end_error_list_display(two),
            "[SpanHadNonPositiveLength, DiagnosticParser(IndexOutOfBounds)]");
}

// The complete lists, in value order, as the error reports print them.
TEST(GrammarRule, EveryNameInValueOrder) {
  // The position in the array is the expected value of the rule, so entries must not be sorted or
  // regrouped. A new rule goes in at the place it has in the enumeration.
  constexpr std::string_view kNames[] = {
      "Query", "RegularQuery", "SingleQuery", "MultiPartQuery", "Union",
      "StandaloneCall", "Pattern", "PatternPart", "PatternElement", "Create",
      "Merge", "Delete", "Set", "Remove", "RemoveItem",
      "Match", "Unwind", "InQueryCall", "Return", "SinglePartQuery",
      "ExistentialSubquery", "With", "Where", "UpdatingClause", "PropertyExpression",
      "ReadingClause", "ExplicitProcedureInvocation", "ImplicitProcedureInvocation", "YieldItems", "YieldItem",
      "ProjectionBody", "Limit", "Skip", "SortItem", "Order",
      "ProjectionItems", "ProjectionItem", "AcyclicLiteral", "ListLiteral", "MapLiteral",
      "CaseAlternative", "CaseExpression", "FunctionInvocation", "Quantifier", "IdInColl",
      "FilterExpression", "ListComprehension", "PatternComprehension", "RelationshipsPattern", "PatternElementChain",
      "RelationshipPattern", "RelationshipDetail", "RelationshipTypes", "RangeLiteral", "NodePattern",
      "Properties", "CountStar", "Atom", "FunctionName", "Variable",
      "PropertyLookup", "NodeLabel", "NodeLabels", "SymbolicNameOrStringParameter", "CommandNodePattern",
      "CommandRelPattern", "CommandNodeOrRelationshipPattern", "PropertyList", "TypeAtomAny", "TypeAtom",
      "TypePart", "Type", "TypeListSuffix", "TypeNullability", "CreateConstraintBody",
      "CreateConstraintBodyC25Style", "CreateConstraintBodyNuxoStyle", "DropConstraint", "DropIndex", "CreateConstraint",
      "CreateIndex", "CreateVectorIndexOptions", "CreateIndexOrConstraintPreamble", "DropCommand", "CreateCommand",
      "ShowCommand", "Command", "Pragma", "PragmaArg", "Explain",
      "Statement",
  };
  // Stops the build when a rule is added without its name here, and keeps the loop below from
  // casting a number that is no rule.
  static_assert(std::size(kNames) == kGrammarRuleCount);
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    EXPECT_EQ(grammar_rule_name(static_cast<GrammarRule>(i)), kNames[i]) << i;
  }
  // With five names in a row, fifteen full rows end at 74, so 76 is the second name of the
  // sixteenth row.
  EXPECT_EQ(grammar_rule_name(static_cast<GrammarRule>(76)), "CreateConstraintBodyNuxoStyle");
}

TEST(SyntaxContext, EveryNameInValueOrder) {
  // Four names in a row, in enumeration order: SingleQuery closes the third row at 11 and
  // PrefixOperation is the last at 41.
  constexpr std::string_view kNames[] = {
      "StatementSeparation", "Statement", "NuxoExtPragma", "NuxoExtExplain",
      "NuxoExtAnalyze", "CommandCreateIndex", "CommandCreateConstraint", "CommandDropIndex",
      "CommandDropConstraint", "StandaloneCall", "RegularQuery", "SingleQuery",
      "MatchClause", "UnwindClause", "CallClause", "CreateClause",
      "SetClause", "MergeClause", "DeleteClause", "RemoveClause",
      "WithClause", "ReturnClause", "Projection", "GraphMatchPattern",
      "ExplicitProcedureInvocation", "Atom", "ListLiteral", "MapLiteral",
      "FunctionInvocation", "CaseExpression", "WherePredicate", "PatternComprehension",
      "ListComprehension", "NodePattern", "RelationshipPattern", "QuantifiedFilterExpression",
      "GraphPattern", "CountStar", "Expression", "PropertyExpression",
      "InfixOperation", "PrefixOperation",
  };
  // Ties the list to the enumeration at compile time, so a missing or extra name is not left to a
  // confusing mismatch in the loop.
  static_assert(std::size(kNames) == kSyntaxContextCount);
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    // The index is printed on failure. When one entry is missing and another is added elsewhere,
    // the first index reported marks where the order went wrong.
    EXPECT_EQ(syntax_context_name(static_cast<SyntaxContext>(i)), kNames[i]) << i;
  }
}

// Reads the labels through their raw values rather than their enumerators, so numbering and texts
// are checked at once: entry 0 is raw 36, and entry 55, the last, is raw 91.
TEST(SyntaxLabel, EveryNamedLabelInValueOrder) {
  constexpr std::string_view kTexts[] = {
      "Query Clause",
      "ALL | ANY | NONE | SINGLE",
      "FOR",
      "ORDER BY",
      "ORDER BY Clause",
      "Relationship Pattern",
      "MATCH or CREATE",
      "Infix Operator",
      "STARTS WITH",
      "ENDS WITH",
      "IS NOT",
      "UNION ALL",
      "Integer",
      "Function Argument",
      "Function Arguments",
      "Function Name",
      "Expression",
      "Key",
      "Value",
      "Variable Name",
      "Predicate Expression",
      "GraphPattern",
      "GraphMatchPattern",
      "Variable Name or Node Labels or Properties",
      "Node Labels or Properties",
      "Label",
      "Projection",
      "Projection Item",
      "Projection Item or *",
      "Node Pattern",
      "Identifier",
      "ProcedureInvocation",
      "Variable or Property (e.g. 'foo' or 'foo.bar')",
      "NULL or NOT NULL",
      "Query",
      "Range",
      "Properties",
      "Labels",
      "Standalone Call",
      "MATCH Clause",
      "UNWIND Clause",
      "CALL Clause",
      "CREATE Clause",
      "MERGE Clause",
      "WHERE Clause",
      "SET Clause",
      "DELETE Clause",
      "REMOVE Clause",
      "WITH Clause",
      "RETURN Clause",
      "WHERE Predicate",
      "YIELD *",
      "YIELD Items",
      "SKIP Clause",
      "LIMIT Clause",
      "Not Implemented Yet",
  };
  static_assert(std::size(kTexts) == kNamedLabelCount);
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    const auto label = SyntaxLabel::from_raw(SyntaxLabel::kNamedBase + i);
    // Ends the test at the first number that is refused, because the next line dereferences the
    // label.
    ASSERT_TRUE(label.has_value()) << i;
    EXPECT_EQ(syntax_label_text(*label), kTexts[i]) << SyntaxLabel::kNamedBase + i;
  }
  EXPECT_EQ(syntax_label_text(*SyntaxLabel::from_raw(91)), "Not Implemented Yet");
  // Keyword number 143 in the upper half, under the keyword selector 93.
  EXPECT_EQ(syntax_label_text(*SyntaxLabel::from_raw(93 | (143ull << 32))), "NOT");
  // Punctuation labels are compared with punct_symbol instead of a second list of texts. The
  // symbols themselves are pinned in the PunctKind test below, so a wrong symbol shows up there
  // and not here.
  for (int k = 0; k < kPunctKindCount; ++k) {
    const auto kind = static_cast<PunctKind>(k);
    EXPECT_EQ(syntax_label_text(SyntaxLabel(kind)), punct_symbol(kind)) << k;
  }
}

// Names are checked next to symbols because a symbol does not identify its kind: "<" belongs to
// LessThan and ArrowHeadLeft, ">" to GreaterThan and ArrowHeadRight, "-" to Minus and ArrowLine.
TEST(PunctKind, DebugNamesAndSymbolsInValueOrder) {
  struct Row {
    std::string_view name;
    std::string_view symbol;
  };
  // Row order is the numeric value, which raw labels carry in their upper half: LCurly is row 31.
  // Moving a row would therefore contradict the numbers in the SyntaxLabel tests as well.
  constexpr Row kRows[] = {
      {"LessThanGreaterThan", "<>"}, {"LessThanEqual", "<="}, {"LessThan", "<"}, {"GreaterThanEqual", ">="},
      {"GreaterThan", ">"},          {"EqualTilde", "=~"},    {"Tilde", "~"},     {"Equal", "="},
      {"PlusEqual", "+="},           {"Plus", "+"},           {"Minus", "-"},     {"Asterisk", "*"},
      {"Slash", "/"},                {"Caret", "^"},          {"Percent", "%"},   {"Exclamation", "!"},
      {"Ampersand", "&"},            {"Question", "?"},       {"Bar", "|"},       {"BarBar", "||"},
      {"BarColon", "|:"},            {"Dot", "."},            {"Comma", ","},     {"Colon", ":"},
      {"ColonColon", "::"},          {"SemiColon", ";"},      {"Dollar", "$"},    {"LParen", "("},
      {"RParen", ")"},               {"LBracket", "["},       {"RBracket", "]"},  {"LCurly", "{"},
      {"RCurly", "}"},               {"ArrowHeadLeft", "<"},  {"ArrowHeadRight", ">"}, {"ArrowLine", "-"},
  };
  // A new kind needs its row here before the test compiles, and it also moves the first refused
  // punctuation number, 36, in the test of invalid raw values.
  static_assert(std::size(kRows) == kPunctKindCount);
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    EXPECT_EQ(punct_name(static_cast<PunctKind>(i)), kRows[i].name) << i;
    EXPECT_EQ(punct_symbol(static_cast<PunctKind>(i)), kRows[i].symbol) << i;
  }
}

}  // namespace
}  // namespace nuxo::ql
