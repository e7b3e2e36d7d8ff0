#pragma once
// Analysed clauses: the clause list of a query, as the analyzer builds it and
// statement compilation merges it. Clauses are not IR values; their
// expressions are ExprE and their patterns Pattern.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ql/analyzer/expression.h"
#include "ql/analyzer/pattern.h"

namespace nuxo::ql::analyzer {

enum class SortOrder : std::uint8_t { Asc, Desc };

struct OrderBy {
  ExprE expr;
  SortOrder order = SortOrder::Asc;
  friend bool operator==(const OrderBy&, const OrderBy&) = default;
};
struct Skip {
  ExprE expr;
  friend bool operator==(const Skip&, const Skip&) = default;
};
struct Limit {
  ExprE expr;
  friend bool operator==(const Limit&, const Limit&) = default;
};

// The entity kind an index procedure searches and yields, and the kind of
// entity an index or constraint command covers.
enum class IndexTarget : std::uint8_t { Node, Relationship };

// --- The variants of Clause, in declaration order ----------------------------

// 0: MATCH.
struct Match {
  std::vector<Pattern> pattern;
  std::optional<Where> where_;
  friend bool operator==(const Match&, const Match&) = default;
};
// 1: OPTIONAL MATCH, always wrapping a Match.
struct OptionalMatch {
  Match match_;
  friend bool operator==(const OptionalMatch&, const OptionalMatch&) = default;
};
// 2: never produced by the analyzer; the block split passes over it.
struct MandatoryMatch {
  Match match_;
  friend bool operator==(const MandatoryMatch&, const MandatoryMatch&) = default;
};
// 3: CREATE.
struct Create {
  std::vector<Pattern> patterns;
  friend bool operator==(const Create&, const Create&) = default;
};
// 4: MERGE; the SET items are GeneralOpE items as in Set.
struct Merge {
  Pattern pattern;
  std::vector<ExprE> on_create_set;
  std::vector<ExprE> on_match_set;
  friend bool operator==(const Merge&, const Merge&) = default;
};
// 5: SET and REMOVE: GeneralOpE Assign, PlusAssign, AddLabels, RemoveLabels.
struct Set {
  std::vector<ExprE> items;
  friend bool operator==(const Set&, const Set&) = default;
};
// 6: WITH. The projection items are plain expressions or AliasE; the star
// is a first item VarE("*").
struct With {
  std::vector<ExprE> exprs;
  bool distinct = false;
  std::optional<Where> where_;
  std::vector<OrderBy> order_by;
  std::optional<Skip> skip;
  std::optional<Limit> limit;
  friend bool operator==(const With&, const With&) = default;
};
// 7: RETURN, items as in With.
struct Return {
  std::vector<ExprE> exprs;
  bool distinct = false;
  std::vector<OrderBy> order_by;
  std::optional<Skip> skip;
  std::optional<Limit> limit;
  friend bool operator==(const Return&, const Return&) = default;
};
// 8: UNWIND expr AS as_var.
struct Unwind {
  ExprE expr;
  std::string as_var;
  friend bool operator==(const Unwind&, const Unwind&) = default;
};
// 9: CALL of a full-text index query procedure; node_var and score_var are
// the names the entity and its score are yielded under.
struct FulltextQueryNodes {
  IndexTarget target = IndexTarget::Node;
  ExprE index_name;
  ExprE query;
  std::optional<ExprE> limit;
  std::string node_var;
  std::string score_var;
  std::optional<Where> where_;
  friend bool operator==(const FulltextQueryNodes&, const FulltextQueryNodes&) = default;
};
// 10: CALL of a vector index query procedure.
struct VectorQueryNodes {
  IndexTarget target = IndexTarget::Node;
  ExprE index_name;
  ExprE k;
  ExprE query;
  std::string node_var;
  std::string score_var;
  std::optional<Where> where_;
  friend bool operator==(const VectorQueryNodes&, const VectorQueryNodes&) = default;
};
// 11: DELETE.
struct Delete {
  std::vector<ExprE> exprs;
  friend bool operator==(const Delete&, const Delete&) = default;
};
// 12: DETACH DELETE.
struct DetachDelete {
  std::vector<ExprE> exprs;
  friend bool operator==(const DetachDelete&, const DetachDelete&) = default;
};

struct Clause {
  std::variant<Match, OptionalMatch, MandatoryMatch, Create, Merge, Set, With, Return, Unwind, FulltextQueryNodes,
               VectorQueryNodes, Delete, DetachDelete>
      node;
  friend bool operator==(const Clause&, const Clause&) = default;
};

}  // namespace nuxo::ql::analyzer
