/*
 * Answers three questions about a semantic error by visiting its kind: how severe it is, how it
 * reads as text, and which tokens it points at. The visits are independent of each other, and each
 * lists every kind by hand with no catch-all, so a new kind has to be added to all three before
 * the code compiles. The remaining functions supply words for binding and value kinds and
 * translate variable names between their written and lowered forms. Nothing here keeps state
 * between calls.
 */
#include "ql/analyzer/semantic_error.h"

#include "ql/analyzer/debug_print.h"
#include "ql/diagnostics/messages.h"
#include "ql/support/overloaded.h"
#include "types/ascii.h"

namespace nuxo::ql::analyzer {

using E = SemanticError;

namespace {

// Tests for Create alone, so every other value reads as MERGE; a further enumerator would need its
// own branch.
std::string_view writing_clause_word(WritingClause clause) {
  return clause == WritingClause::Create ? "CREATE" : "MERGE";
}

// Works like writing_clause_word: whatever is not Skip reads as LIMIT.
std::string_view row_count_word(RowCountClause clause) { return clause == RowCountClause::Skip ? "SKIP" : "LIMIT"; }

}  // namespace

// Sorts each kind into Warning or Error. Arithmetic is split by number type: dividing an integer
// by zero, taking its modulo by zero or overflowing it is an Error, while the same three events on
// reals are Warnings. The other Warnings are an unknown variable, illegal shadowing and a type
// mismatch; everything else is an Error.
SemanticErrorClass semantic_error_class(const SemanticError& error) {
  // Static storage lets the handlers below name these two constants without capturing them.
  static constexpr auto warning = SemanticErrorClass::Warning;
  static constexpr auto failure = SemanticErrorClass::Error;
  // The handlers take their argument unnamed because the class depends on the kind alone, never on
  // the values the error carries. A severity that varied with a name or an operand could not be
  // expressed without changing that.
  return std::visit(Overloaded{
                        [](const E::NoSuchVariable&) { return warning; },
                        [](const E::IllegallyShadowing&) { return warning; },
                        [](const E::TypeMismatch&) { return warning; },
                        [](const E::IntegerDivisionByZero&) { return failure; },
                        [](const E::IntegerModuloByZero&) { return failure; },
                        [](const E::RealDivideByZero&) { return warning; },
                        [](const E::RealModuloByZero&) { return warning; },
                        [](const E::IntegerNumericOverflow&) { return failure; },
                        [](const E::RealNumericOverflow&) { return warning; },
                        [](const E::DuplicateMapKey&) { return failure; },
                        [](const E::IndexVariableMismatch&) { return failure; },
                        [](const E::VectorCachePolicyNeedsEmbedder&) { return failure; },
                        [](const E::ConstraintVariableMismatch&) { return failure; },
                        [](const E::InvalidRange&) { return failure; },
                        [](const E::InvalidRelationshipDirection&) { return failure; },
                        [](const E::InvalidBareDots&) { return failure; },
                        [](const E::VariableKindConflict&) { return failure; },
                        [](const E::RepeatedRelationshipVariable&) { return failure; },
                        [](const E::DuplicateColumnName&) { return failure; },
                        [](const E::VariableAlreadyBound&) { return failure; },
                        [](const E::NotAGroupingKey&) { return failure; },
                        [](const E::AggregateInOrderBy&) { return failure; },
                        [](const E::VariableNotProjected&) { return failure; },
                        [](const E::PatternPredicateNewVariable&) { return failure; },
                        [](const E::PatternTestVariable&) { return failure; },
                        [](const E::UnboundVariable&) { return failure; },
                        [](const E::WrittenRelationshipTypes&) { return failure; },
                        [](const E::ReservedVariableName&) { return failure; },
                        [](const E::NoVariablesInScope&) { return failure; },
                        [](const E::UndirectedCreate&) { return failure; },
                        [](const E::VariableLengthWrite&) { return failure; },
                        [](const E::MergeNullProperty&) { return failure; },
                        [](const E::MergeEndpointUnbound&) { return failure; },
                        [](const E::UnknownFunction&) { return failure; },
                        [](const E::RefusedFunctionCall&) { return failure; },
                        [](const E::MisplacedAggregate&) { return failure; },
                        [](const E::NonConstantAggregateArgument&) { return failure; },
                        [](const E::UnaliasedWithExpression&) { return failure; },
                        [](const E::RowCountReadsVariable&) { return failure; },
                        [](const E::InvalidRowCount&) { return failure; },
                        [](const E::InOverNonList&) { return failure; },
                        [](const E::MixedUnion&) { return failure; },
                        [](const E::UnionWithWrites&) { return failure; },
                        [](const E::DifferentUnionColumns&) { return failure; },
                        [](const E::WalkBoundTooLarge&) { return failure; },
                        [](const E::InvalidArgumentKind&) { return failure; },
                        [](const E::InvalidPropertyType&) { return failure; },
                        [](const E::PatternAsValue&) { return failure; },
                        [](const E::BoundVariableLengthRelationship&) { return failure; },
                    },
                    error.kind);
}

// std::visit needs the same return type from every handler, and these handlers leave theirs to be
// deduced. That is why the messages without arguments are wrapped in std::string: dropping the
// wrapper from one whose function returns another type would break the whole visit, not just that
// line.
std::string semantic_error_text(const SemanticError& error) {
  return std::visit(Overloaded{
                        [](const E::NoSuchVariable& e) { return msg::no_such_variable(e.name); },
                        [](const E::IllegallyShadowing& e) { return msg::illegally_shadowing_variable(e.name); },
                        [](const E::TypeMismatch& e) {
                          // The expected kinds are rendered one by one, in the order the error
                          // lists them, and the kind that was found goes through the same
                          // debug_text, so both sides of the message use one vocabulary. An empty
                          // list of expected kinds is passed on as an empty vector.
                          std::vector<std::string> expected;
                          expected.reserve(e.expected.size());
                          for (const auto& kind : e.expected) expected.push_back(debug_text(kind));
                          return msg::type_mismatch(expected, debug_text(e.got));
                        },
                        [](const E::IntegerDivisionByZero&) { return std::string(msg::integer_division_by_zero()); },
                        [](const E::IntegerModuloByZero&) { return std::string(msg::integer_modulo_by_zero()); },
                        [](const E::RealDivideByZero&) { return std::string(msg::real_divide_by_zero()); },
                        [](const E::RealModuloByZero&) { return std::string(msg::real_modulo_by_zero()); },
                        [](const E::IntegerNumericOverflow&) { return std::string(msg::integer_numeric_overflow()); },
                        [](const E::RealNumericOverflow&) { return std::string(msg::real_numeric_overflow()); },
                        [](const E::DuplicateMapKey&) { return std::string(msg::duplicate_map_key()); },
                        [](const E::IndexVariableMismatch&) { return std::string(msg::index_variable_mismatch()); },
                        [](const E::VectorCachePolicyNeedsEmbedder&) {
                          return std::string(msg::vector_cache_policy_requires_embedder());
                        },
                        [](const E::ConstraintVariableMismatch&) {
                          return std::string(msg::constraint_variable_mismatch());
                        },
                        [](const E::InvalidRange&) { return std::string(msg::invalid_range()); },
                        [](const E::InvalidRelationshipDirection&) {
                          return std::string(msg::invalid_relationship_direction());
                        },
                        [](const E::InvalidBareDots&) { return std::string(msg::invalid_bare_dots()); },
                        [](const E::VariableKindConflict& e) {
                          // The argument order carries the meaning: first the kind the name is
                          // already bound to, then the kind this use asks for. Swapping them would
                          // still compile, since both are plain words, but would reverse the
                          // message.
                          return msg::variable_kind_conflict(e.name, binding_kind_word(e.bound),
                                                             binding_kind_word(e.used));
                        },
                        [](const E::RepeatedRelationshipVariable& e) {
                          return msg::repeated_relationship_variable(e.name);
                        },
                        [](const E::DuplicateColumnName& e) { return msg::duplicate_column_name(e.name); },
                        [](const E::VariableAlreadyBound& e) { return msg::variable_already_bound(e.name); },
                        [](const E::NotAGroupingKey& e) { return msg::not_a_grouping_key(e.name); },
                        [](const E::AggregateInOrderBy&) { return std::string(msg::aggregate_in_order_by()); },
                        [](const E::VariableNotProjected& e) { return msg::variable_not_projected(e.name); },
                        [](const E::PatternPredicateNewVariable& e) {
                          return msg::pattern_predicate_new_variable(e.name);
                        },
                        [](const E::PatternTestVariable& e) { return msg::pattern_test_variable(e.name); },
                        [](const E::UnboundVariable& e) { return msg::variable_not_defined(e.name); },
                        [](const E::WrittenRelationshipTypes& e) {
                          return msg::written_relationship_types(writing_clause_word(e.clause));
                        },
                        [](const E::ReservedVariableName& e) {
                          // The prefix comes from the shared constant, so the text follows along
                          // when the constant changes.
                          return msg::reserved_variable_name(e.name, kReservedVariablePrefix);
                        },
                        [](const E::NoVariablesInScope& e) { return msg::no_variables_in_scope(e.clause); },
                        [](const E::UndirectedCreate&) { return std::string(msg::undirected_create()); },
                        [](const E::VariableLengthWrite& e) {
                          // The same error serves CREATE and MERGE, and the clause stored in it
                          // picks the keyword that is shown.
                          return msg::variable_length_write(writing_clause_word(e.clause));
                        },
                        [](const E::MergeNullProperty& e) { return msg::merge_null_property(e.key); },
                        [](const E::MergeEndpointUnbound& e) { return msg::merge_endpoint_unbound(e.name); },
                        [](const E::UnknownFunction& e) { return msg::unknown_function(e.name); },
                        [](const E::RefusedFunctionCall& e) { return e.message; },
                        [](const E::MisplacedAggregate& e) { return msg::misplaced_aggregate(e.name); },
                        [](const E::NonConstantAggregateArgument& e) {
                          return msg::non_constant_aggregate_argument(e.name);
                        },
                        [](const E::UnaliasedWithExpression&) {
                          return std::string(msg::unaliased_with_expression());
                        },
                        [](const E::RowCountReadsVariable& e) {
                          // SKIP and LIMIT share this error and the next one; the stored clause
                          // decides which keyword appears.
                          return msg::row_count_reads_variable(row_count_word(e.clause), e.name);
                        },
                        [](const E::InvalidRowCount& e) {
                          return msg::invalid_row_count(row_count_word(e.clause), e.value);
                        },
                        [](const E::InOverNonList& e) { return msg::in_over_non_list(e.value); },
                        [](const E::MixedUnion&) { return std::string(msg::mixed_union()); },
                        [](const E::UnionWithWrites&) { return std::string(msg::union_with_writes()); },
                        [](const E::DifferentUnionColumns& e) {
                          // The expected columns go first and the ones found second, in step with
                          // the other messages that compare two sides.
                          return msg::different_union_columns(e.expected, e.got);
                        },
                        [](const E::WalkBoundTooLarge&) { return msg::walk_bound_too_large(kMaxWalkHops); },
                        [](const E::InvalidArgumentKind& e) {
                          // The expected and found kinds are handed over as the error stores them,
                          // unlike the type mismatch above, which renders its kinds here.
                          return msg::invalid_argument_kind(e.operation, e.expected, e.got);
                        },
                        [](const E::InvalidPropertyType& e) { return msg::invalid_property_type(e.what, e.got); },
                        [](const E::PatternAsValue&) { return std::string(msg::pattern_as_value()); },
                        [](const E::BoundVariableLengthRelationship& e) {
                          return msg::bound_variable_length_relationship(e.name, e.bound);
                        },
                    },
                    error.kind);
}

// Maps a name as written to the form used after lowering. An empty name becomes a fixed
// placeholder, and a name equal to true or false in any letter case gets a prefix; all others pass
// unchanged. The written spelling is kept behind the prefix, so True becomes the prefix followed
// by True, and written_variable_name can give back exactly that spelling.
std::string lowered_variable_name(std::string_view written) {
  if (written.empty()) return std::string(kEmptyVariableName);
  // The whole name is compared, not its beginning, so a name such as trueish is left alone.
  if (types::ascii_iequals(written, "true") || types::ascii_iequals(written, "false")) {
    return std::string(kRenamedVariablePrefix) + std::string(written);
  }
  return std::string(written);
}

// Undoes lowered_variable_name for display: the placeholder turns back into an empty name, and a
// leading prefix is cut off. The result is a view into the characters of the argument, so it must
// not outlive the string that was passed in; passing a temporary string and keeping the view would
// leave it dangling.
std::string_view written_variable_name(std::string_view lowered) {
  // Compared as a whole before the prefix test, so the placeholder comes back as empty and is
  // never cut like a prefixed name.
  if (lowered == kEmptyVariableName) return {};
  if (lowered.starts_with(kRenamedVariablePrefix)) return lowered.substr(kRenamedVariablePrefix.size());
  return lowered;
}

// The bare word for a binding, without an article, as the kind conflict message takes it. The
// words are string literals, so the returned view stays valid for the life of the program.
std::string_view binding_kind_word(BindingKind kind) {
  switch (kind) {
    case BindingKind::Node: return "node";
    case BindingKind::Relationship: return "relationship";
    case BindingKind::Path: return "path";
    case BindingKind::Value: return "value";
    // Leaves the switch for the shared return below, which also covers a value outside the
    // enumeration. Without a default label, a compiler that checks switches over enums can point
    // out an enumerator that was forgotten.
    case BindingKind::Unknown: break;
  }
  return "unknown";
}

// Unlike binding_kind_word, the phrase brings its own article, so it can be placed in a sentence
// as it is: a node, an integer. Null is the one kind without an article.
std::string_view certain_kind_phrase(CertainKind kind) {
  switch (kind) {
    case CertainKind::Node: return "a node";
    case CertainKind::Relationship: return "a relationship";
    case CertainKind::Path: return "a path";
    case CertainKind::Boolean: return "a boolean";
    case CertainKind::Integer: return "an integer";
    case CertainKind::Float: return "a float";
    case CertainKind::String: return "a string";
    case CertainKind::List: return "a list";
    case CertainKind::Map: return "a map";
    case CertainKind::Pattern: return "a pattern";
    case CertainKind::Date: return "a date";
    case CertainKind::LocalTime: return "a local time";
    case CertainKind::Time: return "a time";
    case CertainKind::LocalDateTime: return "a local datetime";
    case CertainKind::DateTime: return "a datetime";
    case CertainKind::Duration: return "a duration";
    case CertainKind::Null: return "null";
    // A kind that is not known still has to read well in a sentence, so it falls through to the
    // neutral phrase at the end.
    case CertainKind::Unknown: break;
  }
  return "a value";
}

// True for the kinds that name a point in time or on the calendar or clock, with or without a
// zone. Duration is left out because it is a length of time; a caller that wants all temporal
// kinds has to test for it separately.
bool is_instant_kind(CertainKind kind) {
  return kind == CertainKind::Date || kind == CertainKind::LocalTime || kind == CertainKind::Time ||
         kind == CertainKind::LocalDateTime || kind == CertainKind::DateTime;
}

// Carries a binding over to the finer set of kinds, but only where the binding settles the answer.
// A Value binding says that the name holds some value, not whether that is an integer, a list or a
// map, so it becomes Unknown just like an Unknown binding.
CertainKind certain_kind_of(BindingKind kind) {
  switch (kind) {
    case BindingKind::Node: return CertainKind::Node;
    case BindingKind::Relationship: return CertainKind::Relationship;
    case BindingKind::Path: return CertainKind::Path;
    // Being a default, this also takes in any binding kind added later; one that does settle the
    // value kind needs a case of its own above.
    default: return CertainKind::Unknown;
  }
}

// Finds the tokens to point at, or nullopt when the error has no position to offer. Six kinds have
// none: the index and constraint variable mismatches, the vector cache policy error, the invalid
// range, the invalid relationship direction and the invalid bare dots. Callers therefore have to
// handle an absent span. The arithmetic errors take theirs from the context they carry, and the
// type mismatch chooses between two.
std::optional<TokenRange> semantic_error_span(const SemanticError& error) {
  using Span = std::optional<TokenRange>;
  // Each handler states its return type because some return a member and others nullopt; with
  // deduced types these would differ, and std::visit would not accept the set.
  return std::visit(Overloaded{
                        [](const E::NoSuchVariable& e) -> Span { return e.span; },
                        [](const E::IllegallyShadowing& e) -> Span { return e.span; },
                        // The offending operand; the operation when the operand has no span.
                        [](const E::TypeMismatch& e) -> Span {
                          // The condition asks whether the operand has a span at all, not what the
                          // span covers. For a mismatch in an addition, an operand that has its
                          // own span is marked alone; otherwise the span of the addition is used.
                          return e.operand.span ? e.operand.span : e.construct.span;
                        },
                        [](const E::IntegerDivisionByZero& e) -> Span { return e.context.span; },
                        [](const E::IntegerModuloByZero& e) -> Span { return e.context.span; },
                        [](const E::RealDivideByZero& e) -> Span { return e.context.span; },
                        [](const E::RealModuloByZero& e) -> Span { return e.context.span; },
                        [](const E::IntegerNumericOverflow& e) -> Span { return e.context.span; },
                        [](const E::RealNumericOverflow& e) -> Span { return e.context.span; },
                        [](const E::DuplicateMapKey& e) -> Span { return e.span; },
                        [](const E::IndexVariableMismatch&) -> Span { return std::nullopt; },
                        [](const E::VectorCachePolicyNeedsEmbedder&) -> Span { return std::nullopt; },
                        [](const E::ConstraintVariableMismatch&) -> Span { return std::nullopt; },
                        [](const E::InvalidRange&) -> Span { return std::nullopt; },
                        [](const E::InvalidRelationshipDirection&) -> Span { return std::nullopt; },
                        [](const E::InvalidBareDots&) -> Span { return std::nullopt; },
                        [](const E::VariableKindConflict& e) -> Span { return e.span; },
                        [](const E::RepeatedRelationshipVariable& e) -> Span { return e.span; },
                        [](const E::DuplicateColumnName& e) -> Span { return e.span; },
                        [](const E::VariableAlreadyBound& e) -> Span { return e.span; },
                        [](const E::NotAGroupingKey& e) -> Span { return e.span; },
                        [](const E::AggregateInOrderBy& e) -> Span { return e.span; },
                        [](const E::VariableNotProjected& e) -> Span { return e.span; },
                        [](const E::PatternPredicateNewVariable& e) -> Span { return e.span; },
                        [](const E::PatternTestVariable& e) -> Span { return e.span; },
                        [](const E::UnboundVariable& e) -> Span { return e.span; },
                        [](const E::WrittenRelationshipTypes& e) -> Span { return e.span; },
                        [](const E::ReservedVariableName& e) -> Span { return e.span; },
                        [](const E::NoVariablesInScope& e) -> Span { return e.span; },
                        [](const E::UndirectedCreate& e) -> Span { return e.span; },
                        [](const E::VariableLengthWrite& e) -> Span { return e.span; },
                        [](const E::MergeNullProperty& e) -> Span { return e.span; },
                        [](const E::MergeEndpointUnbound& e) -> Span { return e.span; },
                        [](const E::UnknownFunction& e) -> Span { return e.span; },
                        [](const E::RefusedFunctionCall& e) -> Span { return e.span; },
                        [](const E::MisplacedAggregate& e) -> Span { return e.span; },
                        [](const E::NonConstantAggregateArgument& e) -> Span { return e.span; },
                        [](const E::UnaliasedWithExpression& e) -> Span { return e.span; },
                        [](const E::RowCountReadsVariable& e) -> Span { return e.span; },
                        [](const E::InvalidRowCount& e) -> Span { return e.span; },
                        [](const E::InOverNonList& e) -> Span { return e.span; },
                        [](const E::MixedUnion& e) -> Span { return e.span; },
                        [](const E::UnionWithWrites& e) -> Span { return e.span; },
                        [](const E::DifferentUnionColumns& e) -> Span { return e.span; },
                        [](const E::WalkBoundTooLarge& e) -> Span { return e.span; },
                        [](const E::InvalidArgumentKind& e) -> Span { return e.span; },
                        [](const E::InvalidPropertyType& e) -> Span { return e.span; },
                        [](const E::PatternAsValue& e) -> Span { return e.span; },
                        [](const E::BoundVariableLengthRelationship& e) -> Span { return e.span; },
                    },
                    error.kind);
}

}  // namespace nuxo::ql::analyzer
