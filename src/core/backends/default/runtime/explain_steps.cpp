/*
 * Produces the texts an EXPLAIN run shows. describe_op turns an op into a step record,
 * split_sql_statements cuts its SQL into statements, statement_kind labels each one, and the *_sql
 * functions wrap the results into SELECTs that return them as literal rows. Only
 * explain_query_plan_sql needs a connection, to try whether a plan can be prepared; the rest works
 * on text alone and keeps no state between calls.
 */
#include "core/backends/default/runtime/explain_steps.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "core/backends/default/runtime/op_executor.h"
#include "core/backends/default/runtime/statement_text.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/errors.h"
#include "core/query_params.h"
#include "core/sqlite/connection.h"
#include "types/ascii.h"

namespace nuxo::core {
namespace {

// These tests compare ASCII ranges directly, so the result depends neither on the locale nor on
// the sign of char; bytes of a multi-byte UTF-8 character count as neither space nor word
// character.
bool is_sql_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_sql_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_sql_word_char(char c) { return is_sql_letter(c) || (c >= '0' && c <= '9') || c == '_'; }

// Changes only A to Z and keeps the length, so an offset found in the result is also valid in the
// original text.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}


// The views point into text, which must outlive them. Runs of spaces yield no empty words, and
// blank text gives an empty vector.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_sql_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_sql_space(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// The size checks guard the indexing: two words decide CREATE TRIGGER, while the TEMP and
// TEMPORARY forms need a third.
bool starts_trigger(std::string_view candidate) {
  const auto w = words(candidate);
  if (w.size() < 2 || !types::ascii_iequals(w[0], "CREATE")) return false;
  if (types::ascii_iequals(w[1], "TRIGGER")) return true;
  return w.size() >= 3 && (types::ascii_iequals(w[1], "TEMP") || types::ascii_iequals(w[1], "TEMPORARY")) && types::ascii_iequals(w[2], "TRIGGER");
}

// The first match names the whole batch, so the order of the tests matters. The specific inserts
// come before the general table tests, and "__new_rel_" before "__new_": a table named __new_rel_1
// contains both and would otherwise be titled as node ids.
std::string exec_title(std::string_view sql) {
  const std::string lower = ascii_lower(sql);
  auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  if (has("insert into node(id)")) return "Create node rows";
  if (has("insert into edge(id, from_node, to_node, type_id)")) return "Create relationship rows";
  if (has("insert or ignore into label_group")) return "Resolve node label groups";
  if (has("insert or replace into node_property")) return "Write node properties";
  if (has("insert or replace into edge_property")) return "Write relationship properties";
  if (has("update __binds_") && has("__id")) return "Backfill created ids into binds";
  if (has("create temp table __new_rel_")) return "Allocate relationship ids";
  if (has("create temp table __new_")) return "Allocate node ids";
  if (has("drop table if exists")) return "Drop temp table";
  if (has("create temp table")) return "Create temp table";
  return "Execute SQL batch";
}

// Counts what the splitter returns, so empty statements do not add to the number: "a; ; b" gives
// 2.
std::string batch_note(std::string_view sql, std::string_view rest) {
  return fmt::format("{} statement(s) in batch{}", split_sql_statements(sql).size(), rest);
}

// An absent note becomes the bare keyword NULL, which makes the column a real SQL null and not the
// text 'NULL'.
std::string text_or_null(const std::optional<std::string>& text) {
  return text ? sql_string_literal(*text) : std::string("NULL");
}

}  // namespace

// Fills in the numbering first, then lets the op's kind choose title, source and note; phase keeps
// its default. The group id starts at 1, so op 0 is group 1, and the statement records of the same
// op carry that id too.
StepRecord describe_op(std::uint64_t plan_id, std::uint32_t op_index, const Op& op) {
  StepRecord step;
  step.plan_id = plan_id;
  step.op_index = op_index;
  step.group_id = op_index + 1;
  auto set = [&](std::string title, std::string source, std::optional<std::string> note) {
    step.title = std::move(title);
    step.source = std::move(source);
    step.note = std::move(note);
  };
  constexpr std::string_view kStandaloneOnly = "Standalone execution only";
  constexpr std::string_view kRewriteNote = "; standalone execution disables FK checks temporarily";
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Op::BeginDeferred>) {
          set("Begin read transaction", "Op::BeginDeferred", std::string(kStandaloneOnly));
        } else if constexpr (std::is_same_v<K, Op::BeginImmediate>) {
          set("Begin transaction", "Op::BeginImmediate", std::string(kStandaloneOnly));
        } else if constexpr (std::is_same_v<K, Op::Commit>) {
          set("Commit transaction", "Op::Commit", std::string(kStandaloneOnly));
        } else if constexpr (std::is_same_v<K, Op::CreateOrTruncateBind>) {
          set(k.table.starts_with("__binds_") ? "Prepare bind table" : "Prepare temp table",
              "Op::CreateOrTruncateBind", fmt::format("Create/truncate {}", k.table));
        } else if constexpr (std::is_same_v<K, Op::InsertSelect>) {
          set(k.into.starts_with("__binds_") ? "Populate bind rows" : "Insert SELECT results", "Op::InsertSelect",
              fmt::format("Insert rows into {}", k.into));
        } else if constexpr (std::is_same_v<K, Op::Exec>) {
          set(exec_title(k.sql), "Op::Exec", batch_note(k.sql, ""));
        } else if constexpr (std::is_same_v<K, Op::WholeGraphClear>) {
          set("Whole graph clear", "Op::WholeGraphClear", batch_note(k.sql, kRewriteNote));
        } else if constexpr (std::is_same_v<K, Op::StandaloneGraphRewrite>) {
          set("Standalone graph rewrite", "Op::StandaloneGraphRewrite", batch_note(k.sql, kRewriteNote));
        } else if constexpr (std::is_same_v<K, Op::MigrateDatabase>) {
          set("Migrate database", "Op::MigrateDatabase", "Explicit schema migration");
        } else if constexpr (std::is_same_v<K, Op::VacuumDatabase>) {
          set("Vacuum database", "Op::VacuumDatabase", "Explicit SQLite file compaction; runs outside transactions");
        } else if constexpr (std::is_same_v<K, Op::YieldSelect>) {
          set("Return result", "Op::YieldSelect", "Final projected SELECT");
        } else if constexpr (std::is_same_v<K, Op::Callback>) {
          set(std::string(kCallbackStepTitle), "Op::Callback", "Runtime callback executed inside explain savepoint");
        } else if constexpr (std::is_same_v<K, Op::CallbackStandaloneTx>) {
          set("Standalone callback", "Op::CallbackStandaloneTx",
              "Runtime callback executed only for standalone write transactions");
        } else if constexpr (std::is_same_v<K, Op::BindRowsSource>) {
          set("Bind row source", "Op::BindRowsSource",
              fmt::format("Bind temp row source {} ({} cols, {} rows)", k.name, k.rows->columns.size(),
                          k.rows->rows.size()));
        } else if constexpr (std::is_same_v<K, Op::BindRowsMaterializedSource>) {
          set("Bind materialized row source", "Op::BindRowsMaterializedSource",
              fmt::format("Bind materialized temp row source {} ({} cols, {} rows)", k.name,
                          k.rows->columns.size(), k.rows->rows.size()));
        } else {
          // A new op kind without a branch of its own lands here and fails to compile, so it
          // cannot be shown under a wrong title.
          static_assert(std::is_same_v<K, Op::EnsureBindSource>);
          set(std::string(kEnsureBindSourceStepTitle), "Op::EnsureBindSource",
              fmt::format("Ensure BIND('{}') exists", k.name));
        }
      },
      op.kind);
  return step;
}

