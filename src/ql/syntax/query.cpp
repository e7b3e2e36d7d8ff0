/*
 * Tells whether a query writes by testing its lists of updating clauses, without looking inside
 * expressions or subqueries.
 */
#include "ql/syntax/query.h"

#include "ql/support/overloaded.h"

namespace nuxo::ql::syntax {

bool has_updating_clauses(const SingleQuery& query) {
  return std::visit(Overloaded{
                        [](const SinglePartQuery& q) { return !q.updating.empty(); },
                        [](const MultiPartQuery& q) {
                          // The WITH parts come first, so one part with updates settles the answer
                          // early.
                          for (const auto& part : q.parts) {
                            if (!part.updating.empty()) return true;
                          }
                          return !q.final_part.updating.empty();
                        },
                    },
                    query.node);
}

}  // namespace nuxo::ql::syntax
