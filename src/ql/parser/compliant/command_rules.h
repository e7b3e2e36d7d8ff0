#pragma once
// The command statements: CREATE ... INDEX / CONSTRAINT, DROP INDEX /
// CONSTRAINT, SHOW CURRENT GRAPH SHAPE, MIGRATE DATABASE and VACUUM
// DATABASE. SHAPE, MIGRATE and VACUUM are identifiers read by their
// upper-cased text; every other word is a reserved word.

#include "ql/parser/parse_mode.h"
#include "ql/parser/parser.h"
#include "ql/syntax/command.h"

namespace nuxo::ql::parser {

// CREATE (labelled CreateCommand), DROP (labelled DropCommand), SHOW
// (labelled ShowCommand), MIGRATE, VACUUM, tried in this order. Unlabelled
// itself: the statement rule labels it Command.
template <ParseMode M>
Parsed<M, syntax::Command> command(Parser& p);

}  // namespace nuxo::ql::parser
