#pragma once
// SQL literal of a column value, for inlining stored values into generated
// SQL text.

#include <string>

#include "types/sql_value.h"

namespace nuxo::types {

// Never fails, and always gives one valid SQL literal that reads back as the
// same value:
//  - NULL; decimal INTEGER; REAL in the float text form ("5.0", "-0.0",
//    "0.0000001"); an infinity as 9e999 or -9e999, which SQLite reads as the
//    infinite REAL; NaN, which SQLite cannot hold as a REAL, as the engine's
//    run-time NaN BLOB X'83';
//  - TEXT as 'text' with single quotes doubled; a text holding a NUL byte as
//    CAST(X'..' AS TEXT), since SQLite's tokenizer ends a quoted literal there;
//  - BLOB as X'..' in upper-case hex, tag included.
std::string render_sql_literal(const SqlValueRef& value);

}  // namespace nuxo::types
