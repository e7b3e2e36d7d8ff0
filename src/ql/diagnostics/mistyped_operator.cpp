/*
 * Maps operator spellings from other languages to their Cypher form and wraps the result in a
 * diagnostic record. The lookup compares the whole text, and a miss still yields a record, only a
 * less specific one.
 */
#include "ql/diagnostics/mistyped_operator.h"

#include <array>
#include <string>
#include <utility>

namespace nuxo::ql {
namespace {

// Matching is exact, so "==" and "===" each need an entry. The views refer to literals and outlive
// any caller.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kMistyped = {{
    {"==", "="},   {"===", "="}, {"!=", "<>"}, {"=!", "<>"}, {"!==", "<>"},
    {"><", "<>"},  {"=>", ">="}, {"=<", "<="}, {"~=", "=~"}, {"=+", "+="},
    {":|", "|:"},  {"...", ".."}, {"**", "^"}, {"&&", "AND"},
}};

}  // namespace

std::optional<std::string_view> suggested_operator(std::string_view text) {
  for (const auto& [typed, meant] : kMistyped) {
    if (typed == text) return meant;
  }
  return std::nullopt;
}

DiagnosticRecord mistyped_operator_hint(std::string_view text, TokenRange span) {
  if (auto meant = suggested_operator(text)) {
    // The view is copied into a string because the record holds a list of owned suggestions: "!="
    // produces the single suggestion "<>".
    return {DiagnosticRecord::DidYouMean{{std::string(*meant)}, span, SyntaxContext::InfixOperation}};
  }
  return {DiagnosticRecord::Malformed{SyntaxLabel::none(), span, SyntaxContext::RegularQuery}};
}

}  // namespace nuxo::ql
