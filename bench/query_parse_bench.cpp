// Compliant query grammar workloads, over token lists lexed beforehand:
//   parse_typical        emit-mode parse of a corpus of typical queries; the
//                        statements/s counter is the parse throughput
//   check_typical        the same in check mode (no tree is built)
//   tokenize_typical     lexing and post-processing the same corpus: the
//                        baseline the parse is measured against
//   parse_2kb_query      one query of about 2 KB (a multi-part query with long
//                        predicates, maps, lists and a CASE), emit mode
// Each checks that every query parsed, so that a fast failure fails the run.
#include <benchmark/benchmark.h>

#include <string>
#include <variant>
#include <vector>

#include "ql/lexer/postprocess.h"
#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/parser.h"

namespace {

using nuxo::ql::TokenList;
using nuxo::ql::TokenResult;
using nuxo::ql::parser::ParseMode;

// Reads, writes, a variable-length path, a CASE and a procedure call; changing the mix shifts the
// figures of all three typical workloads.
const char* const kTypicalQueries[] = {
    "MATCH (n:Person) WHERE n.age > 30 RETURN n.name AS name ORDER BY name LIMIT 10",
    "MATCH (u:User {id: $id})-[:FOLLOWS]->(f:User) RETURN f.name ORDER BY f.name",
    "MATCH (a:Account)-[t:TRANSFER*1..4]->(b:Account) WHERE a.id = $from AND b.id = $to RETURN t",
    "MATCH (u:User)-[:POSTED]->(p:Post) WHERE p.created > $since RETURN u, count(p) AS posts ORDER BY posts DESC",
    "MATCH (m:Movie)<-[:ACTED_IN]-(a:Actor) WITH m, collect(a.name) AS cast RETURN m.title, cast",
    "CREATE (n:Person {name: $name, born: $born}) RETURN id(n)",
    "MERGE (p:Person {id: $id}) ON CREATE SET p.created = timestamp() ON MATCH SET p.seen = p.seen + 1",
    "UNWIND $rows AS row MERGE (n:Item {sku: row.sku}) SET n += row.props",
    "MATCH (n:Temp) WHERE n.expires < $now DETACH DELETE n",
    "MATCH (n) WHERE n.name STARTS WITH 'A' AND NOT n:Hidden RETURN n.name, labels(n) SKIP $skip LIMIT $limit",
    "MATCH (n) RETURN CASE WHEN n.age < 18 THEN 'minor' ELSE 'adult' END AS group, count(*) AS c",
    "CALL db.index.vector.queryNodes('idx', 10, $q) YIELD node, score RETURN node.title, score",
};

// Each text must lex to a TokenResult, since the result is unpacked directly. The tokens are moved
// out, and the lists keep the order of the texts.
std::vector<TokenList> lex_all(const std::vector<std::string>& texts) {
  std::vector<TokenList> lists;
  for (const std::string& text : texts) {
    auto out = nuxo::ql::tokenize(text);
    lists.push_back(std::move(std::get<TokenResult>(*out).tokens));
  }
  return lists;
}

// Built on the first call and kept until exit, so the returned reference stays valid and later
// benchmarks reuse the same strings.
const std::vector<std::string>& typical_texts() {
  static const std::vector<std::string> texts(std::begin(kTypicalQueries), std::end(kTypicalQueries));
  return texts;
}

// The mode is a template argument, so both modes run the same loop and their figures differ only
// by the work of the parser.
template <ParseMode M>
void parse_corpus(benchmark::State& state, const std::vector<TokenList>& lists) {
  // One iteration is a pass over the whole corpus, so the reported time is for all twelve queries
  // together, not for one.
  for (auto _ : state) {
    for (const TokenList& tokens : lists) {
      auto out = nuxo::ql::parser::parse_whole(tokens, nuxo::ql::parser::query<M>);
      // SkipWithError marks the run as failed but does not leave the loop; the remaining lists are
      // still parsed.
      if (!out.value) state.SkipWithError("a query did not parse");
      // Keeps the compiler from dropping a parse whose result is otherwise hardly used.
      benchmark::DoNotOptimize(out);
    }
  }
  // kIsRate divides the total by the measured time: 1,000 passes over 12 queries in half a second
  // give 24,000 statements/s.
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * lists.size()), benchmark::Counter::kIsRate);
}

