#pragma once
// How SQLite reads decimal text as a REAL (SQL literals, CAST, JSON numbers).
// Its conversion is not correctly rounded: for large and small magnitudes
// (1e-300) it can land one unit away from the nearest double. Writers of SQL
// literals ask here whether a text would come back as the value they mean.

#include <string_view>

namespace nuxo::core {

// The double SQLite makes of `text`: an optional sign, digits with an
// optional point and an optional exponent. REQUIRES: `text` has that form.
double sqlite_real_of_text(std::string_view text);

}  // namespace nuxo::core
