#include "core/database/sidecar_upkeep.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/backends/default/index/fulltext_index_definition.h"
#include "core/backends/default/index/fulltext_sidecar.h"
#include "core/backends/default/index/sidecar_paths.h"
#include "core/backends/default/index/vector_index_definition.h"
#include "core/backends/default/index/vector_sidecar.h"
#include "core/backends/default/index/vector_sync.h"
#include "core/errors.h"

namespace nuxo::core {
namespace {

namespace fs = std::filesystem;

// Outcome of taking the writer's lock for work that may wait.
enum class Locked { Yes, Held };

Result<Locked, std::string> lock_if_free(const Connection& conn) {
  auto locked = conn.try_begin_immediate();
  if (!locked) return Err(storage_error_to_text(locked.error()));
  return *locked ? Locked::Yes : Locked::Held;
}

Status<std::string> commit(const Connection& conn) {
  if (auto r = conn.exec("COMMIT"); !r) {
    (void)conn.exec("ROLLBACK");
    return Err(storage_error_to_text(r.error()));
  }
  return {};
}

Status<std::string> reconcile_fulltext_at_open(const Connection& conn, const std::string& root) {
  auto required = read_required_identity(root);
  if (!required) return Err(fmt::format("read fulltext sidecar identity: {}", required.error()));
  if (*required) return {};
  auto any = any_fulltext_index_exists(conn);
  if (!any) return Err(std::move(any).error());
  if (!*any) return {};
  auto rebuild = fulltext_sidecars_need_rebuild(conn, root);
  if (!rebuild) return Err(std::move(rebuild).error());
  if (*rebuild) {
    auto locked = lock_if_free(conn);
    if (!locked) return Err(std::move(locked).error());
    if (*locked == Locked::Held) {
      mark_sidecar_work_pending(root);
      return {};
    }
    std::string failed_index;
    if (auto r = reconcile_fulltext_indexes_at_open(conn, root, failed_index); !r) {
      (void)conn.exec("ROLLBACK");
      // The failure stays visible in the catalog.
      if (!failed_index.empty()) (void)mark_fulltext_index_failed(conn, failed_index, r.error());
      return r;
    }
    if (auto r = commit(conn); !r) return r;
    clear_sidecar_work_pending(root);
  }
  // Writes committed before a crash may not have reached the sidecars yet:
  // the queue is worked off before anything reads them when the lock is
  // free; else the writer holding it does so after its commit.
  (void)catch_up_fulltext_indexes(conn, root, WriterLockWait::IfFree);
  return {};
}

// Whether the index directory holds vector files other than the current one.
bool holds_stale_vector_files(std::string_view root, const VectorIndexDefinition& d) {
  if (!d.sidecar_token) return false;
  auto current = vector_sidecar_file_path(root, d.index_name, *d.sidecar_token);
  if (!current) return false;
  const std::string current_name = fs::path(*current).filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(index_sidecar_path(root, d.index_name), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name != current_name && name.starts_with("index") && name.ends_with(".usearch")) return true;
  }
  return false;
}

// Without any lock: whether an index's current file does not open or is of
// the old layout, stale files wait to be removed, or an open left work to
// the next writer.
IndexValue<bool> vector_sidecars_need_work(const Connection& conn, std::string_view root) {
  if (sidecar_work_pending(root)) return true;
  auto definitions = list_vector_indexes(conn);
  if (!definitions) return Err(std::move(definitions).error());
  for (const VectorIndexDefinition& d : *definitions) {
    if (auto r = validate_vector_index_definition(d); !r) return Err(std::move(r).error());
    // A file of the layout before entities with one vector shared a point
    // is rebuilt once by a holder of the lock.
    auto opened = open_vector_sidecar(root, d);
    if (!opened || vector_sidecar_old_layout(**opened) || holds_stale_vector_files(root, d)) return true;
  }
  return false;
}

Status<std::string> reconcile_vector_at_open(const Connection& conn, const std::string& root) {
  auto required = read_required_identity(root);
  if (!required) return Err(fmt::format("read vector sidecar identity: {}", required.error()));
  if (*required) return {};
  auto any = any_vector_index_exists(conn);
  if (!any) return Err(std::move(any).error());
  if (!*any) return {};
  auto work = vector_sidecars_need_work(conn, root);
  if (!work) return Err(std::move(work).error());
  if (!*work) return {};
  auto locked = lock_if_free(conn);
  if (!locked) return Err(std::move(locked).error());
  if (*locked == Locked::Held) {
    mark_sidecar_work_pending(root);
    return {};
  }
  std::optional<VectorSyncFailure> failure;
  if (auto r = reconcile_vector_indexes_at_open(conn, root, failure); !r) {
    (void)conn.exec("ROLLBACK");
    // The failure stays visible in the catalog.
    write_vector_reconcile_failure(conn, failure);
    return r;
  }
  if (auto r = commit(conn); !r) return r;
  clear_sidecar_work_pending(root);
  return {};
}

// The vector reconciliation an open left to the next writer. One that fails
// is not tried again by every write: the index's next synchronisation or
// query meets what is wrong with it.
void catch_up_vector_reconciliation(const Connection& conn, const std::string& root) {
  if (!sidecar_work_pending(root)) return;
  if (!conn.exec("BEGIN IMMEDIATE")) return;
  std::optional<VectorSyncFailure> failure;
  if (reconcile_vector_indexes_at_open(conn, root, failure)) {
    if (!commit(conn)) return;
  } else {
    (void)conn.exec("ROLLBACK");
    write_vector_reconcile_failure(conn, failure);
  }
  clear_sidecar_work_pending(root);
}

}  // namespace

Status<std::string> reconcile_sidecars_at_open(const Connection& conn, std::string_view path) {
  if (auto r = reconcile_fulltext_at_open(conn, std::string(path) + ".nuxo-fts"); !r) return r;
  return reconcile_vector_at_open(conn, std::string(path) + ".nuxo-vector");
}

void catch_up_sidecars(const Connection& conn, const std::optional<std::string>& fulltext_root,
                       const std::optional<std::string>& vector_root) {
  if (conn.in_transaction()) return;
  // First: what runs after it may begin a read.
  if (vector_root) confirm_vector_indexes_ahead(conn);
  if (vector_root) catch_up_vector_reconciliation(conn, *vector_root);
  if (fulltext_root) (void)catch_up_fulltext_indexes(conn, *fulltext_root);
}

}  // namespace nuxo::core
