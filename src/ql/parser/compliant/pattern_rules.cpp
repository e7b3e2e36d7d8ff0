// Graph patterns: pattern parts with an optional path variable, pattern
// elements (parenthesised or a chain), node patterns, the four arrow forms
// with their bracketed detail, variable-length ranges and properties. The
// optional parts of a node pattern and of a relationship detail never fail
// their rule: a part that does not match leaves its labelled error as the
// pending alternative and counts as absent, and the group's closing check
// then decides.

#include <optional>
#include <utility>
#include <vector>

#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/compliant/rule_steps.h"
#include "ql/parser/groups.h"

namespace nuxo::ql::parser {
namespace {

using namespace compliant_detail;
using syntax::RelationshipDirection;

// The variable of a node pattern or relationship detail, absent when no name
// stands there.
std::optional<syntax::Name> optional_variable(Parser& p) {
  // The name converts to a tree name in both parse modes, since this helper has no mode parameter.
  // Check mode simply drops the result in its callers.
  std::optional<NameRef> name = maybe(p, expect_symbolic_name);
  if (!name) return std::nullopt;
  return to_syntax_name(*name);
}

// The optional part `rule` of a node pattern or relationship detail; the rule
// carries the label of its failure itself.
template <class Rule>
auto optional_part(Parser& p, Rule&& rule) {
  return maybe(p, rule);
}

// A dash of an arrow may be the ordinary minus or the separate arrow-line token, and the two heads
// below have the same pair of spellings. Heads and dashes are separate tokens, so "<-" is matched
// as a head followed by a line. Which spelling was used does not reach the tree.
std::optional<TokenRef> line(Parser& p) { return expect_punct_either(p, PunctKind::Minus, PunctKind::ArrowLine); }
std::optional<TokenRef> left_head(Parser& p) {
  return expect_punct_either(p, PunctKind::LessThan, PunctKind::ArrowHeadLeft);
}
std::optional<TokenRef> right_head(Parser& p) {
  return expect_punct_either(p, PunctKind::GreaterThan, PunctKind::ArrowHeadRight);
}

// The types of a relationship: one colon, then names parted by "|" or "|:". For example ":A|B|:C"
// yields the three names A, B and C. A colon with no name after it fails the rule.
template <ParseMode M>
Parsed<M, std::vector<syntax::Name>> relationship_types(Parser& p) {
  return labelled(p, GrammarRule::RelationshipTypes, [](Parser& p) -> Parsed<M, std::vector<syntax::Name>> {
    if (!expect_punct(p, PunctKind::Colon)) return std::nullopt;
    auto names = separated(p, Counts::at_least(1), symbolic_name<M>, expect_punct_bar_or_bar_colon);
    if (!names) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return tree_names(*names);
    }
  });
}

// The bracketed detail, with its parts in a fixed order: variable, types, range, properties, as in
// "[r:KNOWS*1..3 {since: 2020}]". Each part may be absent, so "[]" also matches and yields a
// detail with nothing set, which the tree keeps apart from an arrow without brackets.
template <ParseMode M>
Parsed<M, syntax::RelationshipDetail> relationship_detail(Parser& p) {
  return labelled(p, GrammarRule::RelationshipDetail, [](Parser& p) -> Parsed<M, syntax::RelationshipDetail> {
    const std::size_t start = p.pos();
    Parsed<M, syntax::RelationshipDetail> detail = delimited_group(
        p, PunctKind::LBracket, PunctKind::RBracket, [](Parser& p) -> Parsed<M, syntax::RelationshipDetail> {
          std::optional<syntax::Name> variable = optional_variable(p);
          // In "[r:]" the types fail for want of a name and count as absent. The colon is then
          // still unread when the group looks for its closing bracket, and that is what refuses
          // the input.
          Parsed<M, std::vector<syntax::Name>> types = optional_part(p, relationship_types<M>);
          Parsed<M, syntax::RangeLiteral> range = optional_part(p, range_literal<M>);
          Parsed<M, syntax::Properties> props = optional_part(p, properties<M>);
          if constexpr (M == ParseMode::Check) {
            return Checked{};
          } else {
            // Absent types become an empty list, while variable, range and properties stay
            // optional. The empty span at the end is a placeholder, filled in once the group has
            // closed.
            return syntax::RelationshipDetail{std::move(variable),
                                              types ? std::move(*types) : std::vector<syntax::Name>{},
                                              std::move(range),
                                              std::move(props),
                                              {}};
          }
        });
    if constexpr (M == ParseMode::Emit) {
      // The span is taken from before the opening bracket to after the closing one, so it can only
      // be set out here, after the whole group has matched.
      if (detail) detail->span = since(p, start);
    }
    return detail;
  });
}

// "-" [detail] "-".
template <ParseMode M>
Parsed<M, std::optional<syntax::RelationshipDetail>> relationship_body(Parser& p) {
  if (!line(p)) return std::nullopt;
  // The result has two layers: the outer one tells whether the body matched, the inner one whether
  // it had a detail. A missing detail is no failure, so "--" succeeds with the inner layer empty.
  Parsed<M, syntax::RelationshipDetail> detail = optional_part(p, relationship_detail<M>);
  if (!line(p)) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    // The optional detail becomes the inner value of a filled result, even when it is empty
    // itself. Returning std::nullopt here for a missing detail would turn "--" into a failed body.
    return detail;
  }
}

