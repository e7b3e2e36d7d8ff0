#pragma once
// What the analyzer finds wrong with a statement without stopping: each
// finding is collected in order, and its class decides whether the statement
// is rejected once its analysis is done. Warnings never reject a statement
// and are dropped when the script succeeds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ql/analyzer/binding_kind.h"
#include "ql/analyzer/expression_context.h"
#include "ql/analyzer/inferred_type.h"
#include "ql/diagnostics/source_location.h"

namespace nuxo::ql::analyzer {

// The updating clause a pattern finding is made in.
enum class WritingClause : std::uint8_t { Create, Merge };

// The clause of a row count.
enum class RowCountClause : std::uint8_t { Skip, Limit };

struct SemanticError {
  // Scope findings. The span is absent for names declared without one (the
  // outputs of a procedure call, the columns of YIELD *).
  struct NoSuchVariable {
    std::string name;
    std::optional<TokenRange> span;
    friend bool operator==(const NoSuchVariable&, const NoSuchVariable&) = default;
  };
  struct IllegallyShadowing {
    std::string name;
    std::optional<TokenRange> span;
    friend bool operator==(const IllegallyShadowing&, const IllegallyShadowing&) = default;
  };
  // An operand of an unexpected kind: `construct` is the enclosing operation,
  // `operand` the offending operand, which locates the finding.
  struct TypeMismatch {
    InferredType got;
    std::vector<InferredType> expected;
    ExpressionContext construct;
    ExpressionContext operand;
    friend bool operator==(const TypeMismatch&, const TypeMismatch&) = default;
  };
  // Constant folding, located at the operation.
  struct IntegerDivisionByZero {
    ExpressionContext context;
    friend bool operator==(const IntegerDivisionByZero&, const IntegerDivisionByZero&) = default;
  };
  struct IntegerModuloByZero {
    ExpressionContext context;
    friend bool operator==(const IntegerModuloByZero&, const IntegerModuloByZero&) = default;
  };
  struct RealDivideByZero {
    ExpressionContext context;
    friend bool operator==(const RealDivideByZero&, const RealDivideByZero&) = default;
  };
  struct RealModuloByZero {
    ExpressionContext context;
    friend bool operator==(const RealModuloByZero&, const RealModuloByZero&) = default;
  };
  struct IntegerNumericOverflow {
    ExpressionContext context;
    friend bool operator==(const IntegerNumericOverflow&, const IntegerNumericOverflow&) = default;
  };
  struct RealNumericOverflow {
    ExpressionContext context;
    friend bool operator==(const RealNumericOverflow&, const RealNumericOverflow&) = default;
  };
  // The span of the repeated key.
  struct DuplicateMapKey {
    TokenRange span;
    friend bool operator==(const DuplicateMapKey&, const DuplicateMapKey&) = default;
  };
  // Commands and patterns: reported without a location.
  struct IndexVariableMismatch {
    friend bool operator==(const IndexVariableMismatch&, const IndexVariableMismatch&) = default;
  };
  struct VectorCachePolicyNeedsEmbedder {
    friend bool operator==(const VectorCachePolicyNeedsEmbedder&, const VectorCachePolicyNeedsEmbedder&) = default;
  };
  struct ConstraintVariableMismatch {
    friend bool operator==(const ConstraintVariableMismatch&, const ConstraintVariableMismatch&) = default;
  };
  struct InvalidRange {
    friend bool operator==(const InvalidRange&, const InvalidRange&) = default;
  };
  struct InvalidRelationshipDirection {
    friend bool operator==(const InvalidRelationshipDirection&, const InvalidRelationshipDirection&) = default;
  };
  struct InvalidBareDots {
    friend bool operator==(const InvalidBareDots&, const InvalidBareDots&) = default;
  };
  // Queries without a meaning, located at the offending occurrence. A name
  // bound as one kind and used as another in a pattern.
  struct VariableKindConflict {
    std::string name;
    std::optional<TokenRange> span;
    BindingKind bound;
    BindingKind used;
    friend bool operator==(const VariableKindConflict&, const VariableKindConflict&) = default;
  };
  // One relationship variable twice in one clause's pattern.
  struct RepeatedRelationshipVariable {
    std::string name;
    std::optional<TokenRange> span;
    friend bool operator==(const RepeatedRelationshipVariable&, const RepeatedRelationshipVariable&) = default;
  };
  // Two items of one projection with one output name.
  struct DuplicateColumnName {
    std::string name;
    std::optional<TokenRange> span;
    friend bool operator==(const DuplicateColumnName&, const DuplicateColumnName&) = default;
  };
  // UNWIND to a name that is already bound.
  struct VariableAlreadyBound {
    std::string name;
    std::optional<TokenRange> span;
    friend bool operator==(const VariableAlreadyBound&, const VariableAlreadyBound&) = default;
  };
  // A name read next to an aggregate that is not a grouping key.
  struct NotAGroupingKey {
    std::string name;
    std::optional<TokenRange> span;
    friend bool operator==(const NotAGroupingKey&, const NotAGroupingKey&) = default;
  };
  // An aggregate in the ORDER BY of a projection that aggregates nothing.
  struct AggregateInOrderBy {
    std::optional<TokenRange> span;
    friend bool operator==(const AggregateInOrderBy&, const AggregateInOrderBy&) = default;
  };
  // ORDER BY after DISTINCT or aggregation reading a name not projected.
  struct VariableNotProjected {
    std::string name;
    std::optional<TokenRange> span;
    friend bool operator==(const VariableNotProjected&, const VariableNotProjected&) = default;
  };
  // A pattern predicate naming a variable that is bound nowhere.
  struct PatternPredicateNewVariable {
    std::string name;
    std::optional<TokenRange> span;
    friend bool operator==(const PatternPredicateNewVariable&, const PatternPredicateNewVariable&) = default;
  };
  // A name first declared inside a pattern test (EXISTS { pattern }), read
  // or matched after it: it has no value there.
  struct PatternTestVariable {
    std::string name;
    std::optional<TokenRange> span;
    friend bool operator==(const PatternTestVariable&, const PatternTestVariable&) = default;
  };
  // A name read where nothing binds it.
  struct UnboundVariable {
    std::string name;
    std::optional<TokenRange> span;
    friend bool operator==(const UnboundVariable&, const UnboundVariable&) = default;
  };
  // A CREATE or MERGE relationship without exactly one type: at the second
  // type, or at the relationship when it has none.
  struct WrittenRelationshipTypes {
    WritingClause clause{};
    std::optional<TokenRange> span;
    friend bool operator==(const WrittenRelationshipTypes&, const WrittenRelationshipTypes&) = default;
  };
  // A CREATE relationship without a direction.
  struct UndirectedCreate {
    std::optional<TokenRange> span;
    friend bool operator==(const UndirectedCreate&, const UndirectedCreate&) = default;
  };
  // A CREATE or MERGE relationship with a length range, at the range.
  struct VariableLengthWrite {
    WritingClause clause{};
    std::optional<TokenRange> span;
    friend bool operator==(const VariableLengthWrite&, const VariableLengthWrite&) = default;
  };
  // A MERGE pattern property written as null, at the value: no entity ever
  // matches it.
  struct MergeNullProperty {
    std::string key;
    std::optional<TokenRange> span;
    friend bool operator==(const MergeNullProperty&, const MergeNullProperty&) = default;
  };
  // A MERGE relationship's end that is neither bound before the clause nor
  // given labels or properties, at the node pattern; `name` is its variable,
  // none when it has none.
  struct MergeEndpointUnbound {
    std::optional<std::string> name;
    std::optional<TokenRange> span;
    friend bool operator==(const MergeEndpointUnbound&, const MergeEndpointUnbound&) = default;
  };
  // A call of a function the engine does not have, at its name.
  struct UnknownFunction {
    std::string name;
    std::optional<TokenRange> span;
    friend bool operator==(const UnknownFunction&, const UnknownFunction&) = default;
  };
  // A call of a known function the engine refuses as written (argument
  // count, DISTINCT); the engine's text, at the call's name.
  struct RefusedFunctionCall {
    std::string message;
    std::optional<TokenRange> span;
    friend bool operator==(const RefusedFunctionCall&, const RefusedFunctionCall&) = default;
  };
  // An aggregate call outside the items of RETURN and WITH (and their ORDER
  // BY): in WHERE, a comprehension, another aggregate's argument or an
  // updating clause.
  struct MisplacedAggregate {
    std::string name;
    std::optional<TokenRange> span;
    friend bool operator==(const MisplacedAggregate&, const MisplacedAggregate&) = default;
  };
  // A random value inside an aggregate's argument.
  struct NonConstantAggregateArgument {
    std::string name;
    std::optional<TokenRange> span;
    friend bool operator==(const NonConstantAggregateArgument&, const NonConstantAggregateArgument&) = default;
  };
  // A WITH item that is an expression without AS.
  struct UnaliasedWithExpression {
    std::optional<TokenRange> span;
    friend bool operator==(const UnaliasedWithExpression&, const UnaliasedWithExpression&) = default;
  };
  // SKIP or LIMIT reading a variable, at the read.
  struct RowCountReadsVariable {
    RowCountClause clause{};
    std::string name;
    std::optional<TokenRange> span;
    friend bool operator==(const RowCountReadsVariable&, const RowCountReadsVariable&) = default;
  };
  // SKIP or LIMIT whose constant is no non-negative integer; `value` is its
  // source form, when it has one.
  struct InvalidRowCount {
    RowCountClause clause{};
    std::optional<std::string> value;
    std::optional<TokenRange> span;
    friend bool operator==(const InvalidRowCount&, const InvalidRowCount&) = default;
  };
  // `x IN value` where the value is certainly no list (a number, text,
  // boolean or map literal, a node, a date ...); `value` is its source form,
  // when it has one.
  struct InOverNonList {
    std::optional<std::string> value;
    std::optional<TokenRange> span;
    friend bool operator==(const InOverNonList&, const InOverNonList&) = default;
  };
  // UNION and UNION ALL in one query, at the branch that mixes them.
  struct MixedUnion {
    std::optional<TokenRange> span;
    friend bool operator==(const MixedUnion&, const MixedUnion&) = default;
  };
  // A UNION branch with an updating clause, at the branch.
  struct UnionWithWrites {
    std::optional<TokenRange> span;
    friend bool operator==(const UnionWithWrites&, const UnionWithWrites&) = default;
  };
  // A UNION branch returning other columns than the first branch, at the
  // branch; made only where every column name of both is certain.
  struct DifferentUnionColumns {
    std::vector<std::string> expected;
    std::vector<std::string> got;
    std::optional<TokenRange> span;
    friend bool operator==(const DifferentUnionColumns&, const DifferentUnionColumns&) = default;
  };
  // A variable-length relationship whose bound lies above kMaxWalkHops, at
  // the range.
  struct WalkBoundTooLarge {
    std::optional<TokenRange> span;
    friend bool operator==(const WalkBoundTooLarge&, const WalkBoundTooLarge&) = default;
  };
  // A variable declared with a name the engine keeps for its own (see
  // kReservedVariablePrefix), located at the declaration.
  struct ReservedVariableName {
    std::string name;
    std::optional<TokenRange> span;
    friend bool operator==(const ReservedVariableName&, const ReservedVariableName&) = default;
  };