// One pass over the batch, where start marks the first character not yet handed out. For "SELECT
// 1; SELECT ';'" the semicolon at 8 ends the first statement and sets start to 9; the second
// semicolon is met in the Literal state and skipped, so the rest is appended after the loop.
std::vector<std::string> split_sql_statements(std::string_view batch) {
  enum class State { Normal, Literal, Identifier, LineComment, BlockComment };
  std::vector<std::string> out;
  State state = State::Normal;
  std::size_t start = 0;
  // BEGIN and CASE against END, counted outside quotes and comments.
  long block_depth = 0;
  auto append = [&](std::string_view candidate) {
    if (!candidate.empty()) out.emplace_back(candidate);
  };
  std::size_t i = 0;
  while (i < batch.size()) {
    const char c = batch[i];
    // At the last character next is '\0', so no two-character token can match past the end.
    const char next = i + 1 < batch.size() ? batch[i + 1] : '\0';
    switch (state) {
      case State::Normal:
        if (c == '\'') {
          state = State::Literal;
        } else if (c == '"') {
          state = State::Identifier;
        } else if (c == '-' && next == '-') {
          state = State::LineComment;
          ++i;
        } else if (c == '/' && next == '*') {
          state = State::BlockComment;
          ++i;
        } else if (is_sql_word_char(c)) {
          // Takes the whole word, so that names such as end_date or append do not count as END.
          std::size_t end = i;
          while (end < batch.size() && is_sql_word_char(batch[end])) ++end;
          const std::string word = ascii_upper(batch.substr(i, end - i));
          if (word == "BEGIN" || word == "CASE") ++block_depth;
          if (word == "END") --block_depth;
          // The character at end has not been looked at and may be a quote or semicolon, so the
          // increment at the bottom of the loop is bypassed.
          i = end;
          continue;
        } else if (c == ';') {
          const std::string_view candidate = trim_ascii_whitespace(batch.substr(start, i - start));
          bool ends = true;
          // In "CREATE TRIGGER ... BEGIN DELETE FROM a; END;" the first semicolon is met at depth
          // 1 and does not split; the second is met at depth 0 after the word END and does. The
          // depth is needed besides the last word, because a body statement may itself finish with
          // the END of a CASE, which leaves the depth at 1.
          if (starts_trigger(candidate)) {
            const auto w = words(candidate);
            ends = block_depth <= 0 && types::ascii_iequals(w.back(), "END");
          }
          if (ends) {
            append(candidate);
            start = i + 1;
            // A lone END statement leaves the depth at -1, which must not carry over into a later
            // trigger.
            block_depth = 0;
          }
        }
        break;
      case State::Literal:
      case State::Identifier: {
        const char quote = state == State::Literal ? '\'' : '"';
        if (c == quote) {
          // A doubled quote stands for one quote character inside the text, as in 'it''s', so both
          // are passed and the state stays. The other kind of quote has no effect here.
          if (next == quote) {
            ++i;
          } else {
            state = State::Normal;
          }
        }
        break;
      }
      case State::LineComment:
        // Comments do not move start, so their text stays part of the statement around them.
        if (c == '\n') state = State::Normal;
        break;
      case State::BlockComment:
        if (c == '*' && next == '/') {
          state = State::Normal;
          ++i;
        }
        break;
    }
    ++i;
  }
  // The last statement may lack a semicolon. Text left inside an open quote, comment or trigger
  // body also comes out here in one piece; after a final semicolon the rest is empty and append
  // drops it.
  append(trim_ascii_whitespace(batch.substr(std::min(start, batch.size()))));
  return out;
}

