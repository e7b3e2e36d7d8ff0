#pragma once
// Operator diagnoses of an expression the compliant grammar rejects: NOT
// with nothing after it, an operator spelt as in other languages ("==",
// "!=", "&&"), and a misspelt keyword operator ("ANDD").

#include <optional>
#include <string>

#include "ql/lexer/token_range.h"
#include "ql/parser/diagnostic/diagnostic_result.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// One or more NOT, then the end of the input: Expression missing after the
// last NOT, in PrefixOperation.
std::optional<DiagnosticResult> not_without_operand(Parser& p);

// Two or more signs in a row before an operand (--1): a sign takes an
// operand, not another sign; Expression expected at the second sign, in
// PrefixOperation.
std::optional<DiagnosticResult> repeated_sign(Parser& p);

// An operand, a run of operator punctuation, an operand: "Did you mean"
// the operator the run stands for in other languages, else the run
// reported Malformed (in RegularQuery).
std::optional<DiagnosticResult> mistyped_operator(Parser& p);

// An operand, a word close to OR, XOR, AND, IN or CONTAINS, an operand:
// "Did you mean" that keyword, in InfixOperation.
std::optional<DiagnosticResult> misspelled_keyword_operator(Parser& p);

// The text of a run of punctuation tokens as the user typed it: their
// symbols in order, a blank before each token written after whitespace.
std::string operator_run_text(const Parser& p, TokenRange run);

}  // namespace nuxo::ql::parser
