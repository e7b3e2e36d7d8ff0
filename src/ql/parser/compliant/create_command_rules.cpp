/*
 * Parses CREATE [OR REPLACE] for vector, full-text and plain indexes and for constraints. After
 * the leading words, create_command picks one of four bodies, and each reads a preamble, a pattern
 * and then its properties or requirement, passing the OR REPLACE flag into the node it builds.
 * Alternatives are ordered, and where one form is a prefix of another the longer must come first.
 * Small helpers build a node from parsed parts in Emit mode and return Checked otherwise, which
 * keeps token reading identical in both modes. Parts are moved out of their Parsed holders, so a
 * holder must be filled and is not read again afterwards.
 */
#include "ql/parser/compliant/create_command_rules.h"

#include <optional>
#include <utility>
#include <vector>

#include "ql/diagnostics/grammar_rule.h"
#include "ql/diagnostics/token_pseudo_kind.h"
#include "ql/lexer/keyword.h"
#include "ql/parser/combinators.h"
#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/compliant/rule_steps.h"
#include "ql/parser/compliant/type_name_rules.h"
#include "ql/parser/groups.h"
#include "ql/parser/name_chains.h"
#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser {
namespace {

using K = KeywordId;
using PseudoKind = TokenPseudoKind::Kind;
using CommandNode = decltype(syntax::Command::node);
using syntax::CreateIndexOrConstraintPreamble;
using syntax::Name;
using syntax::PropertyRef;
using syntax::SymbolicNameOrStringParameter;

using compliant_detail::comma;
using compliant_detail::tree_name;

// Gives the bar the shape of a rule taking just the parser, which is what separated needs for its
// separator argument.
std::optional<TokenRef> bar(Parser& p) { return expect_punct(p, PunctKind::Bar); }

// --- Preamble: [name] [IF NOT EXISTS] FOR ---------------------------------

std::optional<Checked> if_not_exists(Parser& p) {
  // The three words count as one unit: IF NOT without EXISTS makes the whole step fail, and with
  // it the preamble form that asked for it.
  return replacing(
      p, [](Parser& p) { return expect_kw_sequence(p, {K::If, K::Not, K::Exists}); },
      replaced_by(PseudoKind::IfNotExists));
}

template <ParseMode M>
Parsed<M, SymbolicNameOrStringParameter> labelled_name(Parser& p) {
  // name_or_parameter is defined below, outside the unnamed namespace, because the DROP rules use
  // it as well.
  return labelled(p, GrammarRule::SymbolicNameOrStringParameter, name_or_parameter<M>);
}

// A null name pointer means the statement gave no name, and out.name then keeps its default. The
// bool parameter hides the function of the same name inside this body.
template <ParseMode M>
Parsed<M, CreateIndexOrConstraintPreamble> preamble_of(Parsed<M, SymbolicNameOrStringParameter>* name,
                                                       bool if_not_exists) {
  if constexpr (M == ParseMode::Emit) {
    CreateIndexOrConstraintPreamble out;
    // The first star follows the pointer and the second opens the Parsed value, which must
    // therefore be filled. The caller's copy is left moved-from and is not used again.
    if (name != nullptr) out.name = std::move(**name);
    out.if_not_exists = if_not_exists;
    return out;
  } else {
    return Checked{};
  }
}

// The four combinations of an optional name and an optional IF NOT EXISTS,
// the longest first. A name may be a reserved word, so FOR and IF are first
// tried as names; those forms then fail and the shorter ones take the word.
template <ParseMode M>
Parsed<M, CreateIndexOrConstraintPreamble> preamble(Parser& p) {
  using Out = Parsed<M, CreateIndexOrConstraintPreamble>;
  // For "FOR (n:L)" the first and third forms take FOR as a name and then stop at the parenthesis,
  // the second misses IF, and the last reads FOR as the keyword. For "FOR FOR (n:L)" the third
  // form wins with an index named FOR; were the last form tried earlier, it would take the first
  // FOR as the keyword and leave the second in front of the pattern.
  return choice(
      p,
      [](Parser& p) -> Out {
        Parsed<M, SymbolicNameOrStringParameter> n = labelled_name<M>(p);
        if (!n || !if_not_exists(p) || !expect_kw(p, K::For)) return std::nullopt;
        return preamble_of<M>(&n, true);
      },
      [](Parser& p) -> Out {
        if (!if_not_exists(p) || !expect_kw(p, K::For)) return std::nullopt;
        return preamble_of<M>(nullptr, true);
      },
      [](Parser& p) -> Out {
        Parsed<M, SymbolicNameOrStringParameter> n = labelled_name<M>(p);
        if (!n || !expect_kw(p, K::For)) return std::nullopt;
        return preamble_of<M>(&n, false);
      },
      [](Parser& p) -> Out {
        if (!expect_kw(p, K::For)) return std::nullopt;
        return preamble_of<M>(nullptr, false);
      });
}

// --- Patterns -------------------------------------------------------------

// "(" ")" as two plain tokens at the ends of a relationship form.
std::optional<Checked> empty_node(Parser& p) {
  // Yields Checked and not a token, since two tokens are read and the tree keeps nothing of an
  // empty node.
  return replacing(
      p,
      [](Parser& p) -> std::optional<Checked> {
        if (!expect_punct(p, PunctKind::LParen) || !expect_punct(p, PunctKind::RParen)) return std::nullopt;
        return Checked{};
      },
      replaced_by(PseudoKind::EmptyNodePattern));
}

// One dash is one token, in either of two kinds, and both are grouped under the same pseudo kind.
// The two arrow head rules below follow the same scheme.
std::optional<TokenRef> dash(Parser& p) {
  return replacing(
      p, [](Parser& p) { return expect_punct_either(p, PunctKind::Minus, PunctKind::ArrowLine); },
      replaced_by(PseudoKind::Dash));
}

std::optional<TokenRef> pseudo_left_head(Parser& p) {
  return replacing(
      p, [](Parser& p) { return expect_punct_either(p, PunctKind::LessThan, PunctKind::ArrowHeadLeft); },
      replaced_by(PseudoKind::ArrowHeadLeft));
}

std::optional<TokenRef> pseudo_right_head(Parser& p) {
  return replacing(
      p, [](Parser& p) { return expect_punct_either(p, PunctKind::GreaterThan, PunctKind::ArrowHeadRight); },
      replaced_by(PseudoKind::ArrowHeadRight));
}

// variable ":" name { "|" name } inside the group of an entity pattern.
struct TargetNames {
  // The name placed before the colon, such as r in [r:T|U].
  Name variable;
  // Holds at least one entry, in source order; for a relationship pattern these are its types.
  std::vector<Name> labels;
};

template <ParseMode M>
Parsed<M, TargetNames> target_names(Parser& p) {
  // "n:A|B" gives variable n and labels A, B. Both the variable and one label are required, so "n"
  // and ":A" fail.
  Parsed<M, Name> variable = tree_name<M>(p);
  if (!variable || !expect_punct(p, PunctKind::Colon)) return std::nullopt;
  auto labels = separated(p, Counts::at_least(1), tree_name<M>, bar);
  if (!labels) return std::nullopt;
  if constexpr (M == ParseMode::Emit) {
    return TargetNames{std::move(*variable), std::move(*labels)};
  } else {
    return Checked{};
  }
}

// Takes the names by reference and moves out of them, so in Emit mode they must hold a value; both
// alternatives of entity_pattern test that before calling.
template <ParseMode M>
Parsed<M, syntax::CommandEntityPattern> entity_pattern_of(bool is_relationship, Parsed<M, TargetNames>& names) {
  if constexpr (M == ParseMode::Emit) {
    return syntax::CommandEntityPattern{is_relationship, std::move(names->variable), std::move(names->labels)};
  } else {
    return Checked{};
  }
}

// ()-[r:T|U]-() or (n:A|B): the targets of full-text and vector indexes.
// Arrow heads are not accepted.
template <ParseMode M>
Parsed<M, syntax::CommandEntityPattern> entity_pattern(Parser& p) {
  using Out = Parsed<M, syntax::CommandEntityPattern>;
  // Both forms open with a parenthesis, and the second token decides. "(n:A|B)" fails empty_node
  // at n and is read again as a node, while "()-[r:T|U]-()" runs through the first form and gives
  // a relationship with variable r and types T, U.
  return choice(
      p,
      [](Parser& p) -> Out {
        if (!empty_node(p) || !dash(p)) return std::nullopt;
        Parsed<M, TargetNames> names = delimited_group(p, PunctKind::LBracket, PunctKind::RBracket, target_names<M>);
        if (!names || !dash(p) || !empty_node(p)) return std::nullopt;
        return entity_pattern_of<M>(true, names);
      },
      [](Parser& p) -> Out {
        Parsed<M, TargetNames> names = delimited_group(p, PunctKind::LParen, PunctKind::RParen, target_names<M>);
        if (!names) return std::nullopt;
        return entity_pattern_of<M>(false, names);
      });
}

// variable <separator> name, built as T{variable, name}: a label or type
// after ":", a property after ".".
template <class T, ParseMode M, class NameRule>
Parsed<M, T> variable_with(Parser& p, PunctKind separator, NameRule name_rule) {
  // T is initialised by position, so its first member must be the variable and its second the
  // name. T and M are given explicitly by callers, while NameRule is deduced from the argument.
  Parsed<M, Name> variable = tree_name<M>(p);
  if (!variable || !expect_punct(p, separator)) return std::nullopt;
  Parsed<M, Name> name = name_rule(p);
  if (!name) return std::nullopt;
  if constexpr (M == ParseMode::Emit) {
    return T{std::move(*variable), std::move(*name)};
  } else {
    return Checked{};
  }
}

// variable ":" name: exactly one label or type.
struct NamePair {
  // The member order matters, since variable_with fills this type by position.
  Name variable;
  Name label;
};

// One label is the limit here: in a plain index "(n:A|B)" the pair ends after A, and the bar
// stands where the closing parenthesis is required.
template <ParseMode M>
Parsed<M, NamePair> name_pair(Parser& p) {
  return variable_with<NamePair, M>(p, PunctKind::Colon, tree_name<M>);
}

// "-" "[" variable ":" type "]" "-"
template <ParseMode M>
Parsed<M, NamePair> dash_detail(Parser& p) {
  // Both dashes are consumed here, but no arrow head, so arrow can put its head tests before and
  // after this step in every direction.
  if (!dash(p)) return std::nullopt;
  Parsed<M, NamePair> pair = delimited_group(p, PunctKind::LBracket, PunctKind::RBracket, name_pair<M>);
  if (!pair || !dash(p)) return std::nullopt;
  return pair;
}

// The direction comes from the alternative that matched, not from the pair. The pair is moved out
// and must be filled in Emit mode.
template <ParseMode M>
Parsed<M, syntax::CommandRelPattern> rel_of(syntax::RelationshipDirection direction, Parsed<M, NamePair>& pair) {
  if constexpr (M == ParseMode::Emit) {
    return syntax::CommandRelPattern{std::move(pair->variable), std::move(pair->label), direction};
  } else {
    return Checked{};
  }
}

// The four arrows, each tried from the same start: <-[]->, <-[]-, -[]->, -[]-.
template <ParseMode M>
Parsed<M, syntax::CommandRelPattern> arrow(Parser& p) {
  using Out = Parsed<M, syntax::CommandRelPattern>;
  using D = syntax::RelationshipDirection;
  // Each form with a right head must precede the one without it. "<-[r:T]->" would also match the
  // left form up to the second dash; the head would then stay unread and the closing empty node in
  // command_pattern would fail.
  return choice(
      p,
      [](Parser& p) -> Out {
        if (!pseudo_left_head(p)) return std::nullopt;
        Parsed<M, NamePair> pair = dash_detail<M>(p);
        if (!pair || !pseudo_right_head(p)) return std::nullopt;
        return rel_of<M>(D::Both, pair);
      },
      [](Parser& p) -> Out {
        if (!pseudo_left_head(p)) return std::nullopt;
        Parsed<M, NamePair> pair = dash_detail<M>(p);
        if (!pair) return std::nullopt;
        return rel_of<M>(D::Left, pair);
      },
      [](Parser& p) -> Out {
        // Reached only when the two forms with a left head have failed. "-[r:T]->" matches here as
        // Right; without the last head it falls through to the undirected form, which reads the
        // detail again.
        Parsed<M, NamePair> pair = dash_detail<M>(p);
        if (!pair || !pseudo_right_head(p)) return std::nullopt;
        return rel_of<M>(D::Right, pair);
      },
      [](Parser& p) -> Out {
        Parsed<M, NamePair> pair = dash_detail<M>(p);
        if (!pair) return std::nullopt;
        return rel_of<M>(D::Undirected, pair);
      });
}

// ()-[r:T]->() or (n:L): the pattern of plain indexes and constraints.
template <ParseMode M>
Parsed<M, syntax::CommandNodeOrRelationshipPattern> command_pattern(Parser& p) {
  using Out = Parsed<M, syntax::CommandNodeOrRelationshipPattern>;
  // The relationship form needs "()" at both ends, so "(n:L)" drops out of it at n and is read by
  // the node form. Unlike entity_pattern, this rule accepts arrow heads and a single label or
  // type.
  return choice(
      p,
      [](Parser& p) {
        return labelled(p, GrammarRule::CommandRelPattern, [](Parser& p) -> Out {
          if (!empty_node(p)) return std::nullopt;
          Parsed<M, syntax::CommandRelPattern> rel = arrow<M>(p);
          if (!rel || !empty_node(p)) return std::nullopt;
          if constexpr (M == ParseMode::Emit) {
            return syntax::CommandNodeOrRelationshipPattern{std::move(*rel)};
          } else {
            return Checked{};
          }
        });
      },
      [](Parser& p) {
        return labelled(p, GrammarRule::CommandNodePattern, [](Parser& p) -> Out {
          Parsed<M, NamePair> pair = delimited_group(p, PunctKind::LParen, PunctKind::RParen, name_pair<M>);
          if (!pair) return std::nullopt;
          if constexpr (M == ParseMode::Emit) {
            return syntax::CommandNodeOrRelationshipPattern{
                syntax::CommandNodePattern{std::move(pair->variable), std::move(pair->label)}};
          } else {
            return Checked{};
          }
        });
      });
}

// --- Property lists -------------------------------------------------------

// variable "." property
template <ParseMode M>
Parsed<M, PropertyRef> property_ref(Parser& p) {
  return variable_with<PropertyRef, M>(p, PunctKind::Dot, tree_name<M>);
}

// One reference, or several in parentheses.
template <ParseMode M>
Parsed<M, syntax::PropertyList> property_list(Parser& p) {
  using Out = Parsed<M, syntax::PropertyList>;
  // A bare reference becomes a list of one, so later code handles "n.a" and "(n.a, n.b)" alike.
  // Without parentheses only one reference is taken, and a following comma is left unread.
  return choice(
      p,
      [](Parser& p) -> Out {
        Parsed<M, PropertyRef> ref = property_ref<M>(p);
        if (!ref) return std::nullopt;
        if constexpr (M == ParseMode::Emit) {
          return syntax::PropertyList{std::move(*ref)};
        } else {
          return Checked{};
        }
      },
      [](Parser& p) -> Out {
        return delimited_group(p, PunctKind::LParen, PunctKind::RParen,
                               [](Parser& p) { return separated(p, Counts::at_least(1), property_ref<M>, comma); });
      });
}

// variable "." (property | "*")
template <ParseMode M>
Parsed<M, PropertyRef> target_property(Parser& p) {
  // The star is tried after an ordinary name and is stored as a Name with the text "*", so "n.*"
  // gives a PropertyRef like any other. Its range covers the one token at that position, for
  // example {7, 8}.
  return variable_with<PropertyRef, M>(p, PunctKind::Dot, [](Parser& p) {
    return choice(p, tree_name<M>, [](Parser& p) -> Parsed<M, Name> {
      const std::size_t at = p.pos();
      if (!expect_punct(p, PunctKind::Asterisk)) return std::nullopt;
      return emit<M>([&] { return Name{"*", {at, at + 1}}; });
    });
  });
}

// The properties of full-text and vector indexes, always in a group.
template <ParseMode M>
Parsed<M, syntax::PropertyRefList> property_ref_list(Parser& p, PunctKind opener, PunctKind closer) {
  // The caller chooses the brackets because they differ by statement, while the content is the
  // same. At least one property is required inside them.
  return delimited_group(p, opener, closer,
                         [](Parser& p) { return separated(p, Counts::at_least(1), target_property<M>, comma); });
}

// --- OPTIONS { key: value, ... } -----------------------------------------

template <ParseMode M>
Parsed<M, syntax::OptionValue> option_value(Parser& p);

// Closes the cycle option_value, option_map, option_entry, which is why option_value is declared
// ahead of its definition. The key is a plain name and the value may be another map.
template <ParseMode M>
Parsed<M, syntax::OptionEntry> option_entry(Parser& p) {
  Parsed<M, Name> key = tree_name<M>(p);
  if (!key || !expect_punct(p, PunctKind::Colon)) return std::nullopt;
  Parsed<M, syntax::OptionValue> value = option_value<M>(p);
  if (!value) return std::nullopt;
  if constexpr (M == ParseMode::Emit) {
    return syntax::OptionEntry{std::move(*key), std::move(*value)};
  } else {
    return Checked{};
  }
}

template <ParseMode M>
Parsed<M, syntax::OptionMap> option_map(Parser& p) {
  // The default Counts is used here, without the lower bound of one that the property lists set.
  auto entries = delimited_group(p, PunctKind::LCurly, PunctKind::RCurly,
                                 [](Parser& p) { return separated(p, Counts{}, option_entry<M>, comma); });
  if (!entries) return std::nullopt;
  if constexpr (M == ParseMode::Emit) {
    return syntax::OptionMap{std::move(*entries)};
  } else {
    return Checked{};
  }
}

// Copies the text into a std::string, so the option value in the tree owns its characters and does
// not depend on the view it was made from. Integers stay unsigned 64-bit values.
syntax::OptionValue to_option_value(const ConstantValue& value) {
  // std::visit needs a usable overload for every alternative of ConstantValue, so a new
  // alternative there has to be matched by an operator here.
  struct Convert {
    syntax::OptionValue operator()(std::string_view text) const { return std::string(text); }
    syntax::OptionValue operator()(std::uint64_t integer) const { return integer; }
    syntax::OptionValue operator()(bool flag) const { return flag; }
  };
  return std::visit(Convert{}, value);
}

// A string, an integer, TRUE or FALSE, or a nested map; maps nest to any
// depth.
template <ParseMode M>
Parsed<M, syntax::OptionValue> option_value(Parser& p) {
  using Out = Parsed<M, syntax::OptionValue>;
  // Each nested map comes back through this function, so recurse is entered once per level: "{a:
  // {b: 1}}" passes it for the inner map and again for the 1.
  return recurse(p, [](Parser& p) {
    return choice(
        p,
        [](Parser& p) -> Out {
          const std::optional<ConstantValue> value = expect_string_int_or_bool(p);
          if (!value) return std::nullopt;
          return emit<M>([&] { return to_option_value(*value); });
        },
        [](Parser& p) -> Out {
          Parsed<M, syntax::OptionMap> map = option_map<M>(p);
          if (!map) return std::nullopt;
          if constexpr (M == ParseMode::Emit) {
            // The map is boxed because an option value can contain a map whose entries hold option
            // values again; stored directly, the type would contain itself.
            return syntax::OptionValue{Box<syntax::OptionMap>(std::move(*map))};
          } else {
            return Checked{};
          }
        });
  });
}

// --- Constraint bodies ----------------------------------------------------

template <ParseMode M>
Parsed<M, syntax::Type> labelled_type(Parser& p) {
  return labelled(p, GrammarRule::Type, type_name<M>);
}

// NODE | RELATIONSHIP | REL, or nothing.
syntax::ConstraintEntity entity_word(Parser& p) {
  using E = syntax::ConstraintEntity;
  // Each alternative tests a single word, so when none fits no token is taken and the result is
  // NotGiven. The function cannot fail, and its callers go straight on to the next word.
  // RELATIONSHIP and REL give the same value, so the tree does not show which was written.
  const std::optional<E> entity = choice(
      p,
      [](Parser& p) -> std::optional<E> {
        if (!expect_kw(p, K::Node)) return std::nullopt;
        return E::Node;
      },
      [](Parser& p) -> std::optional<E> {
        if (!expect_kw(p, K::Relationship)) return std::nullopt;
        return E::Relationship;
      },
      [](Parser& p) -> std::optional<E> {
        if (!expect_kw(p, K::Rel)) return std::nullopt;
        return E::Relationship;
      });
  return entity.value_or(E::NotGiven);
}

// Shared by the three spellings ":: T", "IS TYPED T" and "IS :: T", which therefore produce the
// same Typed node.
template <ParseMode M>
Parsed<M, syntax::ConstraintKind> typed_kind(Parsed<M, syntax::Type>& type) {
  if constexpr (M == ParseMode::Emit) {
    return syntax::ConstraintKind{syntax::ConstraintKind::Typed{std::move(*type)}};
  } else {
    return Checked{};
  }
}

// :: T | IS (TYPED | ::) T | IS [entity] UNIQUE | IS [entity] KEY | IS NOT NULL
template <ParseMode M>
Parsed<M, syntax::ConstraintKind> constraint_kind(Parser& p) {
  using Out = Parsed<M, syntax::ConstraintKind>;
  using syntax::ConstraintKind;
  // Four alternatives begin with IS and each reads it afresh. "IS REL KEY" fails the typed form at
  // REL and the UNIQUE form at KEY, then matches the fourth; "IS NOT NULL" gets through to the
  // last, as NOT is no entity word.
  return choice(
      p,
      [](Parser& p) -> Out {
        if (!expect_punct(p, PunctKind::ColonColon)) return std::nullopt;
        Parsed<M, syntax::Type> type = labelled_type<M>(p);
        if (!type) return std::nullopt;
        return typed_kind<M>(type);
      },
      [](Parser& p) -> Out {
        if (!expect_kw(p, K::Is)) return std::nullopt;
        // Only whether one of the two spellings was present matters, so this inner choice yields
        // Checked even when a tree is being built.
        if (!choice(
                p,
                [](Parser& p) -> std::optional<Checked> {
                  if (!expect_kw(p, K::Typed)) return std::nullopt;
                  return Checked{};
                },
                [](Parser& p) -> std::optional<Checked> {
                  if (!expect_punct(p, PunctKind::ColonColon)) return std::nullopt;
                  return Checked{};
                })) {
          return std::nullopt;
        }
        Parsed<M, syntax::Type> type = labelled_type<M>(p);
        if (!type) return std::nullopt;
        return typed_kind<M>(type);
      },
      [](Parser& p) -> Out {
        if (!expect_kw(p, K::Is)) return std::nullopt;
        const syntax::ConstraintEntity entity = entity_word(p);
        if (!expect_kw(p, K::Unique)) return std::nullopt;
        return emit<M>([&] { return ConstraintKind{ConstraintKind::Unique{entity}}; });
      },
      [](Parser& p) -> Out {
        if (!expect_kw(p, K::Is)) return std::nullopt;
        const syntax::ConstraintEntity entity = entity_word(p);
        if (!expect_kw(p, K::Key)) return std::nullopt;
        return emit<M>([&] { return ConstraintKind{ConstraintKind::Key{entity}}; });
      },
      [](Parser& p) -> Out {
        if (!expect_kw_sequence(p, {K::Is, K::Not, K::Null})) return std::nullopt;
        return emit<M>([] { return ConstraintKind{ConstraintKind::NotNull{}}; });
      });
}

// name :: type
template <ParseMode M>
Parsed<M, syntax::TypedProperty> typed_property(Parser& p) {
  // The property stands alone, without a variable in front; this is what separates the typed list
  // from the property form.
  Parsed<M, Name> property = tree_name<M>(p);
  if (!property || !expect_punct(p, PunctKind::ColonColon)) return std::nullopt;
  Parsed<M, syntax::Type> type = labelled_type<M>(p);
  if (!type) return std::nullopt;
  if constexpr (M == ParseMode::Emit) {
    return syntax::TypedProperty{std::move(*property), std::move(*type)};
  } else {
    return Checked{};
  }
}

// REQUIRE, then the property form (a property list and a predicate) or the
// typed property list (name :: type, ...).
template <ParseMode M>
Parsed<M, syntax::CreateConstraintBody> constraint_body(Parser& p) {
  using Out = Parsed<M, syntax::CreateConstraintBody>;
  // REQUIRE is read once, ahead of the choice, as both bodies need it.
  if (!expect_kw(p, K::Require)) return std::nullopt;
  // "n.p :: T" is taken by the first form as a property list with a Typed kind. "p :: T, q :: U"
  // fails there because no dot follows p, and the second form then reads it as two typed
  // properties.
  return choice(
      p,
      [](Parser& p) {
        return labelled(p, GrammarRule::CreateConstraintBodyC25Style, [](Parser& p) -> Out {
          Parsed<M, syntax::PropertyList> properties = labelled(p, GrammarRule::PropertyList, property_list<M>);
          if (!properties) return std::nullopt;
          Parsed<M, syntax::ConstraintKind> kind = constraint_kind<M>(p);
          if (!kind) return std::nullopt;
          if constexpr (M == ParseMode::Emit) {
            return syntax::CreateConstraintBody{
                syntax::CreateConstraintBodyC25Style{std::move(*properties), std::move(*kind)}};
          } else {
            return Checked{};
          }
        });
      },
      [](Parser& p) {
        return labelled(p, GrammarRule::CreateConstraintBodyNuxoStyle, [](Parser& p) -> Out {
          auto items = separated(p, Counts::at_least(1), typed_property<M>, comma);
          if (!items) return std::nullopt;
          if constexpr (M == ParseMode::Emit) {
            return syntax::CreateConstraintBody{syntax::CreateConstraintBodyNuxoStyle{std::move(*items)}};
          } else {
            return Checked{};
          }
        });
      });
}

// --- The four bodies ------------------------------------------------------

template <ParseMode M>
Parsed<M, CreateIndexOrConstraintPreamble> labelled_preamble(Parser& p) {
  // The label wraps all four preamble forms, and each of the four bodies reads its preamble
  // through this helper.
  return labelled(p, GrammarRule::CreateIndexOrConstraintPreamble, preamble<M>);
}

template <ParseMode M>
Parsed<M, syntax::CommandEntityPattern> labelled_entity_pattern(Parser& p) {
  return labelled(p, GrammarRule::CreateIndexOrConstraintPreamble, entity_pattern<M>);
}

template <ParseMode M>
Parsed<M, syntax::CommandNodeOrRelationshipPattern> labelled_command_pattern(Parser& p) {
  return labelled(p, GrammarRule::CommandNodeOrRelationshipPattern, command_pattern<M>);
}

// VECTOR INDEX preamble pattern ON (EACH [refs] | (refs)) [OPTIONS {map}]
template <ParseMode M>
Parsed<M, CommandNode> vector_index(Parser& p, bool or_replace) {
  // Both words are needed, so a plain "INDEX" statement fails at once and falls to a later body of
  // create_command.
  if (!expect_kw_sequence(p, {K::Vector, K::Index})) return std::nullopt;
  Parsed<M, CreateIndexOrConstraintPreamble> pre = labelled_preamble<M>(p);
  if (!pre) return std::nullopt;
  Parsed<M, syntax::CommandEntityPattern> pattern = labelled_entity_pattern<M>(p);
  if (!pattern || !expect_kw(p, K::On)) return std::nullopt;
  // EACH goes with square brackets and its absence with parentheses; the mixed forms are not
  // accepted. Both yield the same list type, and the node does not record which one was used.
  Parsed<M, syntax::PropertyRefList> properties = choice(
      p,
      [](Parser& p) -> Parsed<M, syntax::PropertyRefList> {
        if (!expect_kw(p, K::Each)) return std::nullopt;
        return property_ref_list<M>(p, PunctKind::LBracket, PunctKind::RBracket);
      },
      [](Parser& p) { return property_ref_list<M>(p, PunctKind::LParen, PunctKind::RParen); });
  if (!properties) return std::nullopt;
  // OPTIONS without a map after it is given back, and the index is still accepted without options.
  // The optional is handed to the node as it is, where empty means none were given.
  Parsed<M, syntax::OptionMap> options = maybe(p, [](Parser& p) {
    return labelled(p, GrammarRule::CreateVectorIndexOptions, [](Parser& p) -> Parsed<M, syntax::OptionMap> {
      if (!expect_kw(p, K::Options)) return std::nullopt;
      return option_map<M>(p);
    });
  });
  if constexpr (M == ParseMode::Emit) {
    return CommandNode{syntax::CreateVectorIndex{std::move(*pre), std::move(*pattern), std::move(*properties),
                                                 std::move(options), or_replace}};
  } else {
    return Checked{};
  }
}

// FULLTEXT INDEX preamble pattern ON EACH [refs]
template <ParseMode M>
Parsed<M, CommandNode> fulltext_index(Parser& p, bool or_replace) {
  if (!expect_kw_sequence(p, {K::Fulltext, K::Index})) return std::nullopt;
  Parsed<M, CreateIndexOrConstraintPreamble> pre = labelled_preamble<M>(p);
  if (!pre) return std::nullopt;
  Parsed<M, syntax::CommandEntityPattern> pattern = labelled_entity_pattern<M>(p);
  // EACH is mandatory here, unlike in a vector index, and no OPTIONS part is read.
  if (!pattern || !expect_kw_sequence(p, {K::On, K::Each})) return std::nullopt;
  Parsed<M, syntax::PropertyRefList> properties = property_ref_list<M>(p, PunctKind::LBracket, PunctKind::RBracket);
  if (!properties) return std::nullopt;
  if constexpr (M == ParseMode::Emit) {
    return CommandNode{
        syntax::CreateFulltextIndex{std::move(*pre), std::move(*pattern), std::move(*properties), or_replace}};
  } else {
    return Checked{};
  }
}

// INDEX preamble pattern ON properties
template <ParseMode M>
Parsed<M, CommandNode> range_index(Parser& p, bool or_replace) {
  // Uses the single-label pattern and property_list, so "n.*" and "(n:A|B)", which the other two
  // index bodies accept, do not match here.
  if (!expect_kw(p, K::Index)) return std::nullopt;
  Parsed<M, CreateIndexOrConstraintPreamble> pre = labelled_preamble<M>(p);
  if (!pre) return std::nullopt;
  Parsed<M, syntax::CommandNodeOrRelationshipPattern> pattern = labelled_command_pattern<M>(p);
  if (!pattern || !expect_kw(p, K::On)) return std::nullopt;
  Parsed<M, syntax::PropertyList> properties = labelled(p, GrammarRule::PropertyList, property_list<M>);
  if (!properties) return std::nullopt;
  if constexpr (M == ParseMode::Emit) {
    return CommandNode{syntax::CreateIndex{std::move(*pre), std::move(*pattern), std::move(*properties), or_replace}};
  } else {
    return Checked{};
  }
}

// CONSTRAINT preamble pattern REQUIRE body
template <ParseMode M>
Parsed<M, CommandNode> constraint(Parser& p, bool or_replace) {
  // Follows range_index up to the pattern, then goes to constraint_body, which reads REQUIRE
  // itself; no ON is expected.
  if (!expect_kw(p, K::Constraint)) return std::nullopt;
  Parsed<M, CreateIndexOrConstraintPreamble> pre = labelled_preamble<M>(p);
  if (!pre) return std::nullopt;
  Parsed<M, syntax::CommandNodeOrRelationshipPattern> pattern = labelled_command_pattern<M>(p);
  if (!pattern) return std::nullopt;
  Parsed<M, syntax::CreateConstraintBody> body = labelled(p, GrammarRule::CreateConstraintBody, constraint_body<M>);
  if (!body) return std::nullopt;
  if constexpr (M == ParseMode::Emit) {
    return CommandNode{syntax::CreateConstraint{std::move(*pre), std::move(*pattern), std::move(*body), or_replace}};
  } else {
    return Checked{};
  }
}

}  // namespace

