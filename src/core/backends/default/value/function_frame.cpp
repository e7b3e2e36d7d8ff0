/*
 * Connects SQLite's C callbacks to the C++ function bodies. register_function gives SQLite a
 * heap-allocated FunctionState as user data, and the callbacks fetch it back on every call. A
 * scalar call tries its shortcut first, then wraps the arguments in views, runs the body and hands
 * its result or error to SQLite. An aggregate keeps one accumulator per group in SQLite's
 * aggregate context, created by the first step and destroyed in the final call.
 */
#include "core/backends/default/value/function_frame.h"

#include "core/backends/default/value/column_value.h"

#include <array>
#include <climits>
#include <cstdint>
#include <new>
#include <variant>
#include <vector>

namespace nuxo::core {

namespace {

// SQLite owns this object once it is registered and frees it through release_state. The aggregate
// body is only pointed to, so it must outlive the registration.
struct FunctionState {
  ScalarBody scalar;
  const AggregateBody* aggregate;
  int param;
  ScalarShortcut shortcut;
};

// Set only while a scalar body runs. Shortcuts and aggregate callbacks do not publish their
// context here.
thread_local sqlite3_context* t_scalar_context = nullptr;

// Publishes the context for the body's duration; restores the previous one.
class ScalarContextScope {
 public:
  explicit ScalarContextScope(sqlite3_context* ctx) : previous_(t_scalar_context) { t_scalar_context = ctx; }
  ~ScalarContextScope() { t_scalar_context = previous_; }
  ScalarContextScope(const ScalarContextScope&) = delete;
  ScalarContextScope& operator=(const ScalarContextScope&) = delete;

 private:
  // Keeping the outer context lets scalar calls nest on one thread: when the inner body ends, the
  // outer one sees its own context again.
  sqlite3_context* previous_;
};

void release_state(void* state) { delete static_cast<FunctionState*>(state); }

// What SQLite's aggregate context holds for one group.
struct AggregateSlot {
  // SQLite zero-fills a new aggregate context, so null means that the group has no accumulator
  // yet.
  void* acc;
};

// Argument views for one call: inline for the usual few arguments.
class ArgViews {
 public:
  ArgViews(int argc, sqlite3_value** argv) : count_(argc < 0 ? 0 : static_cast<std::size_t>(argc)) {
    types::SqlValueRef* out = inline_.data();
    // Up to 6 arguments stay inline; a seventh moves all of them to the heap. A negative count is
    // treated as none.
    if (count_ > inline_.size()) {
      heap_.resize(count_);
      out = heap_.data();
    }
    for (std::size_t i = 0; i < count_; ++i) out[i] = sqlite_value_ref(argv[i]);
  }
  SqlArgs span() const {
    // Must use the same size test as the constructor, or it would expose the storage that was not
    // filled.
    return SqlArgs(count_ > inline_.size() ? heap_.data() : inline_.data(), count_);
  }

