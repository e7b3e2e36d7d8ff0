// libFuzzer target for the Cypher front end up to its error text: every input
// is a script (made valid UTF-8 if it is not, after trying it as given),
// lexed and post-processed, its diagnostics rendered into one report, along
// with a parse failure and a message located at some of its tokens and
// quoting their texts; then the whole script goes through the entry (both
// parsers and the analyzer). The front end must not crash or trip a
// sanitizer; the token list must be consistent with the text; the report
// must be valid UTF-8 without a raw control character (C0, DEL, C1,
// bidirectional controls); a printable script never gets "parser is
// unsound" (a defect of the front end, never a fault of the script); and
// time, output and allocations must stay in proportion to the input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <time.h>

#include "fuzz_checks.h"
#include "ql/diagnostics/compliant_failure.h"
#include "ql/diagnostics/error_report.h"
#include "ql/diagnostics/syntax_diagnostic.h"
#include "ql/front_end/front_end.h"
#include "ql/lexer/postprocess.h"
#include "ql/unicode/utf8.h"

namespace {

using namespace nuxo::ql;

// Reports are bounded in number and in the width of the source they show;
// what grows with the input is only the texts quoted from it.
constexpr std::size_t kOutputPerInputByte = 16;
constexpr std::size_t kOutputSlack = 4 << 20;
// Largest single allocation: token and diagnostic tables grow with the
// input, never with its square.
constexpr std::size_t kBytesPerInputByte = 512;
constexpr std::size_t kAllocationSlack = 1 << 20;
// Generous: sanitizers and a loaded machine slow everything down (the fixed
// part covers a hundred reports over windows of a thousand characters); a
// quadratic pass over 64 KiB still exceeds it by far.
constexpr double kSecondsBase = 5.0;
constexpr double kSecondsPerInputByte = 50e-6;

void check(bool ok, const char* what) { nuxo::fuzz::check(ok, "front-end", what); }

// Invalid bytes replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const unicode::Decoded d = unicode::decode_at(bytes, i);
    if (d.length == 0) {
      unicode::append_utf8(out, U'\uFFFD');
      ++i;
    } else {
      out.append(bytes.substr(i, d.length));
      i += d.length;
    }
  }
  return out;
}

bool is_raw_control(char32_t c) {
  return (c < 0x20 && c != '\n') || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void check_report(std::string_view report, std::size_t input_size) {
  check(report.size() <= kOutputPerInputByte * input_size + kOutputSlack, "report out of proportion to the input");
  for (std::size_t i = 0; i < report.size();) {
    const unicode::Decoded d = unicode::decode_at(report, i);
    check(d.length != 0, "report is not valid UTF-8");
    check(!is_raw_control(d.code_point), "raw control character in a report");
    i += d.length;
  }
}

void check_tokens(const TokenList& tokens, std::string_view text) {
  std::uint32_t previous_end = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const TokenSpan span = tokens.span(i);
    check(span.byte_start >= previous_end && span.byte_start < span.byte_end && span.byte_end <= text.size(),
          "token bytes out of order or outside the text");
    check(span.end_line > span.start_line || (span.end_line == span.start_line && span.end_column >= span.start_column),
          "token ends before it starts");
    previous_end = span.byte_end;
    switch (tokens[i].kind()) {
      case TokenKind::Identifier:
        (void)tokens.identifier_name(i);
        break;
      case TokenKind::StringLiteral:
        (void)tokens.string_value(i);
        break;
      case TokenKind::LiteralList:
        check(tokens.literal_list(i).size() >= syntax::LiteralItems::kMinItems, "a folded list is too short");
        break;
      case TokenKind::ReservedWord:
      case TokenKind::Punct:
      case TokenKind::IntegerLiteral:
      case TokenKind::FloatLiteral:
        break;
    }
  }
}

