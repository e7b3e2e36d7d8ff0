#pragma once
// A MERGE never matches or creates on a null key: the statement stops with
// "Cannot merge node using null property value for 'k'" (or relationship)
// when a row it merges has one, before anything is written.

#include <string>
#include <string_view>

#include "core/backends/default/staged/merge_keys.h"

namespace nuxo::core {

// One statement per key that is not a bound constant, over the binds rows
// b that `rows` (an SQL condition on b) selects, in key order; empty when
// no key can be null. `entity` is "node" or "relationship"; `binds` the
// quoted binds table. REQUIRES: the statements run with the keys' blobs.
std::string merge_null_key_checks_sql(const MergeMatchKeys& keys, std::string_view binds, std::string_view rows,
                                      std::string_view entity);

}  // namespace nuxo::core
