// Compile time of RETURN/WITH statements, from text:
//   compile_statement   parse, analyse and compile (compile_script): the
//                       baseline
//   lower_statement     the same, then every block lowered into its staged
//                       segment
// Argument 0 is a typical statement of about 200 bytes, 1 one of about 2 KB.
// Each checks its outcome so that a fast wrong answer fails the run.
#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "core/engine/ir/hybrid_block.h"
#include "core/engine/script_compilation.h"

namespace {

namespace qa = nuxo::ql::analyzer;

constexpr const char* kTypical =
    "UNWIND range(1, 20) AS i WITH i, i * 2 AS d, toLower('ROW-' + toString(i)) AS label WHERE d > 4 "
    "RETURN label, d + i AS total, sum(i) AS s, count(*) AS c ORDER BY total DESC SKIP 1 LIMIT 5";

// A WITH chain carrying its columns through twelve stages, then a wide
// RETURN with aggregates.
constexpr int kStages = 12;

std::string make_large() {
  std::string text = "UNWIND range(1, 100) AS i WITH i, i * 2 AS d, 'n' + toString(i) AS s0";
  std::string carried = "i, d, s0";
  for (int k = 1; k <= kStages; ++k) {
    const std::string n = std::to_string(k);
    text += " WITH " + carried + ", (d + i * " + n + ") % 7 AS v" + n + ", toLower(s0 + '-" + n + "') AS s" + n +
            " WHERE i > " + n;
    carried += ", v" + n + ", s" + n;
  }
  text += " RETURN s0";
  for (int k = 1; k <= kStages; ++k) {
    const std::string n = std::to_string(k);
    text += ", sum(v" + n + ") + " + n + " AS t" + n + ", max(size(s" + n + ")) AS m" + n;
  }
  text += ", count(*) AS c ORDER BY c DESC, s0 LIMIT 10";
  return text;
}

const std::string& statement(std::int64_t which) {
  static const std::string typical = kTypical;
  static const std::string large = make_large();
  return which == 0 ? typical : large;
}

void compile_statement(benchmark::State& state) {
  const std::string& text = statement(state.range(0));
  for (auto _ : state) {
    auto compiled = nuxo::core::compile_script(text);
    if (!compiled || compiled->size() != 1) state.SkipWithError("the statement did not compile");
    benchmark::DoNotOptimize(compiled);
  }
  state.SetLabel(std::to_string(text.size()) + " bytes");
}

void lower_statement(benchmark::State& state) {
  const std::string& text = statement(state.range(0));
  const nuxo::core::FunctionRegistry registry = nuxo::core::build_function_registry();
  for (auto _ : state) {
    auto compiled = nuxo::core::compile_script(text);
    if (!compiled || compiled->size() != 1) {
      state.SkipWithError("the statement did not compile");
      break;
    }
    auto blocks = nuxo::core::split_statement_blocks(std::get<qa::Query>(compiled->front().node).clauses);
    if (!blocks) {
      state.SkipWithError("the statement did not split");
      break;
    }
    nuxo::core::BlockScope scope;
    for (const nuxo::core::QueryBlock& block : *blocks) {
      auto segment = nuxo::core::lower_hybrid_block(registry, block, scope);
      if (!segment || !segment->projection) {
        state.SkipWithError("a block did not lower");
        break;
      }
      benchmark::DoNotOptimize(segment);
    }
  }
  state.SetLabel(std::to_string(text.size()) + " bytes");
}

}  // namespace

BENCHMARK(compile_statement)->Arg(0)->Arg(1);
BENCHMARK(lower_statement)->Arg(0)->Arg(1);
