/*
 * Holds the wording in one place, in three forms. Fixed texts are constants that view string
 * literals, so they stay valid for the whole run and can be passed around without copying. Texts
 * with a run-time part come from functions that return an owned string, and a few functions return
 * a finished QueryError that needs no further wrapping. Some constants are whole sentences and
 * others are fragments that read on from a refusal prefix, so check which form a text has before
 * using it.
 */
#pragma once
// Message texts of the staged pipeline: the binding stage (Stage3), the
// projection stage (Stage5) and the read-write script runner. Callers wrap
// them in QueryError values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace nuxo::core::msg {

// Refusals of a shape the pipeline of a query part that writes does not
// build, named by the clauses the user wrote: the reading clauses before the
// writes (stage3), the write clauses (stage4) and the RETURN or WITH after
// them (stage5). All invalid queries: "{prefix}{what}".
inline constexpr std::string_view kStage3Refusal = "not supported in the reading clauses before a write: ";
// Ends in a colon and a space, like the other two prefixes, because the fragment is appended
// directly.
inline constexpr std::string_view kStage4Refusal = "not supported in a write clause: ";
inline constexpr std::string_view kStage5Refusal = "not supported in RETURN or WITH after a write: ";
// `what` should be a fragment that completes the sentence and not a text that already has the
// prefix, or the prefix would be printed twice.
QueryError stage3_shape(std::string_view what);
QueryError stage5_shape(std::string_view what);
QueryError stage4_shape(std::string_view what);

// The write stage (Stage4).
inline constexpr std::string_view kNonFiniteFloat = "non-finite float literal";
// Returns only the text, with the codec's own message at the end, so the caller decides the kind
// of error.
std::string tagged_literal_unencodable(std::string_view codec_message);
// Internal errors: the stages disagree.
QueryError bind_column_missing(std::string_view column);
// This and the next two report a name for which the statement's dictionary ids hold no entry. They
// are finished errors, to be returned as they are.
QueryError missing_key_id(std::string_view key);
QueryError missing_label_id(std::string_view name);
QueryError missing_edge_type_id(std::string_view name);
// This text and the next are the same as var_slot_out_of_bounds gives for an empty context, so
// keep the wording in step.
inline constexpr std::string_view kNodeVarOutOfBounds = "node var out of bounds";
inline constexpr std::string_view kEdgeVarOutOfBounds = "edge var out of bounds";
inline constexpr std::string_view kCreateExistingVar = "CREATE node decl id must not be ExistingVar";
std::string failed_label_group_json(std::string_view why);
// Invalid queries.
std::string duplicate_create_node_key(std::string_view key);
// The relationship twin of the function above; the two differ in one word, so that the user can
// tell which property map of a CREATE holds the repeated key.
std::string duplicate_create_rel_key(std::string_view key);
std::string write_var_unresolved(std::int64_t index);
// The variable was resolved to a name here, unlike in write_var_unresolved, but the binds table
// has neither a column of that name nor one with the "__value" suffix.
std::string write_var_without_column(std::int64_t index, std::string_view name);
inline constexpr std::string_view kRuntimeRefsWritten = "runtime refs cannot be written as properties";
// This and the three texts after it are fragments: behind kStage4Refusal it reads "not supported
// in a write clause: type() of a relationship in a written value". The text about runtime refs
// above is a sentence of its own.
inline constexpr std::string_view kWriteEdgeType = "type() of a relationship in a written value";
inline constexpr std::string_view kWriteGraphUnsupported = "this graph function in a written value";
inline constexpr std::string_view kWritePathValue = "a path variable in a written value";
inline constexpr std::string_view kWritePropOnUnwind = "a property of an UNWIND value read as a graph property";

// Reports a broken rule of the pipeline: the SQL of the binding stage works with ids that were
// resolved beforehand and does not read the dictionary tables itself.
inline constexpr std::string_view kDictTableReferenced =
    "Stage3 SQL referenced a dict table (key_dict/edge_type/label_type)";
// Spells out the words of kStage3Refusal instead of using the constant. It must not go through
// stage3_shape, and a change to that prefix has to be repeated here.
inline constexpr std::string_view kNonFiniteFloatLiteral =
    "not supported in the reading clauses before a write: non-finite float literal";
inline constexpr std::string_view kLiteralListShape =
    "UNWIND literal list has unsupported lowering shape (expected const/list/map constants)";
// Refuses the list instead of letting a date or time inside a nested list or map lose its type.
inline constexpr std::string_view kLiteralNestedTemporal =
    "UNWIND nested list/map literals do not preserve typed temporal values yet";
