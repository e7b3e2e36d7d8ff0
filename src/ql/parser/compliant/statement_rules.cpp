#include "ql/parser/compliant/statement_rules.h"

#include <optional>
#include <string>
#include <utility>

#include "ql/diagnostics/grammar_rule.h"
#include "ql/diagnostics/token_pseudo_kind.h"
#include "ql/parser/combinators.h"
#include "ql/parser/compliant/command_rules.h"
#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/compliant/rule_steps.h"
#include "ql/parser/extension_words.h"
#include "ql/parser/groups.h"
#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser {
namespace {

using StatementNode = decltype(syntax::Statement::node);
using syntax::PragmaArg;

// The node of what `rule` yields: a Statement alternative, or a node that
// converts to one.
template <ParseMode M, class F>
Parsed<M, StatementNode> statement_node(Parser& p, F&& rule) {
  auto node = rule(p);
  if (!node) return std::nullopt;
  if constexpr (M == ParseMode::Emit) {
    return StatementNode{std::move(*node)};
  } else {
    return Checked{};
  }
}

// EXPLAIN [ANALYZE] query. Only a query may follow.
template <ParseMode M>
Parsed<M, syntax::Explain> explain(Parser& p) {
  if (!expect_extension_word(p, ExtensionWord::Explain)) return std::nullopt;
  // ANALYZE is decided once: when it was taken and no query follows, the rule fails as a whole and
  // is not retried with the flag off.
  const bool analyze = maybe(p, [](Parser& p) { return expect_extension_word(p, ExtensionWord::Analyze); })
                           .has_value();
  Parsed<M, syntax::Query> query_value = labelled(p, GrammarRule::Query, query<M>);
  if (!query_value) return std::nullopt;
  if constexpr (M == ParseMode::Emit) {
    return syntax::Explain{std::move(*query_value), analyze};
  } else {
    return Checked{};
  }
}

// One identifier, integer literal or string literal token.
template <ParseMode M>
Parsed<M, PragmaArg> pragma_value(Parser& p) {
  // Taken before the token is consumed, because the range built below is exactly this one token,
  // {at, at + 1}.
  const std::size_t at = p.pos();
  const std::optional<IdentStringOrInteger> value = expect_ident_string_or_int(p);
  if (!value) return std::nullopt;
  return emit<M>([&] {
    // The empty Identifier only fills the variant until the switch sets the real alternative.
    // Texts are copied into strings, so the argument owns them.
    PragmaArg out{PragmaArg::Identifier{}, {at, at + 1}};
    switch (value->form) {
      case IdentStringOrInteger::Form::Identifier: out.value = PragmaArg::Identifier{std::string(value->text)}; break;
      case IdentStringOrInteger::Form::Integer: out.value = value->integer; break;
      case IdentStringOrInteger::Form::String: out.value = PragmaArg::String{std::string(value->text)}; break;
    }
    return out;
  });
}

template <ParseMode M>
Parsed<M, PragmaArg> required_pragma_value(Parser& p) {
  return replacing(p, pragma_value<M>, replaced_by(TokenPseudoKind::Kind::PragmaValue));
}

// "=" value | "(" value ")"
template <ParseMode M>
Parsed<M, PragmaArg> pragma_argument(Parser& p) {
  return choice(
      p,
      [](Parser& p) -> Parsed<M, PragmaArg> {
        if (!expect_punct(p, PunctKind::Equal)) return std::nullopt;
        return required_pragma_value<M>(p);
      },
      [](Parser& p) { return delimited_group(p, PunctKind::LParen, PunctKind::RParen, required_pragma_value<M>); });
}

// "a.b.c" from the namespace parts a, b and the name c.
std::string dotted_text(const syntax::FunctionName& name) {
  std::string out;
  for (const syntax::Name& part : name.namespace_parts) {
    out += part.text;
    out += '.';
  }
  out += name.name.text;
  return out;
}

// PRAGMA name [argument]; an argument that does not parse is given back.
template <ParseMode M>
Parsed<M, syntax::Pragma> pragma(Parser& p) {
  if (!expect_extension_word(p, ExtensionWord::Pragma)) return std::nullopt;
  Parsed<M, syntax::FunctionName> name = function_name<M>(p);
  if (!name) return std::nullopt;
  Parsed<M, PragmaArg> argument =
      maybe(p, [](Parser& p) { return labelled(p, GrammarRule::PragmaArg, pragma_argument<M>); });
  if constexpr (M == ParseMode::Emit) {
    return syntax::Pragma{dotted_text(*name), std::move(argument)};
  } else {
    return Checked{};
  }
}

std::optional<TokenRef> semicolon(Parser& p) { return expect_punct(p, PunctKind::SemiColon); }

}  // namespace

template <ParseMode M>
Parsed<M, syntax::Statement> statement(Parser& p) {
  // The range runs from here to the cursor after the node, so a ";" that follows lies outside the
  // statement.
  const std::size_t start = p.pos();
  Parsed<M, StatementNode> node = choice(
      p,
      [](Parser& p) {
        return statement_node<M>(p, [](Parser& p) { return labelled(p, GrammarRule::Command, command<M>); });
      },
      [](Parser& p) {
        return statement_node<M>(p, [](Parser& p) { return labelled(p, GrammarRule::Query, query<M>); });
      },
      [](Parser& p) {
        return statement_node<M>(p, [](Parser& p) { return labelled(p, GrammarRule::Explain, explain<M>); });
      },
      [](Parser& p) {
        return statement_node<M>(p, [](Parser& p) { return labelled(p, GrammarRule::Pragma, pragma<M>); });
      },
      [](Parser& p) -> Parsed<M, StatementNode> {
        if (!expect_extension_word(p, ExtensionWord::Analyze)) return std::nullopt;
        return emit<M>([] { return StatementNode{syntax::Analyze{}}; });
      });
  if (!node) return std::nullopt;
  if constexpr (M == ParseMode::Emit) {
    return syntax::Statement{std::move(*node), {start, p.pos()}};
  } else {
    return Checked{};
  }
}

template <ParseMode M>
Parsed<M, syntax::Script> script(Parser& p) {
  // For "A;" the list takes A, tries ";" with a statement after it, and stops before that ";",
  // which the next line then takes. For "A;;" the second ";" remains and the end test fails.
  auto statements = separated(p, Counts{}.labelled(GrammarRule::Statement), statement<M>, semicolon);
  (void)maybe(p, semicolon);
  if (!p.end_of_input()) return std::nullopt;
  return statements;
}

// The templates are defined in this file, so other files can link only to the instances listed
// here.
NUXO_COMPLIANT_RULE_INSTANCES(statement, syntax::Statement);
NUXO_COMPLIANT_RULE_INSTANCES(script, syntax::Script);

}  // namespace nuxo::ql::parser
