/*
 * Tests how a call of a db.index query procedure becomes a source: its arguments are checked, and
 * either a fulltext source, a vector source or an error comes out. The builders fix the entity and
 * score names, so a case shows just the arguments under test. lowered shortens the outcome to one
 * line, and a single table compares these lines with the expected ones.
 */
#include "core/engine/ir/index_procedure_source.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ql/analyzer/clause.h"
#include "ql/analyzer/expression.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

namespace qa = ql::analyzer;

qa::ExprE prim(qa::PrimV value) { return qa::ExprE(qa::ValueE{std::move(value)}); }
qa::ExprE text(const char* s) { return prim(qa::StringV{s}); }
qa::ExprE integer(std::int64_t v) { return prim(qa::IntV{v}); }

// A call without a limit holds an empty optional, which the first case expects to be read as 1000.
qa::Clause fulltext(qa::ExprE name, qa::ExprE query, std::optional<qa::ExprE> limit = std::nullopt) {
  return qa::Clause{qa::FulltextQueryNodes{qa::IndexTarget::Node, std::move(name), std::move(query), std::move(limit),
                                           "node", "score", std::nullopt}};
}
// The target also decides the procedure name in an error, queryNodes or queryRelationships.
qa::Clause vector(qa::ExprE k, qa::ExprE query, qa::IndexTarget target = qa::IndexTarget::Node) {
  return qa::Clause{qa::VectorQueryNodes{target, text("v"), std::move(k), std::move(query), "node", "score",
                                         std::nullopt}};
}

// A short form of the result: the limit or k, or the error.
std::string lowered(const qa::Clause& clause) {
  auto source = lower_index_procedure_call(clause);
  if (!source) return "error: " + query_error_to_text(source.error());
  if (const auto* f = std::get_if<FulltextProcedureSource>(&*source))
    return "fulltext " + f->index_name + " '" + f->query + "' limit " + std::to_string(f->limit);
  // Whatever is not a fulltext source has to be a vector source here, since std::get throws for
  // another alternative.
  const auto& v = std::get<VectorProcedureSource>(*source);
  // A null pointer means that the query is not a list, which the short form reports as text.
  const auto* list = std::get_if<types::ListValue>(&v.query);
  return "vector k " + std::to_string(v.k) +
         (list != nullptr ? " list of " + std::to_string(list->size()) : std::string(" text"));
}

TEST(IndexProcedureSource, ArgumentsAreCheckedInOrder) {
  // Integers and floats may be mixed in one query list, but a variable among them makes the call
  // fail.
  qa::ListE mixed{{integer(1), prim(qa::FloatV{2.5}), integer(3)}};
  qa::ListE with_var{{integer(1), qa::ExprE(qa::VarE{"x"})}};
  // Zero is the lowest value accepted for both the limit and k, and -1 is refused. A lone float is
  // neither text nor a list, so it fails as a query. The Match clause shows that a clause of the
  // wrong kind comes back as an error value too.
  const std::pair<qa::Clause, std::string> cases[] = {
      {fulltext(text("ft"), text("hello")), "fulltext ft 'hello' limit 1000"},
      {fulltext(text("ft"), text("hello"), integer(0)), "fulltext ft 'hello' limit 0"},
      {fulltext(integer(1), text("hello")),
       "error: Invalid query: db.index.fulltext.queryNodes fulltext index name must be a string literal or bound "
       "string parameter"},
      {fulltext(text("ft"), qa::ExprE(qa::VarE{"q"})),
       "error: Invalid query: db.index.fulltext.queryNodes fulltext query must be a string literal or bound string "
       "parameter"},
      {fulltext(text("ft"), text("q"), integer(-1)),
       "error: Invalid query: db.index.fulltext.queryNodes options.limit must be a non-negative integer literal"},
      {vector(integer(0), text("embed me")), "vector k 0 text"},
      {vector(integer(-1), text("x")),
       "error: Invalid query: db.index.vector.queryNodes numberOfNearestNeighbours must be a non-negative integer "
       "literal"},
      {vector(integer(2), prim(qa::FloatV{1.5})),
       "error: Invalid query: db.index.vector.queryNodes query must be a string literal, bound string parameter, "
       "numeric list literal, or bound numeric list parameter"},
      {vector(integer(2), qa::ExprE(mixed)), "vector k 2 list of 3"},
      {vector(integer(2), qa::ExprE(with_var), qa::IndexTarget::Relationship),
       "error: Invalid query: db.index.vector.queryRelationships query list must contain literal values"},
      {qa::Clause{qa::Match{}}, "error: Invalid query: internal: expected db.index.* query procedure call"},
  };
  for (const auto& [clause, expected] : cases) EXPECT_EQ(lowered(clause), expected);
}

}  // namespace
}  // namespace nuxo::core
