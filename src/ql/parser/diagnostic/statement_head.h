#pragma once
// The statement level of the diagnostic parser: what a rejected statement is
// trying to be, read from its first words, and the rules for the statements
// whose body it does not look into (index and constraint commands, ANALYZE,
// PRAGMA, EXPLAIN).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

enum class StatementKind : std::uint8_t {
  CreateIndex = 0,
  CreateConstraint = 1,
  DropIndex = 2,
  DropConstraint = 3,
  Analyze = 4,
  Pragma = 5,
  Explain = 6,
  Query = 7,
};

// What the first words say: the statement's kind, or already what is wrong
// with it (a misspelt word, or a first token no statement starts with).
using StatementHeadValue = std::variant<StatementKind, DiagnosticResult>;

// Classifies the statement at the cursor by its first words, taking them.
// Fails only on an empty input.
std::optional<StatementHeadValue> statement_head(Parser& p);

// One token: a name close to one of `words` gives "Did you mean", any other
// token one Malformed record over it, both in the context Statement. Fails
// at the end of the input.
std::optional<DiagnosticResult> suggest_keyword_or_malformed_statement(Parser& p,
                                                                       std::span<const std::string_view> words);

// A command or extension statement of `kind` (not Query): its leading words,
// then the rest of the input as one Malformed record in the command's
// context, over the rest, or over the whole head when nothing follows. When
// the leading words are not the command's, the whole input is malformed.
// Fails on an empty input.
std::optional<DiagnosticResult> malformed_command(Parser& p, StatementKind kind);

}  // namespace nuxo::ql::parser
