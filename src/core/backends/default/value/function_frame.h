#pragma once
// The calling frame shared by every SQL value function: arguments arrive as
// typed views of the SQLite values (nothing converted, NULL not propagated),
// a body returns a value or an SqlFunctionError, and the frame hands either
// to SQLite. Errors end the statement with SQLITE_CONSTRAINT_FUNCTION (1043)
// and the body's message.

#include <span>
#include <string>

#include <sqlite3.h>

#include "core/backends/default/value/sql_function_error.h"
#include "types/result.h"
#include "types/sql_value.h"

namespace nuxo::core {

// Borrowed for the duration of the call only.
using SqlArgs = std::span<const types::SqlValueRef>;
// An empty byte vector is returned as a zero-length BLOB, never as NULL.
using FunctionResult = Result<types::SqlValue, SqlFunctionError>;

// `param` is the small number bound at registration (operator or mode code)
// that lets one body serve a group of functions; 0 where none is bound.
using ScalarBody = FunctionResult (*)(SqlArgs args, int param);

// Answers the calls a scalar's body would answer with SQLite's own values
// (an argument returned as it is), before the frame builds its views; false
// leaves the call to the body. It must give exactly what the body gives.
using ScalarShortcut = bool (*)(sqlite3_context* ctx, sqlite3_value** argv);

// An aggregate over a per-group accumulator that the frame creates on the
// group's first step and destroys after the final call (SQLite finalizes
// every group it stepped, including on reset or error).
struct AggregateBody {
  void* (*create)();
  void (*destroy)(void* acc);
  Status<SqlFunctionError> (*step)(void* acc, SqlArgs args, int param);
  // `acc` is null for a group that saw no step (an empty input).
  FunctionResult (*finish)(void* acc, int param);
};

// Binds a typed accumulator to AggregateBody:
//   Status<SqlFunctionError> Step(Acc&, SqlArgs, int);
//   FunctionResult Finish(Acc* /* null: no rows */, int);
template <class Acc, auto Step, auto Finish>
constexpr AggregateBody typed_aggregate() {
  return AggregateBody{
      []() -> void* { return new Acc(); },
      [](void* acc) { delete static_cast<Acc*>(acc); },
      [](void* acc, SqlArgs args, int param) { return Step(*static_cast<Acc*>(acc), args, param); },
      [](void* acc, int param) { return Finish(static_cast<Acc*>(acc), param); },
  };
}

// SQLite function flag words.
inline constexpr int kDeterministicInnocuous = SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;  // 0x200800
inline constexpr int kInnocuousOnly = SQLITE_INNOCUOUS;                                // 0x200000

// One registration: exactly one of `scalar` and `aggregate` is set.
struct FunctionSpec {
  const char* name;
  int n_args;  // -1: any number; the body checks the count
  int flags;
  int param;
  ScalarBody scalar;
  const AggregateBody* aggregate;
  ScalarShortcut shortcut = nullptr;
};

constexpr FunctionSpec scalar_function(const char* name, int n_args, ScalarBody body, int param = 0,
                                       int flags = kDeterministicInnocuous) {
  return FunctionSpec{name, n_args, flags, param, body, nullptr};
}
constexpr FunctionSpec scalar_function_with_shortcut(const char* name, int n_args, ScalarBody body,
                                                    ScalarShortcut shortcut) {
  return FunctionSpec{name, n_args, kDeterministicInnocuous, 0, body, nullptr, shortcut};
}
constexpr FunctionSpec aggregate_function(const char* name, int n_args, const AggregateBody* body,
                                          int param = 0, int flags = kDeterministicInnocuous) {
  return FunctionSpec{name, n_args, flags, param, nullptr, body};
}

// Registers one function with a state object that SQLite releases when the
// registration is replaced, fails or the connection closes. On failure gives
// SQLite's message.
[[nodiscard]] Status<std::string> register_function(sqlite3* db, const FunctionSpec& entry);

// The callbacks that register_function installs. The user data must be the
// state register_function allocates; a missing state or body is reported as
// the SQL error "Internal error - null function pointer" (scalars) or
// "Internal error - null aggregate pointer" (aggregates).
void sql_scalar_callback(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void sql_aggregate_step(sqlite3_context* ctx, int argc, sqlite3_value** argv);
void sql_aggregate_final(sqlite3_context* ctx);

// Hands a body's outcome to SQLite, as the callbacks do. Argument views are
// sqlite_value_ref (column_value.h).
void set_function_result(sqlite3_context* ctx, FunctionResult&& result);
void set_function_error(sqlite3_context* ctx, const SqlFunctionError& error);

// The SQLite context of the scalar call running on this thread, for bodies
// that keep per-call-site auxiliary data (sqlite3_get_auxdata); null outside
// a scalar call.
sqlite3_context* current_scalar_context();

}  // namespace nuxo::core
