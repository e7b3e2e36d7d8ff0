// EXPLAIN trace handles: starting a trace, walking it by index, its compact
// text, close.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "capi/boundary.h"
#include "capi/handles.h"
#include "capi/text_args.h"
#include "core/explain/compact_text.h"
#include "core/explain/explain_run.h"
#include "nuxo.h"

// Owns one trace; independent of the database once built.
struct nuxo_explain_trace {
  // A tree of plans, their steps, the statements of each step and the SQLite plan rows of each
  // statement. The accessors hand out pointers into its strings, so those pointers last until
  // nuxo_explain_trace_close, and the tree must not be changed in between.
  nuxo::core::ExplainTrace trace;
};

namespace {

using nuxo::capi::fail;
using nuxo::capi::guarded;
using nuxo::capi::kNullArgument;
using nuxo::core::ExplainPlan;
using nuxo::core::ExplainStatement;
using nuxo::core::ExplainStep;

// Shared body of nuxo_explain and nuxo_explain_analyze, which differ just in the analyze flag.
// *out_trace is written on success alone, so after an error the host must not read it as a new
// trace.
int32_t explain_db(nuxo_db* db, const char* cypher, nuxo_explain_trace** out_trace, char** err, bool analyze) {
  return guarded(err, [&] {
    if (db == nullptr || cypher == nullptr || out_trace == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    auto text = nuxo::capi::c_string_arg(cypher, nuxo::capi::kCypherNotUtf8);
    if (!text) return fail(err, NUXO_EUTF, text.error());
    auto trace = nuxo::core::explain_run(*db->db, *text, analyze);
    if (!trace) return fail(err, NUXO_EERR, trace.error());
    *out_trace = new nuxo_explain_trace{std::move(*trace)};
    return NUXO_OK;
  });
}

// As explain_db, but on a transaction. The consumed check comes before the query text is examined,
// so a consumed handle with text that isn't UTF-8 gives NUXO_ESTATE.
int32_t explain_tx(nuxo_tx* tx, const char* cypher, nuxo_explain_trace** out_trace, char** err, bool analyze) {
  return guarded(err, [&] {
    if (tx == nullptr || cypher == nullptr || out_trace == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    auto* t = tx->tx.get();
    if (t == nullptr) return fail(err, NUXO_ESTATE, nuxo::capi::kTxConsumed);
    auto text = nuxo::capi::c_string_arg(cypher, nuxo::capi::kCypherNotUtf8);
    if (!text) return fail(err, NUXO_EUTF, text.error());
    auto trace = nuxo::core::explain_run_in_transaction(t->ref(), *text, analyze);
    if (!trace) return fail(err, NUXO_EERR, trace.error());
    *out_trace = new nuxo_explain_trace{std::move(*trace)};
    return NUXO_OK;
  });
}

// A text of the trace: NULL and 0 when empty.
void text_out(const std::string& text, const uint8_t** ptr, uint64_t* len) {
  *ptr = text.empty() ? nullptr : reinterpret_cast<const uint8_t*>(text.data());
  *len = text.size();
}

// A missing note and an empty one look the same to the host: both give NULL and 0.
void note_out(const std::optional<std::string>& note, const uint8_t** ptr, uint64_t* len) {
  if (note) {
    text_out(*note, ptr, len);
  } else {
    *ptr = nullptr;
    *len = 0;
  }
}

// The range check for the outermost index. With 2 plans, indexes 0 and 1 are valid and 2 gives
// nullptr. The result points into the trace, so it isn't freed separately.
const ExplainPlan* plan_at(const nuxo_explain_trace* trace, uint64_t plan) {
  if (trace == nullptr || plan >= trace->trace.plans.size()) return nullptr;
  return &trace->trace.plans[plan];
}

// Goes through plan_at first, so a null trace or a bad plan index ends here before any step is
// read. statement_at builds on this in the same way, which lets exports pass host indexes on
// unchecked.
const ExplainStep* step_at(const nuxo_explain_trace* trace, uint64_t plan, uint64_t step) {
  const ExplainPlan* p = plan_at(trace, plan);
  if (p == nullptr || step >= p->steps.size()) return nullptr;
  return &p->steps[step];
}

const ExplainStatement* statement_at(const nuxo_explain_trace* trace, uint64_t plan, uint64_t step,
                                     uint64_t statement) {
  const ExplainStep* s = step_at(trace, plan, step);
  if (s == nullptr || statement >= s->statements.size()) return nullptr;
  return &s->statements[statement];
}

}  // namespace

extern "C" {

NUXO_API int32_t nuxo_explain(nuxo_db* db, const char* cypher, nuxo_explain_trace** out_trace, char** err) {
  return explain_db(db, cypher, out_trace, err, false);
}

NUXO_API int32_t nuxo_explain_analyze(nuxo_db* db, const char* cypher, nuxo_explain_trace** out_trace, char** err) {
  return explain_db(db, cypher, out_trace, err, true);
}

NUXO_API int32_t nuxo_tx_explain(nuxo_tx* tx, const char* cypher, nuxo_explain_trace** out_trace, char** err) {
  return explain_tx(tx, cypher, out_trace, err, false);
}

NUXO_API int32_t nuxo_tx_explain_analyze(nuxo_tx* tx, const char* cypher, nuxo_explain_trace** out_trace,
                                         char** err) {
  return explain_tx(tx, cypher, out_trace, err, true);
}

// A null trace is fine, as delete ignores it. Every text pointer obtained from this trace is
// invalid afterwards.
NUXO_API void nuxo_explain_trace_close(nuxo_explain_trace* trace) {
  nuxo::capi::guarded_void([&] { delete trace; });
}

// Zero for a null trace, so a host loop over the plans simply doesn't run.
NUXO_API uint64_t nuxo_explain_trace_plan_count(const nuxo_explain_trace* trace) {
  return trace != nullptr ? trace->trace.plans.size() : 0;
}

NUXO_API int32_t nuxo_explain_trace_plan_meta(const nuxo_explain_trace* trace, uint64_t plan,
                                              NuxoExplainPlanMeta* out) {
  const ExplainPlan* p = plan_at(trace, plan);
  if (p == nullptr || out == nullptr) return NUXO_EARG;
  // Filled as a zeroed local and copied at the end, so a rejected call leaves *out untouched. The
  // other meta calls work the same way.
  NuxoExplainPlanMeta meta{};
  text_out(p->plan_id, &meta.plan_id, &meta.plan_id_len);
  text_out(p->cypher, &meta.cypher, &meta.cypher_len);
  meta.step_count = p->steps.size();
  *out = meta;
  return NUXO_OK;
}

// Has no status to return, so a bad plan index and a plan without steps both give 0.
// nuxo_explain_trace_plan_meta tells them apart with NUXO_EARG.
NUXO_API uint64_t nuxo_explain_trace_step_count(const nuxo_explain_trace* trace, uint64_t plan) {
  const ExplainPlan* p = plan_at(trace, plan);
  return p != nullptr ? p->steps.size() : 0;
}

NUXO_API int32_t nuxo_explain_trace_step_meta(const nuxo_explain_trace* trace, uint64_t plan, uint64_t step,
                                              NuxoExplainStepMeta* out) {
  const ExplainStep* s = step_at(trace, plan, step);
  if (s == nullptr || out == nullptr) return NUXO_EARG;
  NuxoExplainStepMeta meta{};
  // This is the number recorded in the trace, not the index passed in; the host should keep using
  // the index to address the step.
  meta.step_number = s->step_no;
  text_out(s->group_id, &meta.group_id, &meta.group_id_len);
  text_out(s->op_index, &meta.op_index, &meta.op_index_len);
  text_out(s->phase, &meta.phase, &meta.phase_len);
  text_out(s->title, &meta.title, &meta.title_len);
  text_out(s->source, &meta.source, &meta.source_len);
  note_out(s->note, &meta.note, &meta.note_len);
  meta.statement_count = s->statements.size();
  *out = meta;
  return NUXO_OK;
}

NUXO_API uint64_t nuxo_explain_trace_statement_count(const nuxo_explain_trace* trace, uint64_t plan,
                                                     uint64_t step) {
  const ExplainStep* s = step_at(trace, plan, step);
  return s != nullptr ? s->statements.size() : 0;
}

NUXO_API int32_t nuxo_explain_trace_statement_meta(const nuxo_explain_trace* trace, uint64_t plan, uint64_t step,
                                                   uint64_t statement, NuxoExplainStatementMeta* out) {
  const ExplainStatement* s = statement_at(trace, plan, step, statement);
  if (s == nullptr || out == nullptr) return NUXO_EARG;
  NuxoExplainStatementMeta meta{};
  text_out(s->stmt_id, &meta.stmt_id, &meta.stmt_id_len);
  text_out(s->kind, &meta.kind, &meta.kind_len);
  text_out(s->sql, &meta.sql, &meta.sql_len);
  note_out(s->note, &meta.note, &meta.note_len);
  // The upper bound for the row argument of nuxo_explain_trace_sqlite_plan_detail.
  meta.sqlite_plan_count = s->sqlite_plan.size();
  *out = meta;
  return NUXO_OK;
}

NUXO_API uint64_t nuxo_explain_trace_sqlite_plan_count(const nuxo_explain_trace* trace, uint64_t plan,
                                                       uint64_t step, uint64_t statement) {
  const ExplainStatement* s = statement_at(trace, plan, step, statement);
  return s != nullptr ? s->sqlite_plan.size() : 0;
}

NUXO_API int32_t nuxo_explain_trace_sqlite_plan_detail(const nuxo_explain_trace* trace, uint64_t plan,
                                                       uint64_t step, uint64_t statement, uint64_t row,
                                                       NuxoExplainSqlitePlanDetail* out) {
  const ExplainStatement* s = statement_at(trace, plan, step, statement);
  // The order matters: the row test reads s, so the null test has to come first.
  if (s == nullptr || row >= s->sqlite_plan.size() || out == nullptr) return NUXO_EARG;
  NuxoExplainSqlitePlanDetail detail{};
  text_out(s->sqlite_plan[row], &detail.detail, &detail.detail_len);
  *out = detail;
  return NUXO_OK;
}

// Renders the whole text just to measure it, so this costs about as much as fetching it. The
// length is in bytes and counts no terminating NUL.
NUXO_API int32_t nuxo_explain_trace_compact_len(const nuxo_explain_trace* trace, uint64_t* out_len, char** err) {
  return guarded(err, [&] {
    if (trace == nullptr || out_len == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    *out_len = nuxo::core::compact_explain_text(trace->trace).size();
    return NUXO_OK;
  });
}

NUXO_API int32_t nuxo_explain_trace_compact_malloc(const nuxo_explain_trace* trace, uint8_t** out_ptr,
                                                   size_t* out_len, char** err) {
  return guarded(err, [&] {
    if (trace == nullptr || out_ptr == nullptr || out_len == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    const std::string text = nuxo::core::compact_explain_text(trace->trace);
    // Empty text gives a null pointer and length 0, which avoids malloc(0), whose result differs
    // between platforms. Otherwise the host receives its own malloc'd buffer, which is not
    // NUL-terminated and must be read by length. It doesn't depend on the trace.
    uint8_t* bytes = nullptr;
    if (!text.empty()) {
      bytes = static_cast<uint8_t*>(std::malloc(text.size()));
      if (bytes == nullptr) return fail(err, NUXO_EERR, "out of memory");
      std::memcpy(bytes, text.data(), text.size());
    }
    *out_ptr = bytes;
    *out_len = text.size();
    return NUXO_OK;
  });
}

NUXO_API int32_t nuxo_explain_trace_compact_write(const nuxo_explain_trace* trace, uint8_t* dst, uint64_t dst_len,
                                                  uint64_t* out_len, char** err) {
  return guarded(err, [&] {
    // dst must be non-null even when the host just wants to learn the size;
    // nuxo_explain_trace_compact_len does that without a buffer.
    if (trace == nullptr || dst == nullptr || out_len == nullptr) return fail(err, NUXO_EARG, kNullArgument);
    const std::string text = nuxo::core::compact_explain_text(trace->trace);
    *out_len = text.size();
    // *out_len is already set here, so the host can retry with enough room. For a text of 120
    // bytes and dst_len 100, the call stores 120, leaves dst untouched and returns NUXO_ESTATE. A
    // buffer of exactly 120 bytes is enough.
    if (dst_len < text.size()) return fail(err, NUXO_ESTATE, "destination buffer too small");
    // Copies the text without a terminating NUL, and bytes of dst beyond it keep their old values.
    std::memcpy(dst, text.data(), text.size());
    return NUXO_OK;
  });
}

}  // extern "C"
