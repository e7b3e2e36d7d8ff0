#pragma once
// Analysed expressions: what the analyzer makes of a parsed expression and
// what every clause carries. The lowering reads them; their debug form (see
// debug_print.h) is part of many error messages, so the names of the variants
// and of their payloads are output text.
//
// An ExprE owns its children; a copy is a deep copy. Trees may be as deep as
// the parser allows (100,000 levels and more) and no operation here may
// overflow a small thread stack: freeing is iterative, while copying,
// comparing and printing recurse through the stack guard
// (ql/support/stack_guard.h), one guarded frame per expression. Code that
// walks these trees recursively must do the same. A moved-from ExprE is an
// empty VarE.
//
// Payloads that hold patterns or clauses (PatternPredicateE,
// PatternComprehensionE, ExistentialSubqueryE) need pattern.h and clause.h
// where they are built or destroyed; the rest of this header stands alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ql/analyzer/prim_value.h"
#include "ql/support/box.h"

namespace nuxo::ql::analyzer {

struct ExprE;
struct PatternElement;
struct Pattern;
struct Clause;

// --- Ranges: the slice bounds of ListSlice and the length of a
//     variable-length relationship (pattern.h) -------------------------------

struct Bound {
  Box<ExprE> expr;
  friend bool operator==(const Bound&, const Bound&) = default;
};
struct Unbound {
  friend bool operator==(const Unbound&, const Unbound&) = default;
};
using RangeBound = std::variant<Bound, Unbound>;

struct Range {
  RangeBound start;
  RangeBound end;
  friend bool operator==(const Range&, const Range&) = default;
};

// --- Operator families ------------------------------------------------------
//
// Each family holds its operator and its operands in source order; the
// number of operands is fixed by the operator (operand_count). Build them
// with operation(), which checks it.

enum class StringOp : std::uint8_t { ConcatString };
enum class ListOp : std::uint8_t { ConcatList };
enum class ComparisonOp : std::uint8_t {
  Equals,
  NotEquals,
  LessThan,
  LessThanOrEqual,
  GreaterThan,
  GreaterThanOrEqual,
  IsNull,     // one operand
  IsNotNull,  // one operand
};
enum class BooleanOp : std::uint8_t {
  And,
  Or,
  Xor,
  Not,  // one operand
  In,
  StartsWith,
  EndsWith,
  Contains,
};
enum class ArithmeticOp : std::uint8_t {
  Neg,  // one operand
  Plus,
  Minus,
  Mul,
  Div,
  Mod,
  Pow,
};

constexpr std::size_t operand_count(StringOp) { return 2; }
constexpr std::size_t operand_count(ListOp) { return 2; }
constexpr std::size_t operand_count(ComparisonOp op) {
  return op == ComparisonOp::IsNull || op == ComparisonOp::IsNotNull ? 1 : 2;
}
constexpr std::size_t operand_count(BooleanOp op) { return op == BooleanOp::Not ? 1 : 2; }
constexpr std::size_t operand_count(ArithmeticOp op) { return op == ArithmeticOp::Neg ? 1 : 2; }

// --- The variants of ExprE, in declaration order ------------------------------

// 0: StringOp, string concatenation.
struct StringOpE {
  StringOp op;
  std::vector<ExprE> operands;
  friend bool operator==(const StringOpE&, const StringOpE&) = default;
};

// 1: ListOp, list concatenation.
struct ListOpE {
  ListOp op;
  std::vector<ExprE> operands;
  friend bool operator==(const ListOpE&, const ListOpE&) = default;
};

// 2: a literal, the homogeneous literal lists included.
struct ValueE {
  PrimV value;
  friend bool operator==(const ValueE&, const ValueE&) = default;
};

// 3: ListV, a list of expressions (empty, mixed or non-literal lists).
struct ListE {
  std::vector<ExprE> items;
  friend bool operator==(const ListE&, const ListE&) = default;
};

// 4: ListComprehension; the list predicates arrive as calls over one of these.
struct Iterator {
  std::string var;
  Box<ExprE> expression;  // the source list
  friend bool operator==(const Iterator&, const Iterator&) = default;
};
struct ListComprehensionE {
  Iterator iterator;
  std::optional<Box<ExprE>> condition;
  std::optional<Box<ExprE>> transform;
  friend bool operator==(const ListComprehensionE&, const ListComprehensionE&) = default;
};

// 5: an owned PatternComprehension (defined below).
struct PatternComprehension;
struct PatternComprehensionE {
  Box<PatternComprehension> comprehension;
  friend bool operator==(const PatternComprehensionE&, const PatternComprehensionE&) = default;
};

// 6: CaseExpr. else_ is the literal null when ELSE is missing.
struct When;
struct SCase {  // CASE test WHEN value THEN result ... END
  Box<ExprE> test;
  std::vector<When> when;
  Box<ExprE> else_;
  friend bool operator==(const SCase&, const SCase&) = default;
};
struct GCase {  // CASE WHEN predicate THEN result ... END
  std::vector<When> when;
  Box<ExprE> else_;
  friend bool operator==(const GCase&, const GCase&) = default;
};
struct CaseE {
  std::variant<SCase, GCase> form;
  friend bool operator==(const CaseE&, const CaseE&) = default;
};

// 7: Alias, a projection item with its output name.
struct AliasE {
  Box<ExprE> expr;
  std::string name;
  friend bool operator==(const AliasE&, const AliasE&) = default;
};

// 8 to 10: the operator families above.
struct ComparisonOpE {
  ComparisonOp op;
  std::vector<ExprE> operands;
  friend bool operator==(const ComparisonOpE&, const ComparisonOpE&) = default;
};
struct BooleanOpE {
  BooleanOp op;
  std::vector<ExprE> operands;
  friend bool operator==(const BooleanOpE&, const BooleanOpE&) = default;
};
struct ArithmeticE {
  ArithmeticOp op;
  std::vector<ExprE> operands;
  friend bool operator==(const ArithmeticE&, const ArithmeticE&) = default;
};

// 11: a variable; the projection star is the name "*".
struct VarE {
  std::string name;
  friend bool operator==(const VarE&, const VarE&) = default;
};

// 12: a function call, the name as written.
struct FunctionE {
  std::string name;
  std::vector<ExprE> args;
  bool distinct = false;  // DISTINCT inside the call
  friend bool operator==(const FunctionE&, const FunctionE&) = default;
};

// 13: GeneralOp. Assign, PlusAssign and RemoveLabels occur only as SET,
// REMOVE and MERGE items; AddLabels is also a label test. A property target
// is a chain of PropertyAccess.
struct PlusPrime {
  Box<ExprE> lhs;
  Box<ExprE> rhs;
  friend bool operator==(const PlusPrime&, const PlusPrime&) = default;
};
struct PropertyAccess {
  Box<ExprE> object;
  Box<ExprE> key;
  friend bool operator==(const PropertyAccess&, const PropertyAccess&) = default;
};
struct ListAccess {
  Box<ExprE> list;
  Box<ExprE> index;
  friend bool operator==(const ListAccess&, const ListAccess&) = default;
};
struct ListSlice {
  Box<ExprE> list;
  Range range;
  friend bool operator==(const ListSlice&, const ListSlice&) = default;
};
struct Assign {
  Box<ExprE> target;
  Box<ExprE> value;
  friend bool operator==(const Assign&, const Assign&) = default;
};
struct PlusAssign {
  Box<ExprE> target;
  Box<ExprE> value;
  friend bool operator==(const PlusAssign&, const PlusAssign&) = default;
};
struct AddLabels {
  Box<ExprE> target;
  std::vector<std::string> labels;
  friend bool operator==(const AddLabels&, const AddLabels&) = default;
};
struct RemoveLabels {
  Box<ExprE> target;
  std::vector<std::string> labels;
  friend bool operator==(const RemoveLabels&, const RemoveLabels&) = default;
};
using GeneralOp =
    std::variant<PlusPrime, PropertyAccess, ListAccess, ListSlice, Assign, PlusAssign, AddLabels, RemoveLabels>;
struct GeneralOpE {
  GeneralOp op;
  friend bool operator==(const GeneralOpE&, const GeneralOpE&) = default;
};

// 14: a parameter, named without "$".
struct ParameterE {
  std::string name;
  friend bool operator==(const ParameterE&, const ParameterE&) = default;
};

// 15: ExprError, an expression that analysis found invalid; every lowering
// refuses it.
struct TypcheckError {
  std::string message;
  friend bool operator==(const TypcheckError&, const TypcheckError&) = default;
};
struct DivisionByZero {
  friend bool operator==(const DivisionByZero&, const DivisionByZero&) = default;
};
struct ErrorE {
  std::variant<TypcheckError, DivisionByZero> error;
  friend bool operator==(const ErrorE&, const ErrorE&) = default;
};

// 16: a map literal, entries in written order, repeated keys kept.
struct MapEntry;
struct MapE {
  std::vector<MapEntry> entries;
  friend bool operator==(const MapE&, const MapE&) = default;
};

// 17: PatternPredicate, a pattern used as an expression.
struct PatternPredicateE {
  std::vector<PatternElement> pattern;
  friend bool operator==(const PatternPredicateE&, const PatternPredicateE&) = default;
};

// 18: an owned ExistentialSubquery (defined below).
struct ExistentialSubquery;
struct ExistentialSubqueryE {
  Box<ExistentialSubquery> subquery;
  friend bool operator==(const ExistentialSubqueryE&, const ExistentialSubqueryE&) = default;
};

// --- ExprE --------------------------------------------------------------------

struct ExprE {
  using Node = std::variant<StringOpE, ListOpE, ValueE, ListE, ListComprehensionE, PatternComprehensionE, CaseE,
                            AliasE, ComparisonOpE, BooleanOpE, ArithmeticE, VarE, FunctionE, GeneralOpE, ParameterE,
                            ErrorE, MapE, PatternPredicateE, ExistentialSubqueryE>;

