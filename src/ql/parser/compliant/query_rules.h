#pragma once
// The rules of the compliant query grammar: queries and UNION, the clause
// order of a single query, reading and updating clauses, projections,
// patterns, expressions and atoms. Each rule yields the syntax-tree node of
// ql/syntax/ in emit mode and only decides in check mode; both modes accept
// the same tokens, stop at the same position and record the same errors
// (parse_mode.h). Both modes of every rule are compiled into the library.
//
// Calling a rule. A rule starts at the parser's cursor and may be run at any
// position of any input, nested inputs included (Parser::nested_input):
//   Parsed<ParseMode::Emit, syntax::Expression> e = expression<ParseMode::Emit>(p);
// On success the cursor stands after the last token the rule took; spans in
// the node count positions of that input. On failure the rule yields
// nothing, the cursor stands where the rule stopped (the caller rewinds, as
// the kernel's choice, maybe and repeat do) and the pending alternative of
// the parser's error state holds the furthest failure wrapped in the labels
// of the rules that failed around it. No rule records a secondary error.
//
// Labels. "Labelled X" below: the rule wraps its own failure in GrammarRule X
// over [its start, where it stopped], wherever it is called from, so callers
// must not wrap it again in X. Rules without a label leave that to their
// callers, whose contexts differ.
//
// Recursion. expression and atom enter their bodies through the stack guard,
// and so do pattern elements; a caller needs no guard of its own.

#include <vector>

#include "ql/parser/parse_mode.h"
#include "ql/parser/parser.h"
#include "ql/syntax/syntax_tree.h"