// Judges by the leading keyword alone, so a statement opening with WITH is "EXEC-WITH" whatever it
// goes on to do. Text without a keyword gets "EXEC-SQL".
std::string statement_kind(std::string_view statement) {
  const std::string keyword = skip_sql_comments(statement);
  if (keyword == "SELECT") return keyword;
  if (keyword == "CREATE" || keyword == "DROP" || keyword == "ALTER") return "EXEC-DDL";
  if (keyword.empty()) return "EXEC-SQL";
  return "EXEC-" + keyword;
}

// Searches the plain text, quotes and comments included. A match there costs only the plan, since
// the statement itself still runs.
bool reads_changes(std::string_view statement) {
  const std::string lower = ascii_lower(statement);
  constexpr std::string_view kWord = "changes";
  for (auto at = lower.find(kWord); at != std::string::npos; at = lower.find(kWord, at + 1)) {
    // The word must stand alone: in total_changes() an underscore comes before it, and in
    // changes_log one comes after, so neither counts.
    if (at > 0 && is_sql_word_char(lower[at - 1])) continue;
    std::size_t after = at + kWord.size();
    if (after < lower.size() && is_sql_word_char(lower[after])) continue;
    while (after < lower.size() && is_sql_space(lower[after]) && lower[after] != '\v') ++after;
    if (after < lower.size() && lower[after] == '(') return true;
  }
  return false;
}

