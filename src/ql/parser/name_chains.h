#pragma once
// Chains of names: property keys (". name"), the namespace of a dotted name
// ("name ." with no whitespace around the dot) and node labels (": name").
// A separator not followed by a name is never consumed; the chain stops
// before it and leaves the pseudo-kind SymbolicNameString as the failure
// that explains the stop.

#include <cstddef>
#include <optional>

#include "ql/diagnostics/grammar_rule.h"
#include "ql/diagnostics/token_pseudo_kind.h"
#include "ql/parser/combinators.h"
#include "ql/parser/parse_mode.h"
#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser {

// A name whose failure is replaced by SymbolicNameString with the empty span
// at the name's position.
inline std::optional<NameRef> expect_symbolic_name(Parser& p) {
  return replacing(p, expect_name, [](const ReplaceSite& site) {
    return pseudo_kind_error(TokenPseudoKind::plain(TokenPseudoKind::Kind::SymbolicNameString),
                             {site.start, site.start});
  });
}

template <ParseMode M>
Parsed<M, NameRef> symbolic_name(Parser& p) {
  std::optional<NameRef> name = expect_symbolic_name(p);
  if (!name) return std::nullopt;
  return emit<M>([&] { return *name; });
}

// "." name, one or more times by default: the keys after a first expression.
template <ParseMode M>
std::optional<Collected<Output<M, NameRef>>> parse_dot_name_chain(Parser& p, Counts counts = Counts::at_least(1)) {
  return repeat(p, counts, [](Parser& p) -> Parsed<M, NameRef> {
    if (!expect_punct(p, PunctKind::Dot)) return std::nullopt;
    return symbolic_name<M>(p);
  });
}

// name "." with no whitespace before or after the dot, zero or more times by
// default: the namespace before the last name of a dotted name.
template <ParseMode M>
std::optional<Collected<Output<M, NameRef>>> parse_dot_name_chain_tight(Parser& p, Counts counts = Counts{}) {
  return repeat(p, counts, [](Parser& p) -> Parsed<M, NameRef> {
    Parsed<M, NameRef> name = symbolic_name<M>(p);
    if (!name || !expect_punct(p, PunctKind::Dot, Spacing::NoneAround)) return std::nullopt;
    return name;
  });
}

// ":" name, one or more times; a failing item is labelled NodeLabel.
template <ParseMode M>
std::optional<Collected<Output<M, NameRef>>> parse_label_chain(Parser& p) {
  return repeat(p, Counts::at_least(1).labelled(GrammarRule::NodeLabel), [](Parser& p) -> Parsed<M, NameRef> {
    if (!expect_punct(p, PunctKind::Colon)) return std::nullopt;
    return symbolic_name<M>(p);
  });
}

}  // namespace nuxo::ql::parser
