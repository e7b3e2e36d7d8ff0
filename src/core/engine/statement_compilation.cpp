#include "core/engine/statement_compilation.h"

#include <optional>
#include <utility>

#include "core/engine/inline_props_where.h"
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
  if (run.size() == 1) return std::move(std::get<qa::Match>(run[0].node));
  qa::Match out;
  for (std::size_t i = 0; i < run.size(); ++i) {
    auto& m = std::get<qa::Match>(run[i].node);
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

std::vector<qa::Clause> merge_match_runs(std::vector<qa::Clause> clauses) {
  std::vector<qa::Clause> out;
  out.reserve(clauses.size());
  for (std::size_t i = 0; i < clauses.size();) {
    std::size_t end = i;
    while (end < clauses.size() && std::holds_alternative<qa::Match>(clauses[end].node)) ++end;
    if (end == i) {
      out.push_back(std::move(clauses[i++]));
      continue;
    }
    out.push_back(qa::Clause{merge_matches(std::span<qa::Clause>(clauses).subspan(i, end - i))});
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