// Uses the four column names of SQLite's own EXPLAIN QUERY PLAN output, so the reader gets the
// same shape with or without a plan.
std::string query_plan_placeholder_sql(std::string_view detail) {
  return "SELECT NULL AS id, NULL AS parent, NULL AS notused, " + sql_string_literal(detail) + " AS detail";
}

// The tests run from cheap to costly, and the changes() test must precede the prepare, which is
// the probe it guards against. Every outcome is a SELECT or EXPLAIN text, never an error.
std::string explain_query_plan_sql(const Connection& conn, std::string_view statement) {
  const std::string_view s = trim_ascii_whitespace(statement);
  if (s.empty()) return query_plan_placeholder_sql(kEmptyStatementDetail);
  const std::string keyword = skip_sql_comments(s);
  if (keyword != "SELECT" && keyword != "INSERT" && keyword != "UPDATE" && keyword != "DELETE" && keyword != "WITH") {
    return query_plan_placeholder_sql(fmt::format("{} '{}'", kNoQueryPlanPrefix, keyword));
  }
  if (reads_changes(s)) {
    return query_plan_placeholder_sql(
        "EXPLAIN QUERY PLAN skipped because this statement reads changes(); the planner probe could reset the "
        "value before execution");
  }
  std::string eqp = fmt::format("EXPLAIN QUERY PLAN {}", s);
  // Prepared only as a trial; the text is what gets returned. A failure becomes a row with the
  // message and the SQL, so the explain run goes on.
  if (auto prepared = conn.prepare(eqp); !prepared) {
    return query_plan_placeholder_sql(
        fmt::format("prepare failed: {}; SQL: {}", storage_error_to_text(prepared.error()), eqp));
  }
  return eqp;
}

std::string explain_header_sql() {
  return "SELECT 'nuxo EXPLAIN' AS section, 'Shows original Cypher, Nuxo step groups, generated SQL, and SQLite "
         "EXPLAIN QUERY PLAN; statements execute inside SAVEPOINT and are rolled back' AS note";
}

// The query passes through sql_string_literal because it may hold quotes of its own, which would
// end a plain literal early.
std::string explain_plan_table_sql(std::uint64_t plan_id, std::string_view cypher) {
  return fmt::format("SELECT {} AS plan_id, 'cypher' AS section, {} AS cypher", plan_id, sql_string_literal(cypher));
}

// Numbers go in bare and texts as literals. plan_id and group_id are the columns that tie this row
// to the statement rows of the same op.
std::string explain_step_table_sql(const StepRecord& step) {
  return fmt::format(
      "SELECT {} AS plan_id, {} AS group_id, {} AS op_index, {} AS phase, {} AS title, {} AS source, {} AS note",
      step.plan_id, step.group_id, step.op_index, sql_string_literal(step.phase), sql_string_literal(step.title),
      sql_string_literal(step.source), text_or_null(step.note));
}

// Within one group, stmt_id tells the statements of a batch apart and gives their order.
std::string explain_statement_table_sql(const StatementRecord& statement) {
  return fmt::format("SELECT {} AS plan_id, {} AS group_id, {} AS stmt_id, {} AS kind, {} AS sql, {} AS note",
                     statement.plan_id, statement.group_id, statement.stmt_id, sql_string_literal(statement.kind),
                     sql_string_literal(statement.sql), text_or_null(statement.note));
}

}  // namespace nuxo::core
