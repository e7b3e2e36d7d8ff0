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
#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "ql/diagnostics/error_report.h"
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

BENCHMARK(tokenize_script)->Arg(8)->Arg(128);
BENCHMARK(parse_script)->Arg(8)->Arg(128);
BENCHMARK(reject_script)->Arg(8)->Arg(128);

}  // namespace
