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
//   refuse_faulty_statements/N/F
//                         a script of N statements every one of which the
//                         parser rejects, refused by nuxo_exec_start, timed
//                         beside the same script spelt right, compiled by
//                         nuxo_exec_start (nothing runs): the ratio of the
//                         two must stay flat (and under 3) as N grows from
//                         1,000 to 100,000. F 0: "RETRUN 7 AS x;" against
//                         "RETURN 7 AS x;"; F 1: an SQL dump's
//                         "INSERT INTO t (a, b) VALUES (7, 'x7');" against
//                         "CREATE (:T {a: 7, b: 'x7'});".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>
#include <variant>

#include "nuxo.h"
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
    const auto* diagnosed = diagnosis ? std::get_if<nuxo::ql::parser::DiagnosedScript>(&*diagnosis) : nullptr;
    if (diagnosed == nullptr || diagnosed->records.size() != 1) state.SkipWithError("expected one record");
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

// N statements, each spelt right or (`faulty`) rejected by the parser, of
// one shape; every statement differs from the others by its number.
std::string statements_script(std::size_t n, int shape, bool faulty) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    if (shape == 0) {
      s += (faulty ? "RETRUN " : "RETURN ") + k + " AS x;\n";
    } else if (faulty) {
      s += "INSERT INTO t (a, b) VALUES (" + k + ", 'x" + k + "');\n";
    } else {
      s += "CREATE (:T {a: " + k + ", b: 'x" + k + "'});\n";
    }
  }
  return s;
}

// Starts `script` behind a first line that differs at each call, so that no
// run reuses the handle's compiled script of the run before; true when the
// start succeeded.
bool start_script(nuxo_db* db, const std::string& script, std::uint64_t run) {
  const std::string text = "// run " + std::to_string(run) + "\n" + script;
  nuxo_stream* stream = nullptr;
  char* err = nullptr;
  const bool started = nuxo_exec_start(db, text.c_str(), &stream, &err) == NUXO_OK;
  nuxo_exec_close(stream);
  nuxo_string_free(err);
  return started;
}

void refuse_faulty_statements(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const int shape = static_cast<int>(state.range(1));
  const std::string good = statements_script(n, shape, false);
  const std::string bad = statements_script(n, shape, true);
  nuxo_db* db = nullptr;
  if (nuxo_open(nullptr, &db, nullptr) != NUXO_OK) return state.SkipWithError("open failed");
  using Clock = std::chrono::steady_clock;
  Clock::duration good_time{}, bad_time{};
  std::uint64_t run = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool compiled = start_script(db, good, ++run);
    const auto t1 = Clock::now();
    const bool refused = !start_script(db, bad, run);
    const auto t2 = Clock::now();
    if (!compiled || !refused) {
      state.SkipWithError("the good script was refused or the faulty one started");
      break;
    }
    good_time += t1 - t0;
    bad_time += t2 - t1;
  }
  nuxo_close(db);
  const double runs = static_cast<double>(state.iterations());
  const double good_ms = std::chrono::duration<double, std::milli>(good_time).count() / runs;
  const double bad_ms = std::chrono::duration<double, std::milli>(bad_time).count() / runs;
  state.counters["good_ms"] = good_ms;
  state.counters["faulty_ms"] = bad_ms;
  state.counters["ratio"] = bad_ms / good_ms;
}

BENCHMARK(report_one_fault)->Arg(2048);
BENCHMARK(report_every_fault)->Arg(2048);
BENCHMARK(diagnose_one_fault)->Arg(2048);
BENCHMARK(parse_valid)->Arg(2048);

BENCHMARK(refuse_faulty_statements)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"statements", "sql"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