// The text a diagnostic could quote from token i: its name, value or bytes.
std::string quoted_text(const TokenList& tokens, std::size_t i) {
  switch (tokens[i].kind()) {
    case TokenKind::Identifier: return std::string(tokens.identifier_name(i));
    case TokenKind::StringLiteral: return std::string(tokens.string_value(i));
    default: return std::string(tokens.written(i));
  }
}

// A parse failure and a message at a few token ranges, quoting token texts
// (decoded strings may hold any character, controls included).
void add_located(const TokenList& tokens, std::string_view text, std::vector<SyntaxDiagnostic>& out) {
  const std::size_t n = tokens.size();
  if (n == 0) return;
  const TokenSpanTable table(tokens);
  const TokenRange ranges[] = {{0, n}, {n / 2, n / 2 + 1}, {n - 1, n - 1}};
  for (const TokenRange& range : ranges) {
    const std::string quoted = quoted_text(tokens, range.start < n ? range.start : n - 1);
    auto span = resolve_span_location(range, text, table);
    check(span.ok(), "span of tokens does not resolve");
    out.push_back({DiagnosticMessage{quoted, *span}});
    const RuleFrame chain[] = {{GrammarRule::Match, {0, range.start}}};
    auto failure = compliant_failure_from_chain(chain, range, quoted, quoted, text, table);
    check(failure.ok(), "parse failure does not resolve");
    out.push_back({std::move(*failure)});
  }
}

// Valid UTF-8 without a control character other than tab, line feed and
// carriage return: text a user could type.
bool printable(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode_at(text, i);
    if (d.length == 0) return false;
    if (d.code_point != '\t' && d.code_point != '\r' && is_raw_control(d.code_point)) return false;
    i += d.length;
  }
  return true;
}

void exercise_entry(std::string_view text) {
  auto result = parse_and_analyze_script(text);
  if (result.ok() || !printable(text)) return;
  check(result.error().rfind("parser is unsound", 0) != 0, "a printable script reached \"parser is unsound\"");
}

void exercise(std::string_view text) {
  exercise_entry(text);
  if (auto folded = tokenize(text, ListFolding::LiteralLists)) {
    if (auto* tokens = std::get_if<TokenResult>(&*folded)) check_tokens(tokens->tokens, text);
  }
  auto tokenized = tokenize(text);
  if (!tokenized) return;
  std::vector<SyntaxDiagnostic> diagnostics;
  std::size_t omitted = 0;
  if (auto* tokens = std::get_if<TokenResult>(&*tokenized)) {
    omitted = tokens->omitted_diagnostics;
    check_tokens(tokens->tokens, text);
    for (const LexicalDiagnostic& d : tokens->group_diagnostics) {
      diagnostics.push_back(lexical_diagnostic_to_syntax_diagnostic(d));
    }
    add_located(tokens->tokens, text, diagnostics);
  } else {
    const auto& lexical = std::get<LexicalDiagnosticsResult>(*tokenized);
    omitted = lexical.omitted_diagnostics;
    for (const LexicalDiagnostic& d : lexical.diagnostics) diagnostics.push_back(lexical_diagnostic_to_syntax_diagnostic(d));
  }
  std::string report;
  check(build_error_report(diagnostics, text, report, omitted).ok(), "rendering failed");
  check_report(report, text.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nuxo::fuzz::install_allocation_hooks();
  return 0;
}

namespace {

// CPU time of the calling thread: a run the scheduler held back on a busy
// machine is not slow.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const double start = thread_seconds();
  nuxo::fuzz::start_watching_allocations();

  exercise(bytes);
  const std::string valid = valid_utf8(bytes);
  if (valid != bytes) exercise(valid);

  const std::size_t largest = nuxo::fuzz::stop_watching_allocations();
  check(largest <= kBytesPerInputByte * size + kAllocationSlack, "allocation out of proportion to the input");
  const double elapsed = thread_seconds() - start;
  check(elapsed <= kSecondsBase + kSecondsPerInputByte * static_cast<double>(size),
        "time out of proportion to the input");
  return 0;
}
