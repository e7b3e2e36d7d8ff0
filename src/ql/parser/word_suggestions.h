#pragma once
// "Did you mean ...?": the closest of a fixed list of words to a name that
// the diagnostic parser could not place, by the unrestricted
// Damerau-Levenshtein distance over Unicode scalar values.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "ql/diagnostics/diagnostic_record.h"
#include "ql/lexer/token_range.h"
#include "ql/diagnostics/syntax_context.h"
#include "ql/parser/parser.h"

namespace nuxo::ql::parser {

// Edits (insertion, deletion, substitution, transposition of adjacent
// characters, each costing 1) that turn `a` into `b`; transpositions count
// even when other edits lie between the characters.
std::size_t damerau_levenshtein(std::u32string_view a, std::u32string_view b);

// (L - d) / L with L the longer length; 1 for two empty texts.
double word_similarity(std::u32string_view a, std::u32string_view b);

// The candidate most similar to `name` (upper-cased with the full mapping),
// among those above the similarity threshold and within the length bound of
// their size; on a tie the later candidate. Candidates are upper case.
std::optional<DiagnosticRecord::DidYouMean> suggest_closest_word(std::span<const std::string_view> candidates,
                                                                 SyntaxContext context, std::string_view name,
                                                                 TokenRange span);

// Suggestion step: a name, answered with its closest candidate. A name with
// no close candidate is refused with UnspecifiedToken and not taken.
std::optional<DiagnosticRecord::DidYouMean> expect_word_suggestion(Parser& p,
                                                                   std::span<const std::string_view> candidates,
                                                                   SyntaxContext context);

// The record of a fixed suggestion (a mistyped operator's correction).
DiagnosticRecord::DidYouMean make_suggestion_record(std::string_view text, TokenRange span);

// Candidate lists, in the order that breaks ties.
namespace suggestion_words {
inline constexpr std::array<std::string_view, 12> kClauses = {
    "CREATE", "CALL", "OPTIONAL", "MATCH", "UNWIND", "RETURN", "WITH", "MERGE", "DETACH", "DELETE", "SET", "REMOVE"};
// The words that may follow a well-formed clause: the clause words, and
// last (so that they win ties) the parts the clause itself may go on with.
inline constexpr std::array<std::string_view, 13> kAfterMatch = {
    "CREATE", "CALL", "OPTIONAL", "MATCH", "UNWIND", "RETURN", "WITH", "MERGE", "DETACH", "DELETE", "SET", "REMOVE",
    "WHERE"};
inline constexpr std::array<std::string_view, 16> kAfterWith = {
    "CREATE", "CALL", "OPTIONAL", "MATCH", "UNWIND", "RETURN", "WITH",  "MERGE",
    "DETACH", "DELETE", "SET", "REMOVE", "WHERE", "ORDER", "SKIP", "LIMIT"};
inline constexpr std::array<std::string_view, 16> kAfterReturn = {
    "CREATE", "CALL", "OPTIONAL", "MATCH", "UNWIND", "RETURN", "WITH",  "MERGE",
    "DETACH", "DELETE", "SET", "REMOVE", "ORDER", "SKIP", "LIMIT", "UNION"};
inline constexpr std::array<std::string_view, 5> kInfixOperators = {"OR", "XOR", "AND", "IN", "CONTAINS"};
inline constexpr std::array<std::string_view, 3> kProjectionTail = {"ORDER", "LIMIT", "SKIP"};
inline constexpr std::array<std::string_view, 4> kSortDirections = {"ASC", "ASCENDING", "DESC", "DESCENDING"};
inline constexpr std::array<std::string_view, 1> kWhen = {"WHEN"};
inline constexpr std::array<std::string_view, 1> kThen = {"THEN"};
inline constexpr std::array<std::string_view, 1> kCase = {"CASE"};
inline constexpr std::array<std::string_view, 1> kElse = {"ELSE"};
inline constexpr std::array<std::string_view, 1> kEnd = {"END"};
inline constexpr std::array<std::string_view, 2> kIndexOrConstraint = {"INDEX", "CONSTRAINT"};
inline constexpr std::array<std::string_view, 1> kReplace = {"REPLACE"};
inline constexpr std::array<std::string_view, 16> kStatementHeads = {
    "CREATE", "DROP",  "CALL",   "OPTIONAL", "MATCH",   "UNWIND",  "RETURN", "WITH",
    "MERGE",  "DETACH", "DELETE", "SET",     "REMOVE",  "EXPLAIN", "PRAGMA", "ANALYZE"};
}  // namespace suggestion_words

}  // namespace nuxo::ql::parser