  // One constructor per variant. All special members live in the .cpp: they
  // guard against depth and need every payload complete.
  ExprE(StringOpE v);
  ExprE(ListOpE v);
  ExprE(ValueE v);
  ExprE(ListE v);
  ExprE(ListComprehensionE v);
  ExprE(PatternComprehensionE v);
  ExprE(CaseE v);
  ExprE(AliasE v);
  ExprE(ComparisonOpE v);
  ExprE(BooleanOpE v);
  ExprE(ArithmeticE v);
  ExprE(VarE v);
  ExprE(FunctionE v);
  ExprE(GeneralOpE v);
  ExprE(ParameterE v);
  ExprE(ErrorE v);
  ExprE(MapE v);
  ExprE(PatternPredicateE v);
  ExprE(ExistentialSubqueryE v);

  ExprE(const ExprE& other);
  ExprE(ExprE&& other) noexcept;
  ExprE& operator=(const ExprE& other);
  ExprE& operator=(ExprE&& other) noexcept;
  ~ExprE();

  friend bool operator==(const ExprE& a, const ExprE& b);

  Node node;
};

// The entries of MapE and the property lists of patterns.
struct MapEntry {
  std::string key;
  ExprE value;
  friend bool operator==(const MapEntry&, const MapEntry&) = default;
};

struct When {
  ExprE predicate_or_value;  // a predicate in GCase, a value in SCase
  Box<ExprE> result;
  friend bool operator==(const When&, const When&) = default;
};

// The WHERE of a clause, of a procedure's YIELD, of a pattern comprehension
// and of a pattern-form EXISTS.
struct Where {
  ExprE expr;
  friend bool operator==(const Where&, const Where&) = default;
};

struct PatternComprehension {
  std::optional<std::string> var_assign;  // the path variable, not declared
  std::vector<PatternElement> pattern;
  std::optional<Where> where_;
  Box<ExprE> expr;  // the projected value
  friend bool operator==(const PatternComprehension&, const PatternComprehension&) = default;
};

// EXISTS { patterns WHERE w } and EXISTS { query }.
struct ExistentialPatternWhere {
  std::vector<Pattern> pattern;
  std::optional<Where> where_;
  friend bool operator==(const ExistentialPatternWhere&, const ExistentialPatternWhere&) = default;
};
struct RegularQuery {
  std::vector<Clause> clauses;
  friend bool operator==(const RegularQuery&, const RegularQuery&) = default;
};
struct ExistentialSubquery {
  std::variant<ExistentialPatternWhere, RegularQuery> form;  // PatternWhere, RegularQuery
  friend bool operator==(const ExistentialSubquery&, const ExistentialSubquery&) = default;
};

// --- Building operator expressions --------------------------------------------
// REQUIRES: the operator takes as many operands as given (operand_count).

ExprE operation(StringOp op, ExprE lhs, ExprE rhs);
ExprE operation(ListOp op, ExprE lhs, ExprE rhs);
ExprE operation(ComparisonOp op, ExprE operand);
ExprE operation(ComparisonOp op, ExprE lhs, ExprE rhs);
ExprE operation(BooleanOp op, ExprE operand);
ExprE operation(BooleanOp op, ExprE lhs, ExprE rhs);
ExprE operation(ArithmeticOp op, ExprE operand);
ExprE operation(ArithmeticOp op, ExprE lhs, ExprE rhs);

}  // namespace nuxo::ql::analyzer
