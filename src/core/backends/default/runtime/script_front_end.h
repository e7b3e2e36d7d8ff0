#pragma once
// The seam between the statement runtime and the Cypher compiler.
//
// The runtime takes a script text to the front end once (the compiled script
// is cached by its text), binds the run's parameters to every statement up
// front, and then plans each statement only when the stream reaches it, after
// the earlier statements' ops have run: a statement is planned against the
// dictionaries and label groups as the statements before it left them.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "types/result.h"

namespace nuxo::core {

class Database;
class QueryParams;
struct KeptRead;

// One statement of a started script, its parameters bound.
class PendingStatement {
 public:
  virtual ~PendingStatement() = default;
  // The statement's plan on the database as it stands now, or the error
  // text that fails the statement.
  virtual Result<StatementPlan, std::string> plan(Database& db) = 0;
  // An EXPLAIN statement: the stream plans it inside the EXPLAIN savepoint,
  // so that what planning writes is rolled back with the rest.
  virtual bool explains() const { return false; }
  // A query of reading clauses only, none of them a sidecar index call:
  // planning it writes nothing, so the stream may plan it inside the
  // transaction it then runs in.
  virtual bool plain_read() const { return false; }
};

using PendingStatements = std::vector<std::unique_ptr<PendingStatement>>;

// A compiled script as the cache keeps it: shared by every run of one
// handle; its statements are immutable (a front end may keep per-statement
// plans beside them, changed on the handle's thread only).
class CompiledScript {
 public:
  virtual ~CompiledScript() = default;
  // Substitutes the run's parameters into every statement and validates it,
  // failing the whole script at the first error before anything runs.
  virtual Result<PendingStatements, std::string> bind(const QueryParams& params) const = 0;
  // When the script is one plain read (PendingStatement::plain_read) and an
  // earlier run with values of the same kinds as `params` kept its SELECT
  // prepared: that SELECT with these values, into `out`, without binding,
  // planning or checking anything (kept_read.h).
  virtual bool kept_read(const QueryParams& params, KeptRead& out) const {
    (void)params;
    (void)out;
    return false;
  }
};

class ScriptFrontEnd {
 public:
  virtual ~ScriptFrontEnd() = default;
  // Parses, analyses and compiles a whole script; the error is the text the
  // host receives. Called on cache misses only.
  virtual Result<std::shared_ptr<const CompiledScript>, std::string> compile(std::string_view text) = 0;
};

}  // namespace nuxo::core
