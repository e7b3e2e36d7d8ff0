// From a faulty script to its error text, at 256 KiB, 512 KiB and 1 MiB, for
// four shapes of script:
//   lines     one error per line ("RETURN a # b")
//   long_line one line of errors ("# # # ...")
//   brackets  unclosed brackets, about 100,000 per MiB ("(abcdefgh ")
//   valid     valid statements, no diagnostics
// Two stages each: tokenize_<shape> lexes and post-processes (keeping the
// first 100 diagnostics, counting the others); report_<shape> turns them into
// the error text (long lines cut to a window). Both must grow in proportion to the script: the rate in
// bytes per second stays flat across the three sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "ql/diagnostics/error_report.h"
#include "ql/diagnostics/syntax_diagnostic.h"
#include "ql/lexer/postprocess.h"

namespace {

using namespace nuxo::ql;

enum class Shape { Lines, LongLine, Brackets, Valid };

std::string make_script(Shape shape, std::size_t size) {
  const char* unit = "";
  switch (shape) {
    case Shape::Lines: unit = "RETURN a # b\n"; break;
    case Shape::LongLine: unit = "# "; break;
    case Shape::Brackets: unit = "(abcdefgh "; break;
    case Shape::Valid:
      unit = "MATCH (n:Person {name: 'Alice'})-[r:KNOWS*1..3]->(m) WHERE m.score >= 1.5e3 RETURN n.name, count(m);\n";
      break;
  }
  std::string s;
  while (s.size() < size) s += unit;
  return s;
}

// The diagnostics kept of a script, as the front end hands them over.
std::vector<SyntaxDiagnostic> diagnostics_of(const std::vector<LexicalDiagnostic>& lexical) {
  std::vector<SyntaxDiagnostic> diagnostics;
  diagnostics.reserve(lexical.size());
  for (const LexicalDiagnostic& d : lexical) diagnostics.push_back(lexical_diagnostic_to_syntax_diagnostic(d));
  return diagnostics;
}

const std::vector<LexicalDiagnostic>& kept(const PostprocessOutput& out) {
  return std::holds_alternative<TokenResult>(out) ? std::get<TokenResult>(out).group_diagnostics
                                                  : std::get<LexicalDiagnosticsResult>(out).diagnostics;
}

std::size_t omitted(const PostprocessOutput& out) {
  return std::holds_alternative<TokenResult>(out) ? std::get<TokenResult>(out).omitted_diagnostics
                                                  : std::get<LexicalDiagnosticsResult>(out).omitted_diagnostics;
}

void tokenize_stage(benchmark::State& state, Shape shape) {
  const std::string text = make_script(shape, static_cast<std::size_t>(state.range(0)));
  std::size_t diagnostics = 0;
  for (auto _ : state) {
    auto out = tokenize(text);
    if (!out) {
      state.SkipWithError("not lexed");
      break;
    }
    diagnostics = kept(*out).size() + omitted(*out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
}

void report_stage(benchmark::State& state, Shape shape) {
  const std::string text = make_script(shape, static_cast<std::size_t>(state.range(0)));
  auto out = tokenize(text);
  if (!out) {
    state.SkipWithError("not lexed");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<SyntaxDiagnostic> diagnostics = diagnostics_of(kept(*out));
    std::string report;
    if (!build_error_report(diagnostics, text, report, omitted(*out)).ok()) state.SkipWithError("rendering failed");
    bytes = report.size();
    benchmark::DoNotOptimize(report);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["report_bytes"] = static_cast<double>(bytes);
}

void tokenize_lines(benchmark::State& s) { tokenize_stage(s, Shape::Lines); }
void tokenize_long_line(benchmark::State& s) { tokenize_stage(s, Shape::LongLine); }
void tokenize_brackets(benchmark::State& s) { tokenize_stage(s, Shape::Brackets); }
void tokenize_valid(benchmark::State& s) { tokenize_stage(s, Shape::Valid); }
void report_lines(benchmark::State& s) { report_stage(s, Shape::Lines); }
void report_long_line(benchmark::State& s) { report_stage(s, Shape::LongLine); }
void report_brackets(benchmark::State& s) { report_stage(s, Shape::Brackets); }
void report_valid(benchmark::State& s) { report_stage(s, Shape::Valid); }

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(256 << 10)->Arg(512 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
}

BENCHMARK(tokenize_lines)->Apply(sizes);
BENCHMARK(report_lines)->Apply(sizes);
BENCHMARK(tokenize_long_line)->Apply(sizes);
BENCHMARK(report_long_line)->Apply(sizes);
BENCHMARK(tokenize_brackets)->Apply(sizes);
BENCHMARK(report_brackets)->Apply(sizes);
BENCHMARK(tokenize_valid)->Apply(sizes);
BENCHMARK(report_valid)->Apply(sizes);

}  // namespace
