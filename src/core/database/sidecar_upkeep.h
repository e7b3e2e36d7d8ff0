#pragma once
// The index sidecars of a file database checked against it at open, and the
// work on them that needs the writer's lock: done when the lock is free,
// else left to the next writer, which does it after its commit.

#include <optional>
#include <string>
#include <string_view>

#include "core/sqlite/connection.h"
#include "types/result.h"

namespace nuxo::core {

// At open of a file database at the current schema version, full-text first,
// then vector, for each root that requires no identity. Takes no lock while
// the sidecars are up to date. A rebuild, the full-text queue and the
// removal of stale vector files are done under the writer's lock when it is
// free, and left to the next writer when another connection holds it. A
// rebuild that fails marks its index FAILED and fails the open.
[[nodiscard]] Status<std::string> reconcile_sidecars_at_open(const Connection& conn, std::string_view path);

// After a write committed, outside any transaction: what an open left to the
// next writer, then the full-text queue. The write has succeeded whatever
// happens here; what cannot be done now stays for the next writer.
void catch_up_sidecars(const Connection& conn, const std::optional<std::string>& fulltext_root,
                       const std::optional<std::string>& vector_root);

}  // namespace nuxo::core