inline constexpr std::string_view kLiteralNestedNonConst = "UNWIND literal list has unsupported non-const nested element";
inline constexpr std::string_view kLiteralElementType = "UNWIND literal list has unsupported element type";
// A fragment for stage3_shape, unlike the literal list texts above, which stand alone.
inline constexpr std::string_view kRangeOutsideRowDriver = "range() in an UNWIND that follows a MATCH";

// A negative slot and one past the end have separate texts, here and for range() below, so a
// message tells which of the two bounds was broken.
inline constexpr std::string_view kUnwindNegativeSlot = "dynamic UNWIND expression does not support negative scalar env ids";
inline constexpr std::string_view kUnwindSlotOutOfBounds = "dynamic UNWIND expression var id out of bounds";
std::string unwind_unknown_scalar(std::string_view name);
std::string unwind_unknown_row_field(std::string_view alias, std::string_view field);

// The range() texts from here on each name one reason why a bound is refused, so that the user
// learns which part of the bound to rewrite.
inline constexpr std::string_view kRangeScalarBounds = "dynamic UNWIND range only supports scalar bounds";
inline constexpr std::string_view kRangeTemporalBounds = "dynamic UNWIND range does not support temporal bounds";
inline constexpr std::string_view kRangeNegativeSlot = "dynamic UNWIND range does not support negative scalar env ids";
inline constexpr std::string_view kRangeSlotOutOfBounds = "dynamic UNWIND range var id out of bounds";
inline constexpr std::string_view kRangeRuntimeValues = "dynamic UNWIND range does not support internal runtime values";
inline constexpr std::string_view kRangeArithmeticOnly = "dynamic UNWIND range only supports arithmetic scalar bounds";
inline constexpr std::string_view kRangeUnsupportedShape = "dynamic UNWIND range bound uses an unsupported expression shape";
std::string range_unknown_scalar(std::string_view name);
// Takes only the alias, not the field, while unwind_unknown_row_field names both.
std::string range_unknown_row_alias(std::string_view alias);

std::string unknown_bind_reference(std::string_view name);
std::string row_field_without_source(std::string_view alias, std::string_view field);
// This and the next are fragments that read on from kStage5Refusal.
inline constexpr std::string_view kReturnAggregates = "this aggregate in RETURN";
inline constexpr std::string_view kWithAggregates = "this aggregate in WITH";
// No alias in scope is refused just as two are: the field can be tied to a row source only when
// there is a single candidate.
inline constexpr std::string_view kReturnUnwindField =
    "RETURN of a field of an UNWIND or BIND row needs exactly one UNWIND or BIND alias in scope";
inline constexpr std::string_view kWithUnwindField =
    "WITH of a field of an UNWIND or BIND row needs exactly one UNWIND or BIND alias in scope";
// `clause` is the word that starts the message, such as SKIP or LIMIT.
std::string paging_not_nonneg_integer(std::string_view clause);

// Aggregation in the projection stage.
inline constexpr std::string_view kReturnAggStar = "RETURN aggregates: SUM/AVG/MIN/MAX do not accept *";
inline constexpr std::string_view kStagedPercentileDistinct = "DISTINCT percentile aggregates";
// This and the next guard the aggregating emitters against being run for a projection that has no
// aggregate.
inline constexpr std::string_view kReturnAggNone = "RETURN aggregates: expected at least one aggregate item";
inline constexpr std::string_view kWithAggNone = "WITH aggregates: expected at least one aggregate";
inline constexpr std::string_view kReturnPathItems = "RETURN path items not implemented yet";
inline constexpr std::string_view kWithAggMissingAlias = "WITH aggregates: missing aggregate SQL for alias";
// `function` is put first in the text, so pass the name as the user knows it.
std::string percentile_missing(std::string_view function);
// An expression computed after aggregation reads `what`, which the grouped
// rows do not hold.
std::string read_after_aggregation(std::string_view what);

// RETURN and WITH filters.
std::string where_unsupported_boolean_op(std::string_view op);
// Covers a predicate kind that is refused as a whole; the two texts after it are for a predicate
// that lacks its right-hand side.
inline constexpr std::string_view kFilterInNotBuilt = "RETURN/WITH WHERE IN not implemented yet";
inline constexpr std::string_view kFilterStringMissingRhs = "RETURN/WITH WHERE string predicate missing RHS";
inline constexpr std::string_view kFilterMissingRhs = "RETURN/WITH WHERE(filter): missing RHS";
inline constexpr std::string_view kFilterExistsSubquery =
    "full existential subqueries in RETURN/WITH WHERE are not supported yet";

