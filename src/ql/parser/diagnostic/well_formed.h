#pragma once
// The diagnostic parser explains only what the compliant grammar rejects: a
// piece that a compliant rule, run in check mode, accepts up to the end of
// the input it stands in yields no records.

#include <optional>

#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// A rule of the diagnostic parser, where one is handed to another.
using DiagnosticRule = std::optional<DiagnosticResult> (*)(Parser&);

// True when `recogniser` (a compliant rule in check mode) accepts the rest
// of the input; otherwise the input is rewound and false returned.
template <class Recogniser>
bool well_formed_to_end(Parser& p, Recogniser&& recogniser) {
  const Parser::Mark start = p.mark();
  if (recogniser(p) && p.at_end()) return true;
  p.rewind(start);
  return false;
}

}  // namespace nuxo::ql::parser
