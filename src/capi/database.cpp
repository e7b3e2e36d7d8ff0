// Database handle: open, close, schema version, migration, vacuum.

#include <optional>
#include <string>

#include "capi/boundary.h"
#include "capi/handles.h"
#include "capi/text_args.h"
#include "core/database/maintenance.h"
#include "core/database/migration.h"
#include "core/database/schema_version.h"
#include "nuxo.h"

namespace {

using nuxo::capi::CallBorrow;
using nuxo::capi::fail;
using nuxo::capi::guarded;
using nuxo::capi::handle_in_use;
using nuxo::capi::kNullArgument;

// Each handle starts with its own HandleBorrow, the object that CallBorrow is built on. It is held
// by shared_ptr, so it can outlive the handle if something else keeps a reference. Allocation may
// throw, so callers run this inside guarded().
nuxo_db* new_db_handle(std::unique_ptr<nuxo::core::Database> db) {
  return new nuxo_db{std::move(db), std::make_shared<nuxo::capi::HandleBorrow>()};
}

// Puts a comma before each step except the first: "a", "b" and "c" become "a,b,c". An empty list
// gives an empty string.
std::string join_steps(const std::vector<std::string>& steps) {
  std::string joined;
  for (const auto& step : steps) {
    if (!joined.empty()) joined += ',';
    joined += step;
  }
  return joined;
}

}  // namespace

extern "C" {

NUXO_API int32_t nuxo_open(const char* path, nuxo_db** out_db, char** err) {
  return guarded(err, [&] {
    // Checked before anything is opened, so a database is not opened with nowhere to return it.
    if (out_db == nullptr) return fail(err, NUXO_EARG, "out_db is null");
    // A null path is accepted here and reaches open_database as nullopt, whereas
    // nuxo_open_existing_readonly rejects it with NUXO_EARG.
    std::optional<std::string_view> p;
    if (path != nullptr) {
      auto text = nuxo::capi::c_string_arg(path, "path not utf-8");
      if (!text) return fail(err, NUXO_EUTF, text.error());
      p = *text;
    }
    auto db = nuxo::core::open_database(p);
    if (!db) return fail(err, NUXO_EERR, db.error());
    *out_db = new_db_handle(std::move(*db));
    return NUXO_OK;
  });
}

NUXO_API int32_t nuxo_open_existing_readonly(const char* path, nuxo_db** out_db, char** err) {
  return guarded(err, [&] {
    if (out_db == nullptr) return fail(err, NUXO_EARG, "out_db is null");
    if (path == nullptr) return fail(err, NUXO_EARG, "path is null");
    auto text = nuxo::capi::c_string_arg(path, "path not utf-8");
    if (!text) return fail(err, NUXO_EUTF, text.error());
    auto db = nuxo::core::open_database_readonly(*text);
    if (!db) return fail(err, NUXO_EERR, db.error());
    *out_db = new_db_handle(std::move(*db));
    return NUXO_OK;
  });
}

NUXO_API void nuxo_close(nuxo_db* db) { nuxo::capi::close_handle(db); }

NUXO_API int32_t nuxo_schema_version(const nuxo_db* db, int32_t* out, char** err) {
  if (db == nullptr || out == nullptr) return fail(err, NUXO_EARG, kNullArgument);
  CallBorrow call(db->borrow);
  if (!call) return handle_in_use(err);
  *out = db->db->schema_version();
  return NUXO_OK;
}

// db is checked for null but not otherwise used: the version comes from a function that takes no
// handle. That is why no borrow is taken, and why this call works while the handle is in use.
NUXO_API int32_t nuxo_current_schema_version(const nuxo_db* db, int32_t* out, char** err) {
  if (db == nullptr || out == nullptr) return fail(err, NUXO_EARG, kNullArgument);
  *out = nuxo::core::current_schema_version();
  return NUXO_OK;
}

NUXO_API int32_t nuxo_needs_migration(const nuxo_db* db, int32_t* out, char** err) {
  if (db == nullptr || out == nullptr) return fail(err, NUXO_EARG, kNullArgument);
  CallBorrow call(db->borrow);
  if (!call) return handle_in_use(err);
  *out = db->db->needs_migration() ? 1 : 0;
  return NUXO_OK;
}

NUXO_API int32_t nuxo_migrate(nuxo_db* db, NuxoMigrationReport* report, char** err) {
  return guarded(err, [&] {
    if (db == nullptr || report == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    CallBorrow call(db->borrow);
    if (!call) return handle_in_use(err);
    // Asked before migrate_database gets the connection, so a refusal leaves the database as it
    // was.
    if (auto r = nuxo::core::check_statement_may_start(*db->db->activity()); !r) {
      return fail(err, NUXO_EERR, r.error());
    }
    auto result = nuxo::core::migrate_database(db->db->connection(), db->db->schema_version_ref());
    if (!result) return fail(err, NUXO_EERR, result.error());
    // Stays null when no step ran, so the host sees a null pointer and a step_count of 0 rather
    // than an empty string.
    char* steps = nullptr;
    if (!result->steps.empty()) {
      steps = nuxo::capi::handout_string(join_steps(result->steps));
      // By now the migration call has succeeded. An error from here means that the report couldn't
      // be built, not that nothing was migrated.
      if (steps == nullptr) return fail(err, NUXO_EERR, "out of memory");
    }
    // Everything that can fail is done, so the report is either filled completely or left
    // untouched. The host now owns steps and releases it through nuxo_migration_report_clear.
    report->from_version = result->from_version;
    report->to_version = result->to_version;
    report->migrated = result->migrated ? 1 : 0;
    report->step_count = result->steps.size();
    report->steps = steps;
    return NUXO_OK;
  });
}

// Frees steps as it stands, so the report must have been filled by nuxo_migrate or zeroed by the
// host. Resetting the pointer keeps a second clear from freeing the same string again. The version
// fields and migrated keep their values.
NUXO_API void nuxo_migration_report_clear(NuxoMigrationReport* report) {
  if (report == nullptr) return;
  nuxo_string_free(report->steps);
  report->steps = nullptr;
  report->step_count = 0;
}

NUXO_API int32_t nuxo_vacuum(nuxo_db* db, char** err) {
  return guarded(err, [&] {
    if (db == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    CallBorrow call(db->borrow);
    if (!call) return handle_in_use(err);
    if (auto r = nuxo::core::vacuum_database(*db->db); !r) return fail(err, NUXO_EERR, r.error());
    return NUXO_OK;
  });
}

}  // extern "C"