  // An operand that certainly is not what its operation takes (labels() of
  // a path, a property of a number, DELETE of a boolean), at the operand.
  // `got` is its source form and kind.
  struct InvalidArgumentKind {
    std::string operation;
    std::string expected;
    std::string got;
    std::optional<TokenRange> span;
    friend bool operator==(const InvalidArgumentKind&, const InvalidArgumentKind&) = default;
  };
  // A SET value that certainly holds a node, relationship or path, which no
  // property can store, at the value. `what` names it ("a node", "a list
  // holding a path"); `got` is the value's source form.
  struct InvalidPropertyType {
    std::string what;
    std::string got;
    std::optional<TokenRange> span;
    friend bool operator==(const InvalidPropertyType&, const InvalidPropertyType&) = default;
  };
  // A pattern predicate used as a value (a projected item, a function's
  // argument), at the pattern.
  struct PatternAsValue {
    std::optional<TokenRange> span;
    friend bool operator==(const PatternAsValue&, const PatternAsValue&) = default;
  };

  // RETURN * where no variable the user named is bound, at the star;
  // `clause` is "RETURN".
  struct NoVariablesInScope {
    std::string clause;
    std::optional<TokenRange> span;
    friend bool operator==(const NoVariablesInScope&, const NoVariablesInScope&) = default;
  };

