// Front-end workloads over whole scripts, from text:
//   tokenize_script     lexing and post-processing a script of mixed
//                       statements: the baseline
//   parse_script        the same script lexed and parsed into statements
//                       (commands, constraints with types, PRAGMA, EXPLAIN and
//                       queries), as the entry does before the analysis
//   reject_script       a script whose last statement the compliant parser
//                       rejects, up to the rendered report of its failure
// The argument is the number of statements. Each checks its outcome so that a
// fast wrong answer fails the run.
//   deep_script/S/N/F   one expression nested N levels deep in shape S (0
//                       lists, 1 maps, 2 parentheses, 3 comprehensions, 4
//                       CASE), with a fault at the bottom when F is 1,
//                       through the whole front end
//   flat_script/S/N/F   the baseline: a flat list of variables as long as
//                       the deep script of the same arguments
// The deep script must cost about what the flat one costs, at every depth:
// nesting past the budget is refused at the level that passes it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>

#include "ql/diagnostics/error_report.h"
#include "ql/front_end/front_end.h"
#include "ql/front_end/script_parse.h"
#include "ql/lexer/postprocess.h"

namespace {

const char* const kStatements[] = {
    "CREATE INDEX person_name IF NOT EXISTS FOR (n:Person) ON (n.name, n.born)",
    "CREATE CONSTRAINT FOR (n:User) REQUIRE n.age IS :: INTEGER NOT NULL | LIST<STRING NOT NULL>",
    "CREATE VECTOR INDEX docs FOR (d:Doc) ON (d.embedding) OPTIONS {indexConfig: {dimensions: 384, m: 16}}",
    "MATCH (n:Person) WHERE n.age > 30 RETURN n.name AS name ORDER BY name LIMIT 10",
    "PRAGMA db.cache_size = 2000",
    "EXPLAIN MATCH (a)-[:KNOWS*1..3]->(b) RETURN b",
    "MERGE (p:Person {id: $id}) ON CREATE SET p.created = timestamp()",
    "DROP INDEX person_name IF EXISTS",
};

std::string make_script(std::size_t statements) {
  std::string text;
  for (std::size_t i = 0; i < statements; ++i) {
    text += kStatements[i % std::size(kStatements)];
    text += ";\n";
  }
  return text;
}

void tokenize_script(benchmark::State& state) {
  const std::string text = make_script(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto out = nuxo::ql::tokenize(text);
    if (!out) state.SkipWithError("lexing failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parse_script(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::string text = make_script(count);
  for (auto _ : state) {
    nuxo::ql::ScriptParse out = nuxo::ql::parse_script(text);
    const auto* parsed = std::get_if<nuxo::ql::ParsedScript>(&out);
    if (parsed == nullptr || parsed->statements.size() != count) state.SkipWithError("the script did not parse");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void reject_script(benchmark::State& state) {
  std::string text = make_script(static_cast<std::size_t>(state.range(0)));
  text += "CREATE INDEX FOR (n:A|B) ON n.x";
  for (auto _ : state) {
    nuxo::ql::ScriptParse out = nuxo::ql::parse_script(text);
    const auto* failed = std::get_if<nuxo::ql::FrontEndDiagnostics>(&out);
    std::string report;
    if (failed == nullptr || !nuxo::ql::build_error_report(failed->diagnostics, text, report)) {
      state.SkipWithError("the script was not rejected with a report");
    }
    benchmark::DoNotOptimize(report);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

struct DeepShape {
  const char* open;
  const char* close;
  bool refused;  // past the budget at 1,000 levels
};

const DeepShape kDeepShapes[] = {
    {"[", "]", true},
    {"{a: ", "}", true},
    {"(", ")", true},
    {"[x IN ", " | x]", true},
    {"CASE WHEN true THEN ", " END", true},
};

std::string repeated(std::string_view part, std::size_t n) {
  std::string out;
  out.reserve(part.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += part;
  return out;
}

std::string deep_text(const benchmark::State& state) {
  const DeepShape& shape = kDeepShapes[state.range(0)];
  const auto levels = static_cast<std::size_t>(state.range(1));
  const std::string bottom = state.range(2) != 0 ? "[1 +]" : "[1]";
  return "RETURN " + repeated(shape.open, levels) + bottom + repeated(shape.close, levels) + " AS x";
}

std::string flat_text(const benchmark::State& state) {
  const std::size_t size = deep_text(state).size();
  std::string text = "UNWIND [1] AS x RETURN [";
  while (text.size() + 12 < size) text += "x, ";
  text += state.range(2) != 0 ? "x +] AS x" : "x] AS x";
  return text;
}

// Runs the front end over `text` and checks that it is answered (refused
// when `refused`).
void front_end(benchmark::State& state, const std::string& text, bool refused) {
  for (auto _ : state) {
    auto out = nuxo::ql::parse_and_analyze_script(text);
    if (out.ok() == refused) state.SkipWithError(refused ? "the script was not refused" : "the script failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void deep_script(benchmark::State& state) {
  front_end(state, deep_text(state), state.range(2) != 0 || kDeepShapes[state.range(0)].refused);
}

void flat_script(benchmark::State& state) { front_end(state, flat_text(state), state.range(2) != 0); }

void deep_arguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "levels", "fault"});
  for (std::int64_t shape = 0; shape < static_cast<std::int64_t>(std::size(kDeepShapes)); ++shape) {
    for (std::int64_t levels : {1'000, 10'000, 100'000}) {
      for (std::int64_t fault : {0, 1}) b->Args({shape, levels, fault});
    }
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(tokenize_script)->Arg(8)->Arg(128);
BENCHMARK(parse_script)->Arg(8)->Arg(128);
BENCHMARK(reject_script)->Arg(8)->Arg(128);
BENCHMARK(deep_script)->Apply(deep_arguments);
BENCHMARK(flat_script)->Apply(deep_arguments);

}  // namespace