// Graph values of the projection stage.
// "{context}: node var out of bounds" / "{context}: node var id {slot} is empty"
// (without "{context}: " for an empty context); `node` false gives the
// relationship ("edge") texts.
std::string var_slot_out_of_bounds(std::string_view context, bool node);
// `slot` is printed as the number it was given, so the message points at the entry whose name is
// empty.
std::string var_slot_empty(std::string_view context, bool node, std::int64_t slot);
inline constexpr std::string_view kGraphUnwindField =
    "a graph function over a field of an UNWIND or BIND row needs exactly one UNWIND or BIND alias in scope";
// Paths are refused separately for scalar and JSON expressions, so the text tells which kind of
// expression asked for the path.
inline constexpr std::string_view kPathVarInScalar = "path variable not available in scalar expression";
inline constexpr std::string_view kPathVarInJson = "path variable not available in JSON expression";
inline constexpr std::string_view kRuntimeNanInProjection = "a NaN computed before the projection";
// For labels() and for the label predicate there are three texts: the operand is an UNWIND value,
// is unknown, or is known but not a node.
inline constexpr std::string_view kLabelsOverUnwind = "labels() over UNWIND value not supported yet";
inline constexpr std::string_view kLabelsUnknownVar = "labels(): unknown variable";
inline constexpr std::string_view kLabelsNotNode = "labels() expects a node variable";
inline constexpr std::string_view kHasLabelOverUnwind = "label predicate over UNWIND value not supported yet";
inline constexpr std::string_view kHasLabelUnknownVar = "label predicate: unknown variable";
inline constexpr std::string_view kHasLabelNotNode = "label predicate expects a node variable";
inline constexpr std::string_view kKeysOverUnwind = "keys() over UNWIND value not supported yet";
inline constexpr std::string_view kPropertiesOverUnwind = "properties() over UNWIND value not supported yet";
// Quotes the whole list comprehension, since this shape is recognised as a unit and has no
// function name to show.
inline constexpr std::string_view kKeyValueStringsOverUnwind =
    "[k IN keys(x) | k + '->' + x[k]] over UNWIND value not supported yet";
// The three path functions have a text each, so the message names the call that the user wrote.
inline constexpr std::string_view kNodesUnknownPath = "nodes(): unknown path variable";
inline constexpr std::string_view kRelationshipsUnknownPath = "relationships(): unknown path variable";
inline constexpr std::string_view kLengthUnknownPath = "length(): unknown path variable";

// OPTIONAL MATCH parts of the binding stage.
inline constexpr std::string_view kOptionalLabelLookup = "label lookup failed for an OPTIONAL MATCH node";
inline constexpr std::string_view kOptionalWithoutCatalog = "OPTIONAL MATCH parts need the catalog";
inline constexpr std::string_view kOptionalFilterCte = "unexpected form of a node filter CTE";
// An OR or a NOT among the hop's conditions falls outside what this text allows.
inline constexpr std::string_view kOptionalVarlenHop =
    "OPTIONAL varlen hop_predicate: only AND of simple predicates supported";
// The texts down to kOptionalVarlenTo name the role of the bad slot (edge, its from or to end, or
// the ends of a variable-length hop), which a bare "out of bounds" would hide.
inline constexpr std::string_view kOptionalNoNodeVars = "optional has no node vars";
inline constexpr std::string_view kOptionalEdgeVar = "optional edge var out of bounds";
inline constexpr std::string_view kOptionalEdgeFrom = "optional edge.from out of bounds";
inline constexpr std::string_view kOptionalEdgeTo = "optional edge.to out of bounds";
inline constexpr std::string_view kOptionalVarlenFrom = "OPTIONAL varlen.from out of bounds";
inline constexpr std::string_view kOptionalVarlenTo = "OPTIONAL varlen.to out of bounds";
// The 64 is part of the text, so it has to change together with the limit it reports; a bound of
// exactly 64 is still accepted by this wording.
inline constexpr std::string_view kOptionalVarlenBound = "OPTIONAL varlen: bound above 64 hops is not supported";
inline constexpr std::string_view kOptionalWhereExists = "full existential subqueries in OPTIONAL WHERE are not supported yet";

inline constexpr std::string_view kEmptyReadWriteScript = "empty read-write script";
// `group` is the block's number as the caller counts it and is printed unchanged.
std::string block_without_driver(std::size_t group);

}  // namespace nuxo::core::msg