// lex_all runs as an argument, before parse_corpus enters its timed loop, so no lexing is counted
// here.
void parse_typical(benchmark::State& state) { parse_corpus<ParseMode::Emit>(state, lex_all(typical_texts())); }
void check_typical(benchmark::State& state) { parse_corpus<ParseMode::Check>(state, lex_all(typical_texts())); }

void tokenize_typical(benchmark::State& state) {
  const std::vector<std::string>& texts = typical_texts();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      // Lexing is inside the timed loop here, one text at a time; the strings themselves are made
      // before it.
      auto out = nuxo::ql::tokenize(text);
      if (!out) state.SkipWithError("lexing failed");
      benchmark::DoNotOptimize(out);
    }
  }
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * texts.size()), benchmark::Counter::kIsRate);
}

std::string two_kb_query() {
  std::string q =
      "MATCH (a:Person {id: $id, active: true})-[k:KNOWS*1..3]->(b:Person)<-[:WORKS_AT]-(c:Company {country: 'SE'}) "
      "WHERE ";
  // The size is tested before each predicate is added, so the text ends a little past the bound.
  // The opening is 115 characters, a predicate 84 with a one-digit number and 88 with two: ten
  // make 955, six more 1,483, still under 1,490, so a seventeenth brings it to 1,571. The number
  // in each predicate keeps its property, parameter and literal distinct.
  for (int i = 0; q.size() < 1490; ++i) {
    const std::string n = std::to_string(i);
    q += "(b.score" + n + " >= $min" + n + " AND b.name STARTS WITH 'A" + n + "' OR b.tags[" + n +
         "] IN ['x', 'y', 'z']) AND ";
  }
  // Every predicate above ends in AND, so this tail has to begin with a condition for the WHERE to
  // be complete.
  q +=
      "NOT b:Hidden WITH a, b, c, count(*) AS shared, collect(DISTINCT c.name)[..5] AS companies "
      "WHERE shared > 1 AND ALL(x IN companies WHERE x IS NOT NULL) "
      "OPTIONAL MATCH (b)-[r:LIKES]->(p:Post) WHERE p.created > $since "
      "RETURN a.name AS person, b.name AS friend, shared, companies, "
      "{count: count(p), last: max(p.created), kinds: [x IN collect(p.kind) WHERE x <> 'spam' | toUpper(x)]} AS posts, "
      "CASE WHEN shared > 10 THEN 'close' WHEN shared > 3 THEN 'known' ELSE 'distant' END AS tier "
      "ORDER BY shared DESC, friend ASC SKIP $skip LIMIT $limit";
  return q;
}

void parse_2kb_query(benchmark::State& state) {
  const std::vector<std::string> texts{two_kb_query()};
  // Lexed once before the loop; the list has a single entry, which every iteration parses again.
  const std::vector<TokenList> lists = lex_all(texts);
  for (auto _ : state) {
    auto out = nuxo::ql::parser::parse_whole(lists[0], nuxo::ql::parser::query<ParseMode::Emit>);
    if (!out.value) state.SkipWithError("the query did not parse");
    benchmark::DoNotOptimize(out);
  }
  // Plain values, not rates: the time of one iteration divided by either gives the cost per byte
  // or per token.
  state.counters["bytes"] = static_cast<double>(texts[0].size());
  state.counters["tokens"] = static_cast<double>(lists[0].size());
}

}  // namespace

BENCHMARK(parse_typical);
BENCHMARK(check_typical);
BENCHMARK(tokenize_typical);
// One iteration here is a single query, unlike the corpus passes above, so the times are not
// directly comparable.
BENCHMARK(parse_2kb_query)->Unit(benchmark::kMicrosecond);
