#pragma once
// CREATE [OR REPLACE] VECTOR INDEX / FULLTEXT INDEX / INDEX / CONSTRAINT,
// and the index or constraint name that DROP shares. Every word is a
// reserved word matched without whitespace conditions; the brackets of
// property lists, name groups and option maps are matched as groups.

#include "ql/parser/parse_mode.h"
#include "ql/parser/parser.h"
#include "ql/syntax/command.h"

namespace nuxo::ql::parser {

// CREATE [OR REPLACE] and one of the four bodies, labelled CreateIndex (the
// three index forms) or CreateConstraint. Yields the Command alternatives 0
// to 3. Unlabelled itself: the command rule labels it CreateCommand.
template <ParseMode M>
Parsed<M, syntax::Command> create_command(Parser& p);

// A symbolic name (SymbolicNameString when missing) or a parameter
// (Parameter when missing). Unlabelled: callers label it
// SymbolicNameOrStringParameter.
template <ParseMode M>
Parsed<M, syntax::SymbolicNameOrStringParameter> name_or_parameter(Parser& p);

}  // namespace nuxo::ql::parser