 private:
  std::size_t count_;
  std::array<types::SqlValueRef, 6> inline_{};
  std::vector<types::SqlValueRef> heap_;
};

const FunctionState* state_of(sqlite3_context* ctx) {
  return static_cast<const FunctionState*>(sqlite3_user_data(ctx));
}

// A callback reached without its state. Registration rules this out; it is
// reported as an SQL error rather than ending the host process.
void report_missing_state(sqlite3_context* ctx, std::string_view message) {
  set_function_error(ctx, function_error(std::string(message)));
}

// Bodies do not throw by contract; allocation failure still can, and no
// exception may unwind through SQLite's C frames.
template <class F>
void guarded(sqlite3_context* ctx, F&& f) {
  try {
    f();
  } catch (const std::bad_alloc&) {
    // Reported without composing a message, since that could need the very memory that has run
    // out.
    sqlite3_result_error_nomem(ctx);
  } catch (...) {
    set_function_error(ctx, function_error("Internal error - unexpected exception in SQL function"));
  }
}

}  // namespace

sqlite3_context* current_scalar_context() { return t_scalar_context; }

void set_function_error(sqlite3_context* ctx, const SqlFunctionError& error) {
  // Zero stands for no particular code and becomes SQLITE_CONSTRAINT_FUNCTION.
  const int code = error.sqlite_code == 0 ? SQLITE_CONSTRAINT_FUNCTION : error.sqlite_code;
  // Out of memory and too big have their own SQLite calls; the message carried by the error is not
  // used for them.
  if (code == SQLITE_NOMEM) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  if (code == SQLITE_TOOBIG) {
    sqlite3_result_error_toobig(ctx);
    return;
  }
  // The message first: sqlite3_result_error_code keeps a message already set.
  if (!error.message.empty()) {
    // SQLite takes the length as an int, so a longer message is cut to INT_MAX bytes.
    const std::size_t n = error.message.size() > INT_MAX ? INT_MAX : error.message.size();
    sqlite3_result_error(ctx, error.message.data(), static_cast<int>(n));
  }
  sqlite3_result_error_code(ctx, code);
}

void set_function_result(sqlite3_context* ctx, FunctionResult&& result) {
  if (!result) {
    set_function_error(ctx, result.error());
    return;
  }
  struct Setter {
    sqlite3_context* ctx;
    void operator()(std::monostate) const { sqlite3_result_null(ctx); }
    void operator()(std::int64_t v) const { sqlite3_result_int64(ctx, v); }
    void operator()(double v) const { sqlite3_result_double(ctx, v); }
    void operator()(const std::string& s) const {
      // Checked before the cast: a size narrowed to a negative int would make SQLite read up to
      // the first NUL instead.
      if (s.size() > static_cast<std::size_t>(INT_MAX)) {
        sqlite3_result_error_toobig(ctx);
        return;
      }
      // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because the result is
      // destroyed soon after this call.
      sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    void operator()(const std::vector<std::uint8_t>& b) const {
      if (b.size() > static_cast<std::size_t>(INT_MAX)) {
        sqlite3_result_error_toobig(ctx);
        return;
      }
      // A null pointer would make the result NULL, not an empty BLOB.
      if (b.empty()) {
        sqlite3_result_zeroblob(ctx, 0);
        return;
      }
      sqlite3_result_blob(ctx, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    }
  };
  std::visit(Setter{ctx}, static_cast<const types::SqlValueVariant&>(*result));
}

void sql_scalar_callback(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const FunctionState* state = state_of(ctx);
  if (state == nullptr || state->scalar == nullptr) {
    report_missing_state(ctx, kNullFunctionMessage);
    return;
  }
  // Runs on the raw arguments, outside guarded and before the context is published. A shortcut
  // must therefore not throw or depend on current_scalar_context, and must return true only once
  // it has set the result.
  if (state->shortcut != nullptr && state->shortcut(ctx, argv)) return;
  guarded(ctx, [&] {
    const ArgViews args(argc, argv);
    const ScalarContextScope scope(ctx);
    set_function_result(ctx, state->scalar(args.span(), state->param));
  });
}

void sql_aggregate_step(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const FunctionState* state = state_of(ctx);
  if (state == nullptr || state->aggregate == nullptr) {
    report_missing_state(ctx, kNullAggregateMessage);
    return;
  }
  // The first call for a group allocates the slot; later calls return the same one.
  auto* slot = static_cast<AggregateSlot*>(sqlite3_aggregate_context(ctx, sizeof(AggregateSlot)));
  if (slot == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  guarded(ctx, [&] {
    const AggregateBody& body = *state->aggregate;
    // Created inside guarded, so a failed allocation becomes an SQL error. The slot then stays
    // null.
    if (slot->acc == nullptr) slot->acc = body.create();
    const ArgViews args(argc, argv);
    if (auto status = body.step(slot->acc, args.span(), state->param); !status) {
      set_function_error(ctx, status.error());
    }
  });
}

void sql_aggregate_final(sqlite3_context* ctx) {
  const FunctionState* state = state_of(ctx);
  // Size 0 asks for an existing slot without allocating one, so a group that had no step yields
  // null.
  auto* slot = static_cast<AggregateSlot*>(sqlite3_aggregate_context(ctx, 0));
  if (state == nullptr || state->aggregate == nullptr) {
    report_missing_state(ctx, kNullAggregateMessage);
    return;  // no step ran, so no accumulator was created
  }
  const AggregateBody& body = *state->aggregate;
  // An aggregate over no rows reaches finish with a null accumulator, so every body's finish must
  // accept null.
  void* acc = slot != nullptr ? slot->acc : nullptr;
  guarded(ctx, [&] { set_function_result(ctx, body.finish(acc, state->param)); });
  // Kept outside guarded so that the accumulator is released even when finish throws. Clearing the
  // slot leaves no dangling pointer behind.
  if (acc != nullptr) {
    body.destroy(acc);
    slot->acc = nullptr;
  }
}

Status<std::string> register_function(sqlite3* db, const FunctionSpec& entry) {
  auto* state = new (std::nothrow) FunctionState{entry.scalar, entry.aggregate, entry.param, entry.shortcut};
  if (state == nullptr) return Err(std::string(sqlite3_errstr(SQLITE_NOMEM)));
  int rc;
  // A non-null aggregate decides the kind of registration; the scalar body and shortcut are then
  // not used.
  if (entry.aggregate != nullptr) {
    rc = sqlite3_create_function_v2(db, entry.name, entry.n_args, entry.flags, state, nullptr,
                                    &sql_aggregate_step, &sql_aggregate_final, &release_state);
  } else {
    rc = sqlite3_create_function_v2(db, entry.name, entry.n_args, entry.flags, state, &sql_scalar_callback,
                                    nullptr, nullptr, &release_state);
  }
  // SQLite has called release_state itself when the registration failed.
  if (rc != SQLITE_OK) {
    // Misuse is refused without touching the connection's error state.
    if ((sqlite3_errcode(db) & 0xff) != (rc & 0xff)) return Err(std::string(sqlite3_errstr(rc)));
    return Err(std::string(sqlite3_errmsg(db)));
  }
  return {};
}

}  // namespace nuxo::core
