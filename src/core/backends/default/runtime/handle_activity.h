#pragma once
// What is open on a database handle that another statement must not run
// under: a stream whose statement stays open behind the result table it
// handed out (its transaction commits at the stream's next call), and row
// cursors mid-table. A statement started under either would fail inside
// SQLite (a transaction within a transaction, a table locked by the read)
// and its rollback would abort the open read; it is refused at once instead.
//
// Shared by the handle and its result tables, so a table that outlives the
// handle by mistake still reaches it safely. Used on the handle's thread.

#include <cstddef>
#include <string>

#include "types/result.h"

namespace nuxo::core {

class StatementStream;

struct HandleActivity {
  // The stream whose open statement holds a handed-out table, if any.
  const StatementStream* table_holder = nullptr;
  // Cursors that have fetched a row and not yet reached their end or closed.
  std::size_t cursors_mid_table = 0;
  // A finished statement's transaction instant was left in place because a
  // table it handed out may still read it; the next statement of its own
  // that reads the clock renews it.
  bool tx_clock_kept = false;
};

// Fails with the message naming what is open. The open statement of
// `starter` itself (the stream about to go on) does not stand in the way.
[[nodiscard]] Status<std::string> check_statement_may_start(const HandleActivity& activity,
                                                            const StatementStream* starter = nullptr);

}  // namespace nuxo::core
