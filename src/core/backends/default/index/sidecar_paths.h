#pragma once
// Where sidecar data of the secondary indexes lies: one directory per index
// below the root of its kind, and the two identity files of a root.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "types/result.h"

namespace nuxo::core {

// The root joined with the lower-case hex of the index name's bytes.
std::filesystem::path index_sidecar_path(std::string_view root, std::string_view index_name);

// Identity file contents: absent, a value, or the message of a bad file.
Result<std::optional<std::string>, std::string> read_required_identity(std::string_view root);
Result<std::optional<std::string>, std::string> read_ready_identity(std::string_view root);
Result<void, std::string> validate_sidecar_identity(std::string_view bytes);

// Whether the sidecars of one kind may be used for an index now: true when the
// root requires an identity that is ready, false when nothing is required.
Result<bool, std::string> check_sidecar_identity(std::string_view root, std::string_view kind_word,
                                                 std::string_view index_name);

// A marker in a root: an open found work on the sidecars of this kind that
// needs the writer's lock (a rebuild) while another connection held it, and
// left it to the next writer. Marking creates the root when missing. A
// marker that cannot be written only leaves the work to whichever query or
// write next finds the sidecar unusable.
void mark_sidecar_work_pending(std::string_view root);
bool sidecar_work_pending(std::string_view root);
void clear_sidecar_work_pending(std::string_view root);

// The text of the last system call's errno.
std::string errno_text();

// Removes `dir` and everything in it when it exists; "{context}: {error}".
Result<void, std::string> remove_sidecar_dir(const std::filesystem::path& dir, std::string_view context);

}  // namespace nuxo::core
