/*
 * Parses a type name into a list of parts separated by "|", or only checks it in check mode. A
 * part is an atom, its nullability, and then any LIST or ARRAY suffixes with a nullability each.
 * Atoms made only of keywords come from tables of spellings that are tried one after another with
 * a rewind between them. LIST<...>, ANY<...> and ANY VALUE<...> lead back into type_name through
 * angle_type, so types nest.
 */
#include "ql/parser/compliant/type_name_rules.h"

#include <array>
#include <optional>
#include <utility>

#include "ql/diagnostics/grammar_rule.h"
#include "ql/diagnostics/token_pseudo_kind.h"
#include "ql/lexer/keyword.h"
#include "ql/parser/combinators.h"
#include "ql/parser/compliant/rule_steps.h"
#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser {
namespace {

using syntax::TypeAtom;
using syntax::TypeAtomKind;
using syntax::TypePart;
using K = KeywordId;
using PseudoKind = TokenPseudoKind::Kind;

// One spelling of a plain atom: up to two words, then the time-zone words
// when `time_zone` is set.
struct AtomSpelling {
  TypeAtomKind kind;
  std::array<KeywordId, 2> words;
  // How many entries of `words` are matched; an entry past this count is filler.
  std::size_t word_count;
  bool time_zone = false;
};

// The word is repeated only to fill the array; the count of 1 keeps the second entry from being
// read.
constexpr AtomSpelling one(TypeAtomKind kind, KeywordId word) { return {kind, {word, word}, 1}; }
constexpr AtomSpelling two(TypeAtomKind kind, KeywordId first, KeywordId second, bool time_zone = false) {
  return {kind, {first, second}, 2, time_zone};
}

// The keyword atoms, then the entity atoms, in the order they are tried.
// Where one spelling starts another (LOCAL TIME, LOCAL DATETIME) the order
// does not matter: each is tried from the atom's start.
constexpr AtomSpelling kLeafAtoms[] = {
    one(TypeAtomKind::Nothing, K::Nothing),
    one(TypeAtomKind::Null, K::Null),
    one(TypeAtomKind::Boolean, K::Bool),
    one(TypeAtomKind::Boolean, K::Boolean),
    one(TypeAtomKind::Varchar, K::Varchar),
    one(TypeAtomKind::String, K::String),
    one(TypeAtomKind::Integer, K::Int),
    one(TypeAtomKind::Integer, K::Integer),
    two(TypeAtomKind::SignedInteger, K::Signed, K::Integer),
    one(TypeAtomKind::Float, K::Float),
    one(TypeAtomKind::Date, K::Date),
    two(TypeAtomKind::LocalTime, K::Local, K::Time),
    two(TypeAtomKind::LocalDateTime, K::Local, K::Datetime),
    two(TypeAtomKind::ZonedTime, K::Zoned, K::Time),
    two(TypeAtomKind::ZonedDateTime, K::Zoned, K::Datetime),
    two(TypeAtomKind::TimeWithTimeZone, K::Time, K::With, true),
    two(TypeAtomKind::TimeWithoutTimeZone, K::Time, K::Without, true),
    two(TypeAtomKind::TimestampWithTimeZone, K::Timestamp, K::With, true),
    two(TypeAtomKind::TimestampWithoutTimeZone, K::Timestamp, K::Without, true),
    one(TypeAtomKind::Duration, K::Duration),
    one(TypeAtomKind::Point, K::Point),
    one(TypeAtomKind::Node, K::Node),
    one(TypeAtomKind::Vertex, K::Vertex),
    one(TypeAtomKind::Relationship, K::Relationship),
    one(TypeAtomKind::Edge, K::Edge),
    one(TypeAtomKind::Map, K::Map),
    one(TypeAtomKind::Path, K::Path),
    one(TypeAtomKind::Paths, K::Paths),
    two(TypeAtomKind::PropertyValue, K::Property, K::Value),
};

// The words after ANY that need no element type.
constexpr AtomSpelling kAnyWords[] = {
    one(TypeAtomKind::AnyNode, K::Node),
    one(TypeAtomKind::AnyVertex, K::Vertex),
    one(TypeAtomKind::AnyRelationship, K::Relationship),
    one(TypeAtomKind::AnyEdge, K::Edge),
    one(TypeAtomKind::AnyMap, K::Map),
    two(TypeAtomKind::AnyPropertyValue, K::Property, K::Value),
    one(TypeAtomKind::AnyValue, K::Value),
};

// TIMEZONE | TIME ZONE
std::optional<Checked> time_zone_words(Parser& p) {
  return choice(
      p, [](Parser& p) { return expect_kw_sequence(p, {K::Timezone}); },
      [](Parser& p) { return expect_kw_sequence(p, {K::Time, K::Zone}); });
}

// For TIME WITH TIME ZONE the two table words take TIME and WITH, and time_zone_words takes the
// rest. On failure the cursor may stand after the words already matched, so the caller must
// rewind.
bool spelled(Parser& p, const AtomSpelling& s) {
  for (std::size_t i = 0; i < s.word_count; ++i) {
    if (!expect_kw(p, s.words[i])) return false;
  }
  return !s.time_zone || time_zone_words(p);
}

// An ordered choice over `spellings`: each is tried from the same start.
template <std::size_t N>
std::optional<TypeAtomKind> first_spelled(Parser& p, const AtomSpelling (&spellings)[N]) {
  const Parser::Mark start = p.mark();
  for (const AtomSpelling& s : spellings) {
    // The first full match wins, so a spelling that forms the beginning of a longer one has to be
    // listed after it. For LOCAL DATETIME the LOCAL TIME entry takes LOCAL, fails on the next word
    // and is rewound, and the following entry reads LOCAL again.
    if (spelled(p, s)) return s.kind;
    p.rewind(start);
  }
  return std::nullopt;
}

// An empty element marks an atom written without "<...>". The kind is known in both modes, but
// check mode drops it.
template <ParseMode M>
Parsed<M, TypeAtom> plain_atom(TypeAtomKind kind) {
  return emit<M>([&] { return TypeAtom{kind, std::nullopt}; });
}

// Moves the element out of the caller's variable, so the caller must have tested that it is
// present and must not use it afterwards. The box is needed because a type holds atoms and an atom
// may hold a type.
template <ParseMode M>
Parsed<M, TypeAtom> atom_with_element(TypeAtomKind kind, Parsed<M, syntax::Type>& element) {
  if constexpr (M == ParseMode::Emit) {
    return TypeAtom{kind, Box<syntax::Type>(std::move(*element))};
  } else {
    return Checked{};
  }
}

// A missing bracket is reported as the pseudo kind of that punctuation in place of the plain token
// failure.
std::optional<TokenRef> expect_angle(Parser& p, PunctKind kind) {
  return replacing(p, [kind](Parser& p) { return expect_punct(p, kind); },
                   replaced_by(TokenPseudoKind::of_punct(kind)));
}

// "<" type ">"; the arrow heads that also print as "<" and ">" do not count.
template <ParseMode M>
Parsed<M, syntax::Type> angle_type(Parser& p) {
  // In LIST<LIST<INTEGER>> the inner call takes the first ">" and the outer call the second. A
  // failure can leave the cursor inside the brackets; the choice around the atom goes back to its
  // start.
  if (!expect_angle(p, PunctKind::LessThan)) return std::nullopt;
  Parsed<M, syntax::Type> element = type_name<M>(p);
  if (!element || !expect_angle(p, PunctKind::GreaterThan)) return std::nullopt;
  return element;
}

// LIST<T> | ARRAY<T>
template <ParseMode M>
Parsed<M, TypeAtom> list_atom(Parser& p) {
  // Without "<" this fails, so LIST alone is no atom; the bare word counts only as a suffix after
  // an atom.
  if (!expect_kw_list_or_array(p)) return std::nullopt;
  Parsed<M, syntax::Type> element = angle_type<M>(p);
  if (!element) return std::nullopt;
  return atom_with_element<M>(TypeAtomKind::List, element);
}

// ANY [VALUE<T> | <T> | NODE | VERTEX | ... | VALUE]. A word after ANY that
// is none of these is left over: the atom is then ANY alone.
template <ParseMode M>
Parsed<M, TypeAtom> any_atom(Parser& p) {
  if (!expect_kw(p, K::Any)) return std::nullopt;
  // LIST and ARRAY are not among the tails, so in ANY LIST the tail is absent, the atom is plain
  // ANY, and LIST is read later as a suffix of the part.
  Parsed<M, TypeAtom> tail = maybe(p, [](Parser& p) {
    return choice(
        p,
        [](Parser& p) -> Parsed<M, TypeAtom> {
          // Must come before the word table, whose VALUE entry would match the first word of
          // VALUE<T> and leave "<T>" unread.
          if (!expect_kw(p, K::Value)) return std::nullopt;
          Parsed<M, syntax::Type> element = angle_type<M>(p);
          if (!element) return std::nullopt;
          return atom_with_element<M>(TypeAtomKind::AnyValue, element);
        },
        [](Parser& p) -> Parsed<M, TypeAtom> {
          Parsed<M, syntax::Type> element = angle_type<M>(p);
          if (!element) return std::nullopt;
          // ANY<T> and bare ANY share the kind Any; only the presence of an element tells them
          // apart. The same holds for ANY VALUE<T> and ANY VALUE with AnyValue.
          return atom_with_element<M>(TypeAtomKind::Any, element);
        },
        [](Parser& p) -> Parsed<M, TypeAtom> {
          const std::optional<TypeAtomKind> kind =
              replacing(p, [](Parser& p) { return first_spelled(p, kAnyWords); },
                        replaced_by(PseudoKind::TypeAtomAnyLeaf));
          if (!kind) return std::nullopt;
          return plain_atom<M>(*kind);
        });
  });
  if (tail) return tail;
  return plain_atom<M>(TypeAtomKind::Any);
}

// The leaf table has no entry beginning with LIST, ARRAY or ANY, so the two alternatives never
// compete for the same first word. The leaf failure is replaced by one TypeAtomLeaf, which stands
// for the whole table.
template <ParseMode M>
Parsed<M, TypeAtom> type_atom(Parser& p) {
  return choice(
      p,
      [](Parser& p) -> Parsed<M, TypeAtom> {
        const std::optional<TypeAtomKind> kind =
            replacing(p, [](Parser& p) { return first_spelled(p, kLeafAtoms); },
                      replaced_by(PseudoKind::TypeAtomLeaf));
        if (!kind) return std::nullopt;
        return plain_atom<M>(*kind);
      },
      [](Parser& p) {
        return labelled(p, GrammarRule::TypeAtomAny,
                        [](Parser& p) { return choice(p, list_atom<M>, any_atom<M>); });
      });
}

// [NOT NULL | !]; never fails.
bool nullability(Parser& p) {
  return maybe(p, [](Parser& p) {
           return choice(
               p, [](Parser& p) { return expect_kw_sequence(p, {K::Not, K::Null}); },
               [](Parser& p) -> std::optional<Checked> {
                 if (!expect_punct(p, PunctKind::Exclamation)) return std::nullopt;
                 return Checked{};
               });
         })
      .has_value();
}

// LIST | ARRAY, then its own nullability.
template <ParseMode M>
Parsed<M, bool> list_suffix(Parser& p) {
  if (!expect_kw_list_or_array(p)) return std::nullopt;
  const bool not_null = nullability(p);
  // In emit mode the result is an optional bool: a present false is a suffix without a marker,
  // while an absent value means that no suffix was found.
  return emit<M>([&] { return not_null; });
}

template <ParseMode M>
Parsed<M, TypePart> type_part(Parser& p) {
  Parsed<M, TypeAtom> atom = labelled(p, GrammarRule::TypeAtom, type_atom<M>);
  if (!atom) return std::nullopt;
  // Read before the suffixes, so a marker belongs to what stands directly before it. INTEGER NOT
  // NULL LIST gives not_null true and suffixes {false}; INTEGER LIST NOT NULL gives not_null false
  // and suffixes {true}.
  const bool not_null = nullability(p);
  // Counts{} asks for no minimum, so a part without suffixes yields an empty list, and the result
  // is used below without a test.
  auto suffixes = repeat(p, Counts{}.labelled(GrammarRule::TypeListSuffix), list_suffix<M>);
  if constexpr (M == ParseMode::Emit) {
    return TypePart{std::move(*atom), not_null, std::move(*suffixes)};
  } else {
    return Checked{};
  }
}

std::optional<TokenRef> expect_bar(Parser& p) { return expect_punct(p, PunctKind::Bar); }

}  // namespace

template <ParseMode M>
Parsed<M, syntax::Type> type_name(Parser& p) {
  // Element types come back through this function, so each nested level passes through recurse
  // again.
  return recurse(p, [](Parser& p) -> Parsed<M, syntax::Type> {
    // A marker stays with its own part: in INTEGER | STRING NOT NULL only the STRING part is not
    // null.
    auto parts = separated(p, Counts::at_least(1).labelled(GrammarRule::TypePart), type_part<M>, expect_bar);
    if (!parts) return std::nullopt;
    if constexpr (M == ParseMode::Emit) {
      return syntax::Type{std::move(*parts)};
    } else {
      return Checked{};
    }
  });
}

NUXO_COMPLIANT_RULE_INSTANCES(type_name, syntax::Type);

}  // namespace nuxo::ql::parser
