#pragma once
// The compact EXPLAIN text: the human-readable rendering of a trace, byte for
// byte fixed: per plan its Cypher text, per kept step its title, its SQL
// statements with their kinds and SQLite's query plan details.

#include <string>
#include <string_view>
#include <vector>

#include "core/explain/explain_trace.h"

namespace nuxo::core {

// Empty for a trace without plans.
std::string compact_explain_text(const ExplainTrace& trace);

// Every line of `text` after `indent`, each ended by "\n"; a line ends at
// "\n" or "\r\n", a final line end adds no empty line.
void write_indented_lines(std::string& out, std::string_view text, std::string_view indent);

// Whether a statement's query plan says anything: two or more details, or
// one that is not a no-plan placeholder.
bool plan_rows_worth_showing(const std::vector<std::string>& sqlite_plan);

}  // namespace nuxo::core
