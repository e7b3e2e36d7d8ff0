#pragma once
// The syntax tree of the compliant parser: what the grammar builds and the
// semantic analyzer reads. Plain data: structs with public fields in the
// grammar's field order, std::variant for node kinds (visit them exhaustively),
// std::vector for lists in source order, std::optional for optional parts.
//
// Ownership. Every node owns its children by value. A child that can nest to
// any depth is held in a Box (ql/support/box.h): every child expression, every
// atom, the query of an EXISTS subquery, the element type of a LIST type and a
// map inside an OPTIONS map; every cycle in the node types passes through one
// of these boxes. Moving a tree is shallow; copying one is a deep copy.
//
// Deep trees. Inputs nest 100,000 levels deep and more (parentheses, lists,
// long operator chains such as 1+1+...+1, which fold to the left). The tree is
// freed without recursion: a Box destroyed while its thread is already freeing
// a box defers its cell to a per-thread list that the outermost free drains in
// a loop, so freeing uses a few frames whatever the depth. We chose this over
// an arena: nodes stay ordinary values that can be moved between trees and
// kept past the parse (statements outlive the token list), and no code needs
// to know where a node was allocated. Copying, comparing (operator==) and
// printing (tree_printer.h) recurse through the stack guard.
//
// Spans are token-index pairs, end exclusive (span.h). Expression nodes carry
// the spans the grammar lists for them; other nodes carry a `span` of their
// own; names carry the span of their token (name.h).

#include "ql/syntax/atom.h"
#include "ql/syntax/command.h"
#include "ql/syntax/expression.h"
#include "ql/syntax/literal.h"
#include "ql/syntax/name.h"
#include "ql/syntax/pattern.h"
#include "ql/syntax/projection.h"
#include "ql/syntax/query.h"
#include "ql/syntax/reading_clause.h"
#include "ql/syntax/span.h"
#include "ql/syntax/statement.h"
#include "ql/syntax/type_name.h"
#include "ql/syntax/updating_clause.h"