  // A variable-length relationship named by a variable already bound to
  // what it cannot walk, at the variable; `bound` says what it is bound to
  // ("is bound as a relationship").
  struct BoundVariableLengthRelationship {
    std::string name;
    std::string bound;
    std::optional<TokenRange> span;
    friend bool operator==(const BoundVariableLengthRelationship&, const BoundVariableLengthRelationship&) = default;
  };

  std::variant<NoSuchVariable, IllegallyShadowing, TypeMismatch, IntegerDivisionByZero, IntegerModuloByZero,
               RealDivideByZero, RealModuloByZero, IntegerNumericOverflow, RealNumericOverflow, DuplicateMapKey,
               IndexVariableMismatch, VectorCachePolicyNeedsEmbedder, ConstraintVariableMismatch, InvalidRange,
               InvalidRelationshipDirection, InvalidBareDots, VariableKindConflict, RepeatedRelationshipVariable,
               DuplicateColumnName, VariableAlreadyBound, NotAGroupingKey, AggregateInOrderBy, VariableNotProjected,
               PatternPredicateNewVariable, PatternTestVariable, UnboundVariable, WrittenRelationshipTypes, ReservedVariableName,
               UndirectedCreate, VariableLengthWrite, MergeNullProperty, MergeEndpointUnbound, UnknownFunction,
               RefusedFunctionCall, MisplacedAggregate, NonConstantAggregateArgument, UnaliasedWithExpression,
               RowCountReadsVariable, InvalidRowCount, InOverNonList, MixedUnion, UnionWithWrites, DifferentUnionColumns,
               WalkBoundTooLarge, NoVariablesInScope, InvalidArgumentKind, InvalidPropertyType, PatternAsValue,
               BoundVariableLengthRelationship>
      kind;
  friend bool operator==(const SemanticError&, const SemanticError&) = default;
};

// Variables whose name begins with this are refused: the engine names its
// own columns and tables so.
inline constexpr std::string_view kReservedVariablePrefix = "__";

// The name a variable written `` takes before lowering, which reads "" as an
// anonymous pattern part. It has the reserved prefix, so it is no user's.
inline constexpr std::string_view kEmptyVariableName = "__empty_name";

// A variable named `true` or `false` (in any case) takes this prefix before
// lowering: SQLite gives no column of a subquery such a name.
inline constexpr std::string_view kRenamedVariablePrefix = "__name_";

// The name a variable takes before lowering: kEmptyVariableName for "",
// kRenamedVariablePrefix and the name for `true` and `false`, else `written`.
std::string lowered_variable_name(std::string_view written);

// The name as the user wrote it, for a name lowered_variable_name gave.
std::string_view written_variable_name(std::string_view lowered);

// The most hops a variable-length relationship may be bounded by.
inline constexpr std::uint64_t kMaxWalkHops = 64;

enum class SemanticErrorClass : std::uint8_t { Warning, Error };

SemanticErrorClass semantic_error_class(const SemanticError& error);

// The message, with kinds in their debug form for TypeMismatch.
std::string semantic_error_text(const SemanticError& error);

// Where the finding is reported: absent for the kinds reported without a
// location and for constructs without a span.
std::optional<TokenRange> semantic_error_span(const SemanticError& error);

}  // namespace nuxo::ql::analyzer