namespace nuxo::ql::parser {

// --- Queries -----------------------------------------------------------------

// RegularQuery (labelled RegularQuery) or CALL and a standalone-call body
// (labelled StandaloneCall). Unlabelled: the statement rule wraps it in Query.
template <ParseMode M>
Parsed<M, syntax::Query> query(Parser& p);

// SingleQuery (labelled SingleQuery), then UNION [ALL] SingleQuery parts, a
// failing part labelled Union and given back. Unlabelled.
template <ParseMode M>
Parsed<M, syntax::RegularQuery> regular_query(Parser& p);

// MultiPartQuery (labelled MultiPartQuery) or SinglePartQuery (labelled
// SinglePartQuery). Unlabelled itself.
template <ParseMode M>
Parsed<M, syntax::SingleQuery> single_query(Parser& p);

// Parts each closed by WITH, then the final single-part query. Unlabelled.
template <ParseMode M>
Parsed<M, syntax::MultiPartQuery> multi_part_query(Parser& p);

// Updating form (reading clauses, at least one updating clause, optional
// RETURN) or read form (reading clauses, RETURN). Unlabelled.
template <ParseMode M>
Parsed<M, syntax::SinglePartQuery> single_part_query(Parser& p);

// The part after the keyword CALL of a standalone call: an explicit or an
// implicit invocation, then an optional YIELD items / YIELD * part.
// Unlabelled.
template <ParseMode M>
Parsed<M, syntax::StandaloneCall> standalone_call_body(Parser& p);

// --- Clauses -----------------------------------------------------------------

// MATCH / OPTIONAL MATCH, UNWIND or CALL. Labelled ReadingClause (each form
// labelled Match, Unwind, InQueryCall inside).
template <ParseMode M>
Parsed<M, syntax::ReadingClause> reading_clause(Parser& p);

// CREATE, MERGE, [DETACH] DELETE, SET or REMOVE. Labelled UpdatingClause (each
// form labelled Create, Merge, Delete, Set, Remove inside).
template <ParseMode M>
Parsed<M, syntax::UpdatingClause> updating_clause(Parser& p);

// SET item { "," item }, the keyword SET included. Unlabelled: the SET clause
// labels it Set, a merge action labels it Set from after MATCH / CREATE.
template <ParseMode M>
Parsed<M, std::vector<syntax::SetItem>> set_clause(Parser& p);

// WITH ProjectionBody [WHERE expression]. Labelled With.
template <ParseMode M>
Parsed<M, syntax::With> with_clause(Parser& p);

// RETURN and its body. Labelled Return.
template <ParseMode M>
Parsed<M, syntax::ProjectionBody> return_part(Parser& p);

// The body after RETURN (or after SHOW ... RETURN): ProjectionBody labelled
// ProjectionBody.
template <ParseMode M>
Parsed<M, syntax::ProjectionBody> return_body(Parser& p);

// --- Projections -------------------------------------------------------------

// [DISTINCT] items [ORDER BY ...] [SKIP e] [LIMIT e]. Unlabelled.
template <ParseMode M>
Parsed<M, syntax::ProjectionBody> projection_body(Parser& p);

// "*" "," items | "*" | items. Unlabelled (the body labels it
// ProjectionItems); each item is labelled ProjectionItem.
template <ParseMode M>
Parsed<M, syntax::ProjectionItems> projection_items(Parser& p);

// ORDER BY sort item { "," sort item }, the keywords included; each sort item
// labelled SortItem. Unlabelled (the body labels it Order).
template <ParseMode M>
Parsed<M, std::vector<syntax::SortItem>> order_by(Parser& p);

// --- Procedure calls ---------------------------------------------------------

// name.space.name(arguments). Unlabelled; its name is labelled FunctionName.
template <ParseMode M>
Parsed<M, syntax::ExplicitProcedureInvocation> explicit_procedure_invocation(Parser& p);

// The part after YIELD: item { "," item } (each labelled YieldItem) and an
// optional WHERE expression. Unlabelled: callers label it YieldItems.
template <ParseMode M>
Parsed<M, syntax::YieldItems> yield_items(Parser& p);

// field [AS alias]. Unlabelled.
template <ParseMode M>
Parsed<M, syntax::YieldItem> yield_item(Parser& p);

// --- Patterns ----------------------------------------------------------------

// PatternPart { "," PatternPart }. Labelled Pattern; each part labelled
// PatternPart.
template <ParseMode M>
Parsed<M, syntax::Pattern> pattern(Parser& p);

// [name "="] PatternElement. Labelled PatternPart.
template <ParseMode M>
Parsed<M, syntax::PatternPart> pattern_part(Parser& p);

// "(" PatternElement ")" (the inner element itself) or a node pattern and
// its chain. Unlabelled: a pattern part labels it PatternElement.
template <ParseMode M>
Parsed<M, syntax::PatternElement> pattern_element(Parser& p);

// "(" [variable] [labels] [properties] ")". Labelled NodePattern.
template <ParseMode M>
Parsed<M, syntax::NodePattern> node_pattern(Parser& p);

// RelationshipPattern NodePattern. Labelled PatternElementChain.
template <ParseMode M>
Parsed<M, syntax::PatternElementChain> pattern_element_chain(Parser& p);

// One of the four arrow forms. Labelled RelationshipPattern.
template <ParseMode M>
Parsed<M, syntax::RelationshipPattern> relationship_pattern(Parser& p);

// NodePattern and at least one chain link. Labelled RelationshipsPattern.
template <ParseMode M>
Parsed<M, syntax::RelationshipsPattern> relationships_pattern(Parser& p);

// "*" [n] [".." [m]]. Labelled RangeLiteral.
template <ParseMode M>
Parsed<M, syntax::RangeLiteral> range_literal(Parser& p);

// A map literal (labelled MapLiteral) or a parameter. Labelled Properties.
template <ParseMode M>
Parsed<M, syntax::Properties> properties(Parser& p);

// ":" name { ":" name }: node labels, label tests, SET and REMOVE labels.
// Labelled NodeLabels; each item labelled NodeLabel, a missing name
// SymbolicNameString.
template <ParseMode M>
Parsed<M, std::vector<syntax::Name>> node_labels(Parser& p);

// --- Expressions -------------------------------------------------------------

// The expression rule, OR level down to accessors. Unlabelled.
template <ParseMode M>
Parsed<M, syntax::Expression> expression(Parser& p);

// One of the fourteen atoms. Labelled Atom.
template <ParseMode M>
Parsed<M, syntax::Atom> atom(Parser& p);

// atom "." key { "." key }: the target of SET and REMOVE property items.
// Labelled PropertyExpression.
template <ParseMode M>
Parsed<M, syntax::PropertyExpression> property_expression(Parser& p);

// "{" [key ":" expression { "," key ":" expression }] "}". Labelled
// MapLiteral.
template <ParseMode M>
Parsed<M, syntax::MapLiteral> map_literal(Parser& p);

// "$" (no whitespace after) and a name or a decimal integer. A failure is
// replaced by the pseudo-kind Parameter over [start, where it stopped].
template <ParseMode M>
Parsed<M, syntax::Parameter> parameter(Parser& p);

// EXISTS { RegularQuery } or EXISTS { pattern [WHERE e] }. Labelled
// ExistentialSubquery.
template <ParseMode M>
Parsed<M, syntax::ExistentialSubquery> existential_subquery(Parser& p);

// ns.ns.name with no whitespace around the dots. Labelled FunctionName; a
// missing name is SymbolicNameString.
template <ParseMode M>
Parsed<M, syntax::FunctionName> function_name(Parser& p);

}  // namespace nuxo::ql::parser
