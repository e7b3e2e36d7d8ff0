// Lexer workloads:
//   lex_ascii      lex a script of ASCII queries into raw lexemes
//   tokens_ascii   lex and post-process the same script (tokens, spans, groups)
//   tokens_unicode lex and post-process a script with non-ASCII names and strings
//   lex_mixed      lex a script of mixed statements (reads, writes, comments,
//                  strings, parameters), streaming the lexemes: lexing alone
//   tokens_mixed   lex and post-process the mixed script
//   tokens_mixed_two_step  the same through the lexeme table: Lexer::run,
//                  then postprocess_tokens
//   newline_floor  memchr for newlines over the mixed script: the floor any
//                  byte-level pass over the buffer pays
// The argument is the script size in bytes (one query is about 150 bytes).
// Each checks the token count so that a fast wrong answer fails.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <string>
#include <variant>

#include "ql/lexer/lexer.h"
#include "ql/lexer/postprocess.h"

namespace {

std::string make_script(bool unicode, std::size_t size) {
  const char* ascii = "MATCH (n:Person {name: 'Alice', age: 42})-[r:KNOWS*1..3]->(m) "
                      "WHERE m.score >= 1.5e3 AND n.id <> 0x1F RETURN n.name, count(m) AS c; // tail\n";
  const char* wide = "MATCH (n:Person {name: '\u00C5sa \u4E2D\u6587', \u00E5lder: 42})-[r:K\u00C4NNER]->(m) "
                     "WHERE m.po\u00E4ng >= 1.5e3 RETURN n.namn, count(m) AS c; /* slut */\n";
  std::string s;
  while (s.size() < size) s += unicode ? wide : ascii;
  return s;
}

std::string make_mixed_script(std::size_t size) {
  static const char* const statements[] = {
      "MATCH (n:Person {name: 'Alice', age: 42})-[r:KNOWS*1..3]->(m) WHERE m.score >= 1.5e3 RETURN n.name, "
      "count(m) AS c;\n",
      "CREATE (a:City {name: \"Z\\u00fcrich\", population: 421878, tags: ['lake', 'alps']});\n",
      "MERGE (p:Person {id: $id}) ON CREATE SET p.created = datetime() ON MATCH SET p.seen = p.seen + 1;\n",
      "UNWIND range(0, 99) AS i WITH i WHERE i % 7 = 0 RETURN collect(i)[..3] AS first, size(`odd name`);\n",
      "/* maintenance */ MATCH (x) WHERE NOT (x)--() DETACH DELETE x; // orphans\n",
      "EXPLAIN MATCH (a)-[:R]->(b) RETURN a {.*, extra: b.v} ORDER BY a.k DESC SKIP 10 LIMIT 5;\n",
  };
  std::string s;
  for (std::size_t i = 0; s.size() < size; ++i) s += statements[i % std::size(statements)];
  return s;
}

std::size_t tokens_in(const nuxo::ql::PostprocessOutput& out) {
  auto* r = std::get_if<nuxo::ql::TokenResult>(&out);
  return r != nullptr ? r->tokens.size() : 0;
}

std::size_t token_count(const std::string& text) {
  auto out = nuxo::ql::tokenize(text);
  return out ? tokens_in(*out) : 0;
}

std::size_t token_count_two_step(const std::string& text) {
  auto lexemes = nuxo::ql::build_lexer().run(text);
  if (!lexemes) return 0;
  auto out = nuxo::ql::postprocess_tokens(*lexemes, text);
  return out ? tokens_in(*out) : 0;
}

void lex_ascii(benchmark::State& state) {
  const std::string text = make_script(false, static_cast<std::size_t>(state.range(0)));
  const nuxo::ql::Lexer lexer = nuxo::ql::build_lexer();
  for (auto _ : state) {
    auto lexemes = lexer.run(text);
    if (!lexemes || lexemes->empty()) state.SkipWithError("lexing failed");
    benchmark::DoNotOptimize(lexemes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void tokens(benchmark::State& state, bool unicode) {
  const std::string text = make_script(unicode, static_cast<std::size_t>(state.range(0)));
  const std::size_t expected = token_count(text);
  if (expected == 0) state.SkipWithError("no tokens");
  for (auto _ : state) {
    if (token_count(text) != expected) state.SkipWithError("token count changed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = static_cast<double>(expected);
}

void tokens_ascii(benchmark::State& state) { tokens(state, false); }
void tokens_unicode(benchmark::State& state) { tokens(state, true); }

void mixed(benchmark::State& state, std::size_t (*count)(const std::string&)) {
  const std::string text = make_mixed_script(static_cast<std::size_t>(state.range(0)));
  const std::size_t expected = count(text);
  if (expected == 0) state.SkipWithError("no tokens");
  for (auto _ : state) {
    if (count(text) != expected) state.SkipWithError("token count changed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = static_cast<double>(expected);
}

std::size_t lexeme_count(const std::string& text) {
  auto stream = nuxo::ql::build_lexer().stream(text);
  if (!stream) return 0;
  nuxo::ql::RawLexeme lexeme;
  std::size_t n = 0;
  while (stream->next(lexeme)) ++n;
  return n;
}

void lex_mixed(benchmark::State& state) { mixed(state, lexeme_count); }
void tokens_mixed(benchmark::State& state) { mixed(state, token_count); }
void tokens_mixed_two_step(benchmark::State& state) { mixed(state, token_count_two_step); }

void newline_floor(benchmark::State& state) {
  const std::string text = make_mixed_script(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::size_t lines = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
      ++lines;
      ++p;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(lex_ascii)->Arg(150)->Arg(5'000)->Arg(100'000);
BENCHMARK(tokens_ascii)->Arg(150)->Arg(5'000)->Arg(100'000);
BENCHMARK(tokens_unicode)->Arg(150)->Arg(5'000)->Arg(100'000);
// The mixed script at 100 KB and 1 MiB, side by side: the rate should not
// drop with the size.
BENCHMARK(lex_mixed)->Arg(100'000)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(tokens_mixed)->Arg(100'000)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(tokens_mixed_two_step)->Arg(100'000)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(newline_floor)->Arg(100'000)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
