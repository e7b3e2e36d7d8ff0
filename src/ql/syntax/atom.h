#pragma once
// Atoms: the fourteen forms at the bottom of an expression, in the order the
// parser tries them. Child expressions are boxed or held in lists; the query
// of an EXISTS subquery and the pattern-holding atoms are boxed.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "ql/support/box.h"
#include "ql/syntax/expression.h"
#include "ql/syntax/literal.h"
#include "ql/syntax/name.h"
#include "ql/syntax/pattern.h"
#include "ql/syntax/span.h"

namespace nuxo::ql::syntax {

struct RegularQuery;

// x IN list [WHERE predicate], shared by list comprehensions and quantifiers.
struct FilterExpression {
  Name variable;
  Box<Expression> list;
  std::optional<Box<Expression>> where;
  friend bool operator==(const FilterExpression&, const FilterExpression&) = default;
};

struct CaseAlternative {
  Box<Expression> when;
  Box<Expression> then;
  friend bool operator==(const CaseAlternative&, const CaseAlternative&) = default;
};

// CASE [subject] WHEN ... THEN ... [ELSE ...] END
struct CaseExpression {
  std::optional<Box<Expression>> subject;     // present in the simple form
  std::vector<CaseAlternative> alternatives;  // at least one
  std::optional<Box<Expression>> otherwise;   // the ELSE expression
  friend bool operator==(const CaseExpression&, const CaseExpression&) = default;
};

struct CountStar {
  friend bool operator==(const CountStar&, const CountStar&) = default;
};

// [x IN list WHERE p | projection]
struct ListComprehension {
  FilterExpression filter;
  std::optional<Box<Expression>> projection;
  friend bool operator==(const ListComprehension&, const ListComprehension&) = default;
};

// [p = (a)-->(b) WHERE w | projection]
struct PatternComprehension {
  std::optional<Name> path_variable;
  RelationshipsPattern pattern;
  std::optional<Box<Expression>> where;
  Box<Expression> projection;
  friend bool operator==(const PatternComprehension&, const PatternComprehension&) = default;
};

// Stored in the tree; do not renumber.
enum class QuantifierKind : std::uint8_t { All = 0, Any = 1, None = 2, Single = 3 };

// ALL | ANY | NONE | SINGLE (x IN list [WHERE p])
struct Quantifier {
  QuantifierKind kind{};
  FilterExpression filter;
  friend bool operator==(const Quantifier&, const Quantifier&) = default;
};

struct Parenthesized {
  Box<Expression> inner;
  friend bool operator==(const Parenthesized&, const Parenthesized&) = default;
};

// ns.name([DISTINCT] arguments)
struct FunctionInvocation {
  FunctionName name;
  bool distinct = false;
  std::vector<Expression> arguments;  // possibly empty
  friend bool operator==(const FunctionInvocation&, const FunctionInvocation&) = default;
};

// EXISTS { query } or EXISTS { [MATCH] pattern [WHERE w] }
struct ExistentialSubquery {
  // The pattern form; MATCH before the pattern changes nothing but the
  // words of the reports about it.
  struct MatchBody {
    Pattern pattern;
    std::optional<Box<Expression>> where;
    bool match_keyword = false;
    friend bool operator==(const MatchBody&, const MatchBody&) = default;
  };

  std::variant<Box<RegularQuery>, MatchBody> body;
  friend bool operator==(const ExistentialSubquery&, const ExistentialSubquery&) = default;
};

struct Variable {
  Name name;
  friend bool operator==(const Variable&, const Variable&) = default;
};

// The two pattern-holding alternatives are boxed: inline they would make every
// atom, most of which are variables and literals, several times larger.
struct Atom {
  std::variant<Literal, ListLiteral, MapLiteral, Parameter, CaseExpression, CountStar, ListComprehension,
               Box<PatternComprehension>, Quantifier, Box<RelationshipsPattern>, Parenthesized, FunctionInvocation,
               ExistentialSubquery, Variable>
      node;
  TokenRange span;  // the atom's first token through its last
  friend bool operator==(const Atom&, const Atom&) = default;
};

}  // namespace nuxo::ql::syntax