// One arrow form: [<] body [>], with the heads `left` and `right` required.
template <ParseMode M>
auto arrow_form(bool left, bool right, RelationshipDirection direction) {
  // The captures are copies because the returned rule outlives this call and its parameters.
  return [=](Parser& p) -> Parsed<M, syntax::RelationshipPattern> {
    const std::size_t start = p.pos();
    if (left && !left_head(p)) return std::nullopt;
    Parsed<M, std::optional<syntax::RelationshipDetail>> detail = relationship_body<M>(p);
    // A form without a right head does not look at what follows the body, so it also succeeds in
    // front of a ">" and leaves that token unread. The order of the forms in relationship_pattern
    // depends on this.
    if (!detail || (right && !right_head(p))) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return syntax::RelationshipPattern{direction, std::move(*detail), since(p, start)};
    }
  };
}

}  // namespace

// One or more pattern parts separated by commas. The span covers the whole list, from the first
// part to the last.
template <ParseMode M>
Parsed<M, syntax::Pattern> pattern(Parser& p) {
  return labelled(p, GrammarRule::Pattern, [](Parser& p) -> Parsed<M, syntax::Pattern> {
    const std::size_t start = p.pos();
    auto parts = comma_list(p, Counts::at_least(1), pattern_part<M>);
    if (!parts) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return syntax::Pattern{std::move(*parts), since(p, start)};
    }
  });
}

template <ParseMode M>
Parsed<M, syntax::PatternPart> pattern_part(Parser& p) {
  return labelled(p, GrammarRule::PatternPart, [](Parser& p) -> Parsed<M, syntax::PatternPart> {
    const std::size_t start = p.pos();
    // The name belongs to the part only together with "=", so both are tried as one step: "p =
    // (a)" binds p. If the "=" is missing, the name is given back and the element rule meets it
    // instead.
    const std::optional<NameRef> path = maybe(p, [](Parser& p) -> std::optional<NameRef> {
      std::optional<NameRef> name = expect_symbolic_name(p);
      if (!name || !expect_punct(p, PunctKind::Equal)) return std::nullopt;
      return name;
    });
    // The label is put on here and not inside pattern_element, which calls itself for nested
    // parentheses. However deep the nesting, the element is thus labelled once, around the
    // outermost one.
    Parsed<M, syntax::PatternElement> element = labelled(p, GrammarRule::PatternElement, pattern_element<M>);
    if (!element) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      std::optional<syntax::Name> path_variable;
      if (path) path_variable = to_syntax_name(*path);
      return syntax::PatternPart{std::move(path_variable), std::move(*element), since(p, start)};
    }
  });
}

