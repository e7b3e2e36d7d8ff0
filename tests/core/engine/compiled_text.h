#pragma once
// Script texts compiled as the runtime compiles them, for tests that start
// from text: a failed compile fails the test and gives nothing.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/script_compilation.h"

namespace nuxo::core::testing::compiled_text {

// The statements of `text` compiled; none when it fails.
inline std::vector<ql::analyzer::AnalyzedStatement> compiled(std::string_view text) {
  auto r = compile_script(text);
  if (!r) {
    ADD_FAILURE() << text << "\n" << query_error_to_text(r.error());
    return {};
  }
  return std::move(*r);
}

// The first line of a compile error: the message of a located report
// without its drawing of the text.
inline std::string error_head(const QueryError& error) {
  std::string text = query_error_to_text(error);
  return text.substr(0, text.find('\n'));
}

// The clauses of the first statement of `text`, a query.
inline std::vector<ql::analyzer::Clause> clauses_of(std::string_view text) {
  auto statements = compiled(text);
  if (statements.empty()) return {};
  return std::get<ql::analyzer::Query>(statements.front().node).clauses;
}

}  // namespace nuxo::core::testing::compiled_text
