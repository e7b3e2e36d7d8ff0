/*
 * Parses DROP, SHOW, MIGRATE and VACUUM and hands CREATE on to create_command. The entry rule,
 * command, offers the input to five alternatives in turn; each reads its leading words, then its
 * operands, and yields nothing once a required part is missing. Optional tails go through maybe,
 * so a half-written tail is left unread and does not fail the command. Rules for the four
 * statements parsed here return a bare node, which spanned wraps with its token range. Emit mode
 * builds tree nodes; otherwise the same tokens are consumed and Checked is returned, so token
 * reading must stay outside the if constexpr blocks.
 */
#include "ql/parser/compliant/command_rules.h"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "ql/diagnostics/grammar_rule.h"
#include "ql/diagnostics/token_pseudo_kind.h"
#include "ql/lexer/keyword.h"
#include "ql/parser/combinators.h"
#include "ql/parser/compliant/create_command_rules.h"
#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/compliant/rule_steps.h"
#include "ql/parser/extension_words.h"
#include "ql/parser/name_chains.h"
#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser {
namespace {

using K = KeywordId;
using CommandNode = decltype(syntax::Command::node);

// The Command of what `rule` yields, spanning the tokens it took.
template <ParseMode M, class F>
Parsed<M, syntax::Command> spanned(Parser& p, F&& rule) {
  // The start is taken before the rule advances the parser and the end after it, giving a
  // half-open token range: DROP INDEX idx read from token 0 yields {0, 3}.
  const std::size_t start = p.pos();
  Parsed<M, CommandNode> node = rule(p);
  if (!node) return std::nullopt;
  if constexpr (M == ParseMode::Emit) {
    return syntax::Command{std::move(*node), {start, p.pos()}};
  } else {
    return Checked{};
  }
}

// --- DROP INDEX | CONSTRAINT name [IF EXISTS] -----------------------------

template <ParseMode M>
Parsed<M, syntax::Drop> drop_target(Parser& p, KeywordId word, syntax::DropTarget target) {
  if (!expect_kw(p, word)) return std::nullopt;
  // The name is required and is read before the IF test. As a name may be a reserved word, DROP
  // INDEX IF EXISTS takes IF as the name and leaves EXISTS unread.
  Parsed<M, syntax::SymbolicNameOrStringParameter> name =
      labelled(p, GrammarRule::SymbolicNameOrStringParameter, name_or_parameter<M>);
  if (!name) return std::nullopt;
  // IF without EXISTS is given back: the statement ends after the name.
  const bool if_exists =
      maybe(p, [](Parser& p) {
        return replacing(
            p, [](Parser& p) { return expect_kw_sequence(p, {K::If, K::Exists}); },
            replaced_by(TokenPseudoKind::Kind::IfExists));
      }).has_value();
  if constexpr (M == ParseMode::Emit) {
    return syntax::Drop{target, std::move(*name), if_exists};
  } else {
    return Checked{};
  }
}

template <ParseMode M>
Parsed<M, CommandNode> drop(Parser& p) {
  using Out = Parsed<M, syntax::Drop>;
  if (!expect_kw(p, K::Drop)) return std::nullopt;
  // Both alternatives share drop_target and differ in the word they demand; the DropTarget value
  // passed along is what tells an index from a constraint in the tree.
  Out target = choice(
      p,
      [](Parser& p) {
        return labelled(p, GrammarRule::DropIndex,
                        [](Parser& p) { return drop_target<M>(p, K::Index, syntax::DropTarget::Index); });
      },
      [](Parser& p) {
        return labelled(p, GrammarRule::DropConstraint,
                        [](Parser& p) { return drop_target<M>(p, K::Constraint, syntax::DropTarget::Constraint); });
      });
  if (!target) return std::nullopt;
  if constexpr (M == ParseMode::Emit) {
    return CommandNode{std::move(*target)};
  } else {
    return Checked{};
  }
}

// --- SHOW CURRENT GRAPH SHAPE [YIELD ... [RETURN body]] --------------------

// field [AS alias]; AS without a name is given back.
template <ParseMode M>
Parsed<M, syntax::YieldItem> show_yield_item(Parser& p) {
  // Only the field is required. In YIELD a AS b, c the first item becomes {a, b} and the second
  // {c, no alias}.
  const std::optional<NameRef> field = expect_symbolic_name(p);
  if (!field) return std::nullopt;
  const std::optional<NameRef> alias = maybe(p, [](Parser& p) -> std::optional<NameRef> {
    if (!expect_kw(p, K::As)) return std::nullopt;
    return expect_symbolic_name(p);
  });
  return emit<M>([&] {
    syntax::YieldItem item{to_syntax_name(*field), std::nullopt};
    if (alias) item.alias = to_syntax_name(*alias);
    return item;
  });
}

using ShowYieldItems = decltype(syntax::ShowYield::items);

// YIELD (* | item {, item}) [WHERE expression]
template <ParseMode M>
Parsed<M, syntax::ShowYield> show_yield(Parser& p) {
  using Items = Parsed<M, ShowYieldItems>;
  // YIELD followed by neither a star nor an item fails here. The maybe in show then gives the word
  // back, so SHOW itself still succeeds and YIELD stays unread for the caller.
  if (!expect_kw(p, K::Yield)) return std::nullopt;
  Items items = choice(
      p,
      [](Parser& p) -> Items {
        if (!expect_punct(p, PunctKind::Asterisk)) return std::nullopt;
        return emit<M>([] { return ShowYieldItems{syntax::YieldStar{}}; });
      },
      [](Parser& p) -> Items {
        auto list = compliant_detail::comma_list(p, Counts::at_least(1), show_yield_item<M>);
        if (!list) return std::nullopt;
        if constexpr (M == ParseMode::Emit) {
          return ShowYieldItems{std::move(*list)};
        } else {
          return Checked{};
        }
      });
  if (!items) return std::nullopt;
  // The result is not tested, because a missing WHERE is no error. The call stands outside the
  // mode switch since its tokens must be consumed in either mode.
  Parsed<M, Box<syntax::Expression>> where = compliant_detail::optional_where<M>(p);
  if constexpr (M == ParseMode::Emit) {
    return syntax::ShowYield{std::move(*items), std::move(where)};
  } else {
    return Checked{};
  }
}

template <ParseMode M>
Parsed<M, CommandNode> show(Parser& p) {
  if (!expect_kw_sequence(p, {K::Show, K::Current, K::Graph}) || !expect_extension_word(p, ExtensionWord::Shape)) {
    return std::nullopt;
  }
  Parsed<M, syntax::ShowYield> yield = maybe(p, show_yield<M>);
  // The RETURN tail is tried only after a YIELD part.
  Parsed<M, syntax::ProjectionBody> return_tail;
  if (yield) {
    return_tail = maybe(p, [](Parser& p) {
      return labelled(p, GrammarRule::Return, [](Parser& p) -> Parsed<M, syntax::ProjectionBody> {
        if (!expect_kw(p, K::Return)) return std::nullopt;
        return return_body<M>(p);
      });
    });
  }
  // Both tails are passed on as optionals, where empty means the part was absent. A filled RETURN
  // tail implies a filled YIELD part.
  if constexpr (M == ParseMode::Emit) {
    return CommandNode{syntax::Show{std::move(yield), std::move(return_tail)}};
  } else {
    return Checked{};
  }
}

// --- MIGRATE DATABASE, VACUUM DATABASE ------------------------------------

template <ParseMode M>
Parsed<M, CommandNode> database_command(Parser& p, ExtensionWord word, CommandNode node) {
  // The caller supplies the finished node, as these commands carry no operands; it is moved out
  // only when a tree is being built.
  if (!expect_extension_word(p, word) || !expect_kw(p, K::Database)) return std::nullopt;
  return emit<M>([&] { return std::move(node); });
}

}  // namespace

template <ParseMode M>
Parsed<M, syntax::Command> command(Parser& p) {
  // The CREATE alternative is not wrapped in spanned because create_command already returns a
  // whole Command with its range. The others return nodes and get theirs here, outside the label
  // where there is one.
  return choice(
      p, [](Parser& p) { return labelled(p, GrammarRule::CreateCommand, create_command<M>); },
      [](Parser& p) { return spanned<M>(p, [](Parser& p) { return labelled(p, GrammarRule::DropCommand, drop<M>); }); },
      [](Parser& p) { return spanned<M>(p, [](Parser& p) { return labelled(p, GrammarRule::ShowCommand, show<M>); }); },
      [](Parser& p) {
        return spanned<M>(p, [](Parser& p) {
          return database_command<M>(p, ExtensionWord::Migrate, syntax::Migrate{});
        });
      },
      [](Parser& p) {
        return spanned<M>(p, [](Parser& p) {
          return database_command<M>(p, ExtensionWord::Vacuum, syntax::Vacuum{});
        });
      });
}

// The template body lives in this source file alone, so callers elsewhere link against the
// instances made here.
NUXO_COMPLIANT_RULE_INSTANCES(command, syntax::Command);

}  // namespace nuxo::ql::parser