// Both alternatives open with "(", so the parenthesised form is tried first and falls back to a
// node pattern. For "(a)" the group holds no inner element, as a is not "(", and the second
// alternative takes it. For "((a))" the first alternative returns the inner element unchanged: the
// outer parentheses leave no node in the tree, and the span covers only the three inner tokens.
template <ParseMode M>
Parsed<M, syntax::PatternElement> pattern_element(Parser& p) {
  return recurse(p, [](Parser& p) {
    return choice(
        p,
        [](Parser& p) {
          // A level only for parentheses around a pattern element, which
          // opens with "(": not for those of a node pattern tried here first.
          const TokenRange construct = group_span(p, p.pos());
          // The span of the whole group is worked out above, while the parser still stands on the
          // opening parenthesis, and is captured for the nesting check inside.
          return delimited_group(p, PunctKind::LParen, PunctKind::RParen, [construct](Parser& p) {
            EnteredLevels levels(p);
            // The peek moves nothing. It sees a in "(a)" and enters no level, but sees "(" in
            // "((a))" and enters one before recursing. When the level is refused, the empty result
            // fails the group without descending further.
            const std::optional<TokenRef> first = p.peek();
            if (first && first->is_punct(PunctKind::LParen) && !levels.enter_parentheses(construct)) {
              return Parsed<M, syntax::PatternElement>{};
            }
            return pattern_element<M>(p);
          });
        },
        [](Parser& p) -> Parsed<M, syntax::PatternElement> {
          const std::size_t start = p.pos();
          Parsed<M, syntax::NodePattern> node = node_pattern<M>(p);
          if (!node) return std::nullopt;
          // No minimum is asked for, so a lone "(a)" is an element with an empty chain.
          auto chain = repeat(p, Counts{}, pattern_element_chain<M>);
          if constexpr (M == ParseMode::Check) {
            return Checked{};
          } else {
            return syntax::PatternElement{std::move(*node), std::move(*chain), since(p, start)};
          }
        });
  });
}

// A node in parentheses: variable, labels, properties, in that order and each optional, so "()"
// matches too. The labels use the same node_labels rule as the label test of expressions.
template <ParseMode M>
Parsed<M, syntax::NodePattern> node_pattern(Parser& p) {
  return labelled(p, GrammarRule::NodePattern, [](Parser& p) -> Parsed<M, syntax::NodePattern> {
    const std::size_t start = p.pos();
    Parsed<M, syntax::NodePattern> node =
        delimited_group(p, PunctKind::LParen, PunctKind::RParen, [](Parser& p) -> Parsed<M, syntax::NodePattern> {
          std::optional<syntax::Name> variable = optional_variable(p);
          Parsed<M, std::vector<syntax::Name>> labels = optional_part(p, node_labels<M>);
          Parsed<M, syntax::Properties> props = optional_part(p, properties<M>);
          if constexpr (M == ParseMode::Check) {
            return Checked{};
          } else {
            // Missing labels become an empty list, and the span is set after the closing
            // parenthesis, as for a relationship detail.
            return syntax::NodePattern{
                std::move(variable), labels ? std::move(*labels) : std::vector<syntax::Name>{}, std::move(props), {}};
          }
        });
    if constexpr (M == ParseMode::Emit) {
      if (node) node->span = since(p, start);
    }
    return node;
  });
}

// One link of a chain, an arrow and the node it leads to. Both are required, so an arrow with no
// node after it fails the whole link and a chain cannot end in an arrow.
template <ParseMode M>
Parsed<M, syntax::PatternElementChain> pattern_element_chain(Parser& p) {
  return labelled(p, GrammarRule::PatternElementChain, [](Parser& p) -> Parsed<M, syntax::PatternElementChain> {
    Parsed<M, syntax::RelationshipPattern> relationship = relationship_pattern<M>(p);
    if (!relationship) return std::nullopt;
    Parsed<M, syntax::NodePattern> node = node_pattern<M>(p);
    if (!node) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return syntax::PatternElementChain{std::move(*relationship), std::move(*node)};
    }
  });
}

template <ParseMode M>
Parsed<M, syntax::RelationshipPattern> relationship_pattern(Parser& p) {
  return labelled(p, GrammarRule::RelationshipPattern, [](Parser& p) {
    // The order matters, because a form with fewer heads also matches the beginning of one with
    // more. On "<-[r]->" the Left form would stop before the ">", and on "-->" the Undirected form
    // would do the same, so each comes after the form that requires the right head. The price is a
    // second reading of the detail: "-[r]-" is read by the Right form, which fails at its head,
    // and again by the Undirected form.
    return choice(p, arrow_form<M>(true, true, RelationshipDirection::Both),
                  arrow_form<M>(true, false, RelationshipDirection::Left),
                  arrow_form<M>(false, true, RelationshipDirection::Right),
                  arrow_form<M>(false, false, RelationshipDirection::Undirected));
  });
}

