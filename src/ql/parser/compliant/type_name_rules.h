#pragma once
// Type names of property type constraints, as written after "::" or IS TYPED:
// INTEGER NOT NULL, LIST<STRING | FLOAT>, ANY NODE, TIME WITH TIME ZONE,
// BOOLEAN! LIST ... Every word is a reserved word matched without whitespace
// conditions; ">>" is two tokens and closes two levels.

#include "ql/parser/parse_mode.h"
#include "ql/parser/parser.h"
#include "ql/syntax/type_name.h"

namespace nuxo::ql::parser {

// part { "|" part }, each part labelled TypePart. Recursive through the
// element types of LIST<...>, ANY<...> and ANY VALUE<...>. A "|" that no
// part follows is left to the caller, which labels the whole rule Type.
template <ParseMode M>
Parsed<M, syntax::Type> type_name(Parser& p);

}  // namespace nuxo::ql::parser
