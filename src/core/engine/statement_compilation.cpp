/*
 * Normalises clause lists in three steps chained by compile_owned: computed inline properties
 * first, then runs of MATCH, then runs of CREATE. The lists are passed by value and moved from
 * step to step, so only compile_statement copies. match_run_end decides how far a run of MATCH
 * clauses reaches and merge_matches folds that range into one clause. compile_analyzed_statement
 * applies the chain to each clause list of a statement separately, so runs never join across the
 * branches of a UNION.
 */
#include "core/engine/statement_compilation.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "core/engine/block_expr_tests.h"
#include "core/engine/inline_props_where.h"
#include "core/engine/ir/block_operations.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;

bool has_relationship(const std::vector<qa::Pattern>& patterns) {
  for (const auto& p : patterns) {
    for (const auto& element : p.pattern) {
      if (std::holds_alternative<qa::RelationPattern>(element.node)) return true;
    }
  }
  return false;
}

// One Match from a run of Match clauses, taken apart.
qa::Match merge_matches(std::span<qa::Clause> run) {
  // A lone MATCH passes through untouched, without a separator.
  if (run.size() == 1) return std::move(std::get<qa::Match>(run[0].node));
  qa::Match out;
  for (std::size_t i = 0; i < run.size(); ++i) {
    auto& m = std::get<qa::Match>(run[i].node);
    // Has to be computed before the next line moves the patterns out. For MATCH (a)-[r]->(b) MATCH
    // (c) MATCH (c)-[s]->(d) the result is the first pattern, a separator, then the other two: (c)
    // holds no relationship and the last clause never gets a separator.
    const bool separated = i + 1 < run.size() && has_relationship(m.pattern);
    for (auto& p : m.pattern) out.pattern.push_back(std::move(p));
    if (separated) out.pattern.push_back(qa::Pattern{});
    if (!m.where_) continue;
    if (!out.where_) {
      out.where_ = std::move(m.where_);
    } else {
      out.where_ = qa::Where{qa::operation(qa::BooleanOp::And, std::move(out.where_->expr), std::move(m.where_->expr))};
    }
  }
  return out;
}

// The names `patterns` bind, path variables included.
void add_bound_names(const std::vector<qa::Pattern>& patterns, NameSet& names) {
  for (const qa::Pattern& p : patterns) {
    if (p.var) names.insert(*p.var);
  }
  names.merge(pattern_var_names(patterns));
}

// The end of the run of MATCH clauses from `begin`. A run ends before a MATCH
// that binds a name the run's WHERE reads but the run does not bind: an
// EXISTS body declared it for itself, and merged into one WHERE the body
// would read the later MATCH's new variable as its own.
std::size_t match_run_end(const std::vector<qa::Clause>& clauses, std::size_t begin) {
  // Returns begin itself when that clause is no MATCH. Otherwise the run has at least one clause,
  // since read is still empty at the first test.
  NameSet bound;
  NameSet read;
  std::size_t end = begin;
  for (; end < clauses.size(); ++end) {
    const auto* m = std::get_if<qa::Match>(&clauses[end].node);
    if (m == nullptr) break;
    NameSet binds;
    add_bound_names(m->pattern, binds);
    if (std::any_of(binds.begin(), binds.end(),
                    [&](const std::string& name) { return read.contains(name) && !bound.contains(name); })) {
      break;
    }
    // The names are recorded after the test and before this clause's WHERE is read. After MATCH
    // (a) WHERE EXISTS { (a)-->(b) }, bound is {a} and read is {a, b}, so a following MATCH (b)
    // ends the run and starts its own.
    bound.merge(binds);
    if (m->where_) collect_expr_var_names(m->where_->expr, read);
  }
  return end;
}

std::vector<qa::Clause> merge_match_runs(std::vector<qa::Clause> clauses) {
  std::vector<qa::Clause> out;
  out.reserve(clauses.size());
  for (std::size_t i = 0; i < clauses.size();) {
    const std::size_t end = match_run_end(clauses, i);
    // Not a MATCH: move it over unchanged and step by one.
    if (end == i) {
      out.push_back(std::move(clauses[i++]));
      continue;
    }
    // The clauses in this range are emptied by the merge; i then jumps past them, so none is read
    // again.
    out.push_back(qa::Clause{merge_matches(std::span<qa::Clause>(clauses).subspan(i, end - i))});
    i = end;
  }
  return out;
}

// Collects the patterns of adjacent CREATE clauses: CREATE (a) CREATE (b) SET a.x = 1 CREATE (c)
// gives Create with a and b, the Set, then Create with c.
std::vector<qa::Clause> merge_create_runs(std::vector<qa::Clause> clauses) {
  std::vector<qa::Clause> out;
  out.reserve(clauses.size());
  std::optional<qa::Create> pending;
  auto flush = [&] {
    if (pending) out.push_back(qa::Clause{std::move(*pending)});
    // Moving the value out leaves the optional engaged, so without the reset the next flush would
    // emit a second Create.
    pending.reset();
  };
  for (auto& c : clauses) {
    if (auto* create = std::get_if<qa::Create>(&c.node)) {
      if (!pending) pending.emplace();
      for (auto& p : create->patterns) pending->patterns.push_back(std::move(p));
      continue;
    }
    // The pending CREATE goes out before the clause that ended its run, which keeps the clause
    // order.
    flush();
    out.push_back(std::move(c));
  }
  // Emits a run that reaches the end of the list.
  flush();
  return out;
}

// The property rewrite comes first so that the run merging works on the WHEREs it leaves behind,
// both when it looks for names read and when it joins conditions.
std::vector<qa::Clause> compile_owned(std::vector<qa::Clause> clauses) {
  return merge_create_runs(merge_match_runs(computed_inline_props_to_where(std::move(clauses))));
}

}  // namespace

std::vector<qa::Clause> compile_statement(std::span<const qa::Clause> clauses) {
  return compile_owned(std::vector<qa::Clause>(clauses.begin(), clauses.end()));
}

qa::AnalyzedStatement compile_analyzed_statement(qa::AnalyzedStatement statement) {
  std::visit(ql::Overloaded{
                 [](qa::Query& q) { q.clauses = compile_owned(std::move(q.clauses)); },
                 [](qa::Union& u) {
                   u.first = compile_owned(std::move(u.first));
                   for (auto& b : u.branches) b.clauses = compile_owned(std::move(b.clauses));
                 },
                 [](qa::Explain& e) { e.clauses = compile_owned(std::move(e.clauses)); },
                 [](auto&) {},
             },
             statement.node);
  return statement;
}

}  // namespace nuxo::core
