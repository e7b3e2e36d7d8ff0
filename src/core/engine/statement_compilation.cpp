#include "core/engine/statement_compilation.h"

#include <optional>
#include <utility>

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

// One Match from a run of Match clauses.
qa::Match merge_matches(std::span<const qa::Clause> run) {
  qa::Match out;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const auto& m = std::get<qa::Match>(run[i].node);
    for (const auto& p : m.pattern) out.pattern.push_back(p);
    if (i + 1 < run.size() && has_relationship(m.pattern)) out.pattern.push_back(qa::Pattern{});
    if (!m.where_) continue;
    if (!out.where_) {
      out.where_ = m.where_;
    } else {
      out.where_ = qa::Where{qa::operation(qa::BooleanOp::And, std::move(out.where_->expr), m.where_->expr)};
    }
  }
  return out;
}

std::vector<qa::Clause> merge_match_runs(std::span<const qa::Clause> clauses) {
  std::vector<qa::Clause> out;
  out.reserve(clauses.size());
  for (std::size_t i = 0; i < clauses.size();) {
    std::size_t end = i;
    while (end < clauses.size() && std::holds_alternative<qa::Match>(clauses[end].node)) ++end;
    if (end == i) {
      out.push_back(clauses[i++]);
      continue;
    }
    out.push_back(qa::Clause{merge_matches(clauses.subspan(i, end - i))});
    i = end;
  }
  return out;
}

std::vector<qa::Clause> merge_create_runs(std::vector<qa::Clause> clauses) {
  std::vector<qa::Clause> out;
  out.reserve(clauses.size());
  std::optional<qa::Create> pending;
  auto flush = [&] {
    if (pending) out.push_back(qa::Clause{std::move(*pending)});
    pending.reset();
  };
  for (auto& c : clauses) {
    if (auto* create = std::get_if<qa::Create>(&c.node)) {
      if (!pending) pending.emplace();
      for (auto& p : create->patterns) pending->patterns.push_back(std::move(p));
      continue;
    }
    flush();
    out.push_back(std::move(c));
  }
  flush();
  return out;
}

}  // namespace

std::vector<qa::Clause> compile_statement(std::span<const qa::Clause> clauses) {
  return merge_create_runs(merge_match_runs(clauses));
}

qa::AnalyzedStatement compile_analyzed_statement(const qa::AnalyzedStatement& statement) {
  return std::visit(ql::Overloaded{
                        [](const qa::Query& q) { return qa::AnalyzedStatement{qa::Query{compile_statement(q.clauses)}}; },
                        [](const qa::Union& u) {
                          qa::Union out{compile_statement(u.first), {}};
                          for (const auto& b : u.branches) {
                            out.branches.push_back(qa::UnionBranch{compile_statement(b.clauses), b.all});
                          }
                          return qa::AnalyzedStatement{std::move(out)};
                        },
                        [](const qa::Explain& e) {
                          return qa::AnalyzedStatement{qa::Explain{compile_statement(e.clauses), e.analyze}};
                        },
                        [&](const auto&) { return statement; },
                    },
                    statement.node);
}

}  // namespace nuxo::core