// Unlike a pattern element, this needs at least one link, so a bare "(a)" is refused here, and it
// takes no parentheses around the whole.
template <ParseMode M>
Parsed<M, syntax::RelationshipsPattern> relationships_pattern(Parser& p) {
  return labelled(p, GrammarRule::RelationshipsPattern, [](Parser& p) -> Parsed<M, syntax::RelationshipsPattern> {
    Parsed<M, syntax::NodePattern> node = node_pattern<M>(p);
    if (!node) return std::nullopt;
    auto chain = repeat(p, Counts::at_least(1), pattern_element_chain<M>);
    if (!chain) return std::nullopt;
    if constexpr (M == ParseMode::Emit) {
      // The tree holds the first link apart from the others, so a pattern without a relationship
      // cannot be expressed: three links become one first and a list of two.
      auto split = split_first(p, std::move(*chain));
      if (!split) return std::nullopt;
      return syntax::RelationshipsPattern{std::move(*node), std::move(split->first), std::move(split->second)};
    } else {
      return Checked{};
    }
  });
}

// The upper bound has three states so that forms with the same lower bound stay distinct. "*2"
// gives lower 2 and NoDots, "*2.." gives lower 2 and OpenDots, "*2..5" gives lower 2 and upper 5.
// "*" alone has no lower bound and NoDots, and "*..5" has only the upper bound.
template <ParseMode M>
Parsed<M, syntax::RangeLiteral> range_literal(Parser& p) {
  return labelled(p, GrammarRule::RangeLiteral, [](Parser& p) -> Parsed<M, syntax::RangeLiteral> {
    const std::size_t start = p.pos();
    if (!expect_punct(p, PunctKind::Asterisk)) return std::nullopt;
    // A bound is a single integer token, hence its span of one position.
    auto bound = [](Parser& p) -> std::optional<syntax::RangeBound> {
      const std::size_t at = p.pos();
      const std::optional<std::uint64_t> value = p.next_picked(select_integer_literal);
      if (!value) return std::nullopt;
      return syntax::RangeBound{*value, {at, at + 1}};
    };
    std::optional<syntax::RangeBound> lower = maybe(p, bound);
    decltype(syntax::RangeLiteral::upper) upper = syntax::RangeLiteral::NoDots{};
    if (maybe(p, range_dots)) {
      if (std::optional<syntax::RangeBound> to = maybe(p, bound)) {
        upper = *to;
      } else {
        upper = syntax::RangeLiteral::OpenDots{};
      }
    }
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return syntax::RangeLiteral{lower, upper, since(p, start)};
    }
  });
}

// Either a map literal or a parameter. Both end up in the same Properties type, and the map is
// tried first.
template <ParseMode M>
Parsed<M, syntax::Properties> properties(Parser& p) {
  return labelled(p, GrammarRule::Properties, [](Parser& p) {
    return choice(
        p,
        [](Parser& p) -> Parsed<M, syntax::Properties> {
          Parsed<M, syntax::MapLiteral> map = map_literal<M>(p);
          if (!map) return std::nullopt;
          if constexpr (M == ParseMode::Check) {
            return Checked{};
          } else {
            return syntax::Properties{std::move(*map)};
          }
        },
        [](Parser& p) -> Parsed<M, syntax::Properties> {
          Parsed<M, syntax::Parameter> parameter_value = parameter<M>(p);
          if (!parameter_value) return std::nullopt;
          if constexpr (M == ParseMode::Check) {
            return Checked{};
          } else {
            return syntax::Properties{std::move(*parameter_value)};
          }
        });
  });
}

// The rules are templates defined in this source file, so other source files can link to them only
// through explicit instances. A rule added here for use elsewhere needs its own line, with the
// result type it is declared with.
NUXO_COMPLIANT_RULE_INSTANCES(pattern, syntax::Pattern);
NUXO_COMPLIANT_RULE_INSTANCES(pattern_part, syntax::PatternPart);
NUXO_COMPLIANT_RULE_INSTANCES(pattern_element, syntax::PatternElement);
NUXO_COMPLIANT_RULE_INSTANCES(node_pattern, syntax::NodePattern);
NUXO_COMPLIANT_RULE_INSTANCES(pattern_element_chain, syntax::PatternElementChain);
NUXO_COMPLIANT_RULE_INSTANCES(relationship_pattern, syntax::RelationshipPattern);
NUXO_COMPLIANT_RULE_INSTANCES(relationships_pattern, syntax::RelationshipsPattern);
NUXO_COMPLIANT_RULE_INSTANCES(range_literal, syntax::RangeLiteral);
NUXO_COMPLIANT_RULE_INSTANCES(properties, syntax::Properties);

}  // namespace nuxo::ql::parser
