// Syntax-error workloads: the cost of answering a faulty script. The
// diagnostic parser runs only after the compliant parser has rejected a
// script, so its time adds to a failed parse, never to a good one.
//   report_one_fault      a 2 KB script whose last statement is faulty: the
//                         error text, through the entry (lexing, compliant
//                         parse, diagnostic parse, report)
//   report_every_fault    a 2 KB script whose every statement is faulty
//   diagnose_one_fault    the diagnostic parser alone over the first script
//   parse_valid           the baseline: the compliant parse of the first
//                         script with its fault mended
// The argument is the script size in bytes.
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>
#include <variant>

#include "ql/front_end/front_end.h"
#include "ql/front_end/script_parse.h"
#include "ql/lexer/postprocess.h"
#include "ql/parser/diagnostic/diagnostic_script.h"

namespace {

using nuxo::ql::FrontEndSteps;

const char* const kGood[] = {
    "MATCH (n:Person {name: 'Alice'})-[r:KNOWS]->(m:Person) WHERE m.age >= 30 RETURN n.name, m.name ORDER BY "
    "m.name LIMIT 10;\n",
    "MERGE (p:Person {id: $id}) ON CREATE SET p.created = 1 ON MATCH SET p.seen = p.seen + 1 RETURN p;\n",
    "UNWIND range(0, 99) AS i WITH i WHERE i % 7 = 0 RETURN collect(i) AS sevens, count(*) AS c;\n",
    "MATCH (a:City)<-[:LIVES_IN]-(p:Person) WITH a, count(p) AS people WHERE people > 100 RETURN a.name, "
    "people;\n",
};

// Faults users make: a doubled comma, a misspelt keyword, a mistyped
// operator, a missing RETURN.
const char* const kFaulty[] = {
    "MATCH (n:Person {name: 'Alice'})-[r:KNOWS]->(m:Person) WHERE m.age >= 30 RETURN n.name,, m.name ORDER BY "
    "m.name LIMIT 10;\n",
    "MERGE (p:Person {id: $id}) ON CREATE SET p.created = 1 ON MATCH SET p.seen = p.seen + 1 RETRN p;\n",
    "UNWIND range(0, 99) AS i WITH i WHERE i % 7 == 0 RETURN collect(i) AS sevens, count(*) AS c;\n",
    "MATCH (a:City)<-[:LIVES_IN]-(p:Person) WITH a, count(p) AS people WHERE people > 100;\n",
};

// Good statements up to `size` bytes; the last is `last`.
std::string make_script(std::size_t size, const char* last, bool all_faulty) {
  std::string s;
  for (std::size_t i = 0; s.size() + std::char_traits<char>::length(last) < size; ++i) {
    s += all_faulty ? kFaulty[i % std::size(kFaulty)] : kGood[i % std::size(kGood)];
  }
  s += last;
  return s;
}

FrontEndSteps steps() {
  FrontEndSteps s;
  s.analyze = [](const nuxo::ql::syntax::Statement&, std::string_view, const nuxo::ql::TokenSpanTable&) {
    return nuxo::ql::analyzer::StatementAnalysis{nuxo::ql::analyzer::StatementAnalysis::Analyzed{{}, {}}};
  };
  return s;
}

void report(benchmark::State& state, bool all_faulty) {
  const std::string script = make_script(static_cast<std::size_t>(state.range(0)), kFaulty[0], all_faulty);
  const FrontEndSteps s = steps();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = nuxo::ql::parse_and_analyze_script(script, s);
    if (r || r.error().rfind("Error: ", 0) != 0) state.SkipWithError("no syntax error report");
    bytes = r ? 0 : r.error().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["report_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
}

void report_one_fault(benchmark::State& state) { report(state, false); }
void report_every_fault(benchmark::State& state) { report(state, true); }

void diagnose_one_fault(benchmark::State& state) {
  const std::string script = make_script(static_cast<std::size_t>(state.range(0)), kFaulty[0], false);
  auto lexed = nuxo::ql::tokenize(script);
  if (!lexed) return state.SkipWithError("lexing failed");
  const nuxo::ql::TokenList& tokens = std::get<nuxo::ql::TokenResult>(*lexed).tokens;
  for (auto _ : state) {
    auto diagnosis = nuxo::ql::parser::diagnose_script(tokens);
    const auto* records = diagnosis ? std::get_if<std::vector<nuxo::ql::DiagnosticRecord>>(&*diagnosis) : nullptr;
    if (records == nullptr || records->size() != 1) state.SkipWithError("expected one record");
    benchmark::DoNotOptimize(diagnosis);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
}

void parse_valid(benchmark::State& state) {
  const std::string script = make_script(static_cast<std::size_t>(state.range(0)), kGood[0], false);
  for (auto _ : state) {
    auto parsed = nuxo::ql::parse_script(script);
    if (!std::holds_alternative<nuxo::ql::ParsedScript>(parsed)) state.SkipWithError("script rejected");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
}

BENCHMARK(report_one_fault)->Arg(2048);
BENCHMARK(report_every_fault)->Arg(2048);
BENCHMARK(diagnose_one_fault)->Arg(2048);
BENCHMARK(parse_valid)->Arg(2048);

}  // namespace