template <ParseMode M>
Parsed<M, SymbolicNameOrStringParameter> name_or_parameter(Parser& p) {
  using Out = Parsed<M, SymbolicNameOrStringParameter>;
  // A name is tried first and a parameter second. The tree keeps which of the two it was, because
  // both become alternatives of the same type.
  return choice(
      p,
      [](Parser& p) -> Out {
        Parsed<M, Name> n = tree_name<M>(p);
        if (!n) return std::nullopt;
        if constexpr (M == ParseMode::Emit) {
          return SymbolicNameOrStringParameter{std::move(*n)};
        } else {
          return Checked{};
        }
      },
      [](Parser& p) -> Out {
        Parsed<M, syntax::Parameter> parameter_value = parameter<M>(p);
        if (!parameter_value) return std::nullopt;
        if constexpr (M == ParseMode::Emit) {
          return SymbolicNameOrStringParameter{std::move(*parameter_value)};
        } else {
          return Checked{};
        }
      });
}

template <ParseMode M>
Parsed<M, syntax::Command> create_command(Parser& p) {
  // Taken before CREATE is read, so the command's range includes that word and any OR REPLACE.
  const std::size_t start = p.pos();
  if (!expect_kw(p, K::Create)) return std::nullopt;
  // OR without REPLACE is given back; the bodies then fail at OR.
  const bool or_replace =
      maybe(p, [](Parser& p) {
        return replacing(
            p, [](Parser& p) { return expect_kw_sequence(p, {K::Or, K::Replace}); },
            replaced_by(PseudoKind::OrReplace));
      }).has_value();
  // The bodies start with different words, VECTOR, FULLTEXT, INDEX and CONSTRAINT, so at most one
  // gets past its first token. The flag is captured by value and ends up in the node. The three
  // index bodies share one label.
  Parsed<M, CommandNode> node = choice(
      p,
      [=](Parser& p) {
        return labelled(p, GrammarRule::CreateIndex, [=](Parser& p) { return vector_index<M>(p, or_replace); });
      },
      [=](Parser& p) {
        return labelled(p, GrammarRule::CreateIndex, [=](Parser& p) { return fulltext_index<M>(p, or_replace); });
      },
      [=](Parser& p) {
        return labelled(p, GrammarRule::CreateIndex, [=](Parser& p) { return range_index<M>(p, or_replace); });
      },
      [=](Parser& p) {
        return labelled(p, GrammarRule::CreateConstraint, [=](Parser& p) { return constraint<M>(p, or_replace); });
      });
  // Input such as "CREATE (n)" ends here: CREATE was read but no body matched, and the caller is
  // left to try something else.
  if (!node) return std::nullopt;
  if constexpr (M == ParseMode::Emit) {
    return syntax::Command{std::move(*node), {start, p.pos()}};
  } else {
    return Checked{};
  }
}

// Both rules are called from other source files while their bodies are defined here, so each needs
// its instances; name_or_parameter is used by the DROP rules.
NUXO_COMPLIANT_RULE_INSTANCES(create_command, syntax::Command);
NUXO_COMPLIANT_RULE_INSTANCES(name_or_parameter, SymbolicNameOrStringParameter);

}  // namespace nuxo::ql::parser
