#pragma once
// The row source of a bound-row write: the leading UNWIND over a row-batch or
// list-of-maps parameter, with an optional WITH that only renames row fields,
// and the SQL of the values the writes take from its rows.
//
// The rows are exposed to SQL as temp."__nuxo_bulk_param_rows", read as alias
// `b`, with dense rowids 1, 2, 3, ... in row order.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/runtime/op.h"
#include "core/query_params.h"
#include "ql/analyzer/clause.h"
#include "ql/analyzer/expression.h"
#include "ql/analyzer/pattern.h"

namespace nuxo::core {

class QueryParams;
struct RowBatch;

inline constexpr std::string_view kBulkParamRowsTable = "__nuxo_bulk_param_rows";

struct BoundRowPrefix {
  // Every row of the parameter with its columns as given (duplicates kept);
  // none for a bound source.
  std::shared_ptr<const RowBatch> rows;
  // BIND('<name>'): the bound table or view and its columns (read when the
  // statement is planned); its rows are copied to the table of the rows.
  std::string bind_name;
  // The engine named the source (a table of its own), not the query.
  bool bind_by_engine = false;
  std::vector<std::string> bind_columns;
  std::string alias;                                 // the UNWIND alias
  // The rows are lists: the columns are element positions "0", "1", ...,
  // read as r[0], r[1], ...
  bool list_rows = false;
  std::map<std::string, std::string, std::less<>> renamed;  // WITH name -> row column
  std::size_t next = 0;                              // first clause after the prefix
  // The statement ends RETURN count(...): the batch stores the number of
  // rows reaching it (bulk_row_count.h). Only planners that do take it.
  bool count_rows = false;
  // The statement ends in a RETURN of the written node (bulk_row_return.h):
  // the batch leaves every row's node in bulk_written_table_sql(). Only
  // planners that do take it.
  bool keep_written = false;
  // The run's parameters, while the statement is planned.
  const QueryParams* params = nullptr;
};

// The prefix of a bound-row write, or none: UNWIND $p AS r where p is a row
// batch, a list of maps whose cells are flat (scalars and lists of them) or
// a list of lists of such cells,
// or UNWIND over a list literal of such map literals, or over BIND('name')
// (bind_columns then still to be read),
// then optionally WITH r.x AS x, ... (no DISTINCT, WHERE, ORDER BY, paging).
std::optional<BoundRowPrefix> bound_row_source_prefix(std::span<const ql::analyzer::Clause> clauses,
                                                      const QueryParams& params);

// The row column an expression names (r.key, r['key'], r[i] of list rows or
// a renamed WITH name), or none.
std::optional<std::string> row_field_of(const ql::analyzer::ExprE& expr, const BoundRowPrefix& prefix);

// A value a write takes from a row: a row field, a + chain of two or more row
// fields, or a constant in its stored form; or a key computed from the row.
struct BoundValue {
  std::vector<std::string> fields;       // one field, or the chain's operands
  std::optional<std::string> constant;   // the stored constant as an SQL literal ("NULL" for null)
  std::optional<std::string> computed = std::nullopt;  // SQL over alias b reading `fields` (bound_row_arithmetic.h)
  bool is_null_constant() const { return constant && *constant == "NULL"; }
};

std::optional<BoundValue> bound_row_value_source(const ql::analyzer::ExprE& expr, const BoundRowPrefix& prefix);

// One SET item of a bound-row write: var.key = value, or, with
// `keep_existing`, var.key = coalesce(var.key, value).
struct BoundSetItem {
  std::string key;
  BoundValue value;
  bool keep_existing = false;
};

// The key of `var.key`; none for any other expression.
const std::string* var_property_key(const ql::analyzer::ExprE& expr, std::string_view var);

// The items of `clauses`, all SET clauses whose items set a property of
// `var` to a bound value (coalesce form only when `allow_coalesce`), in
// order; none for any other clause or item.
std::optional<std::vector<BoundSetItem>> bound_rows_set_items(std::span<const ql::analyzer::Clause> clauses,
                                                              std::string_view var, const BoundRowPrefix& prefix,
                                                              bool allow_coalesce);
// The items of one SET list (a SET clause, ON CREATE or ON MATCH), as above.
std::optional<std::vector<BoundSetItem>> bound_set_items_of(std::span<const ql::analyzer::ExprE> set_items,
                                                            std::string_view var, const BoundRowPrefix& prefix,
                                                            bool allow_coalesce);

// A MATCHed node found by one key taken from the row:
// (v:L {key: r.f, other: literal, ...}), at most one label, distinct keys;
// or, with `by_id`, a bare (v) whose id the WHERE equates to a row field
// (id(v) = r.f): `value` is then that field and label and key are unused.
struct KeyEndpointItem {
  std::string var;
  std::optional<std::string> label;
  std::string key;
  BoundValue value;  // the row field
  std::vector<std::pair<std::string, std::string>> literal_filters;  // key, stored SQL literal
  bool by_id = false;
};

std::optional<KeyEndpointItem> key_endpoint_item(const ql::analyzer::NodePattern& node, const BoundRowPrefix& prefix);

// The property equalities v.key = row field (or row arithmetic) of a MATCH's
// WHERE, as the inline entries {key: value} they are equal to, by variable.
using WhereKeyEntries = std::map<std::string, std::vector<ql::analyzer::MapEntry>, std::less<>>;

// The id equalities of a MATCH's WHERE: a conjunction of id(v) = row field
// (either side), one per variable; none for any other WHERE. No WHERE gives
// an empty map. With `keys`, the conjunction may also hold v.key = row field
// (either side), which go to `keys`, and v.key = row_arithmetic_key.
std::optional<std::map<std::string, BoundValue, std::less<>>> where_id_equalities(
    const std::optional<ql::analyzer::Where>& where, const BoundRowPrefix& prefix, WhereKeyEntries* keys = nullptr);

// The endpoint item of `node`: by id when `ids` holds its variable (the node
// must then be bare), else by key, its inline entries joined by those of
// `keys`.
std::optional<KeyEndpointItem> endpoint_item(const ql::analyzer::NodePattern& node,
                                             const std::map<std::string, BoundValue, std::less<>>& ids,
                                             const BoundRowPrefix& prefix, const WhereKeyEntries& keys = {});

// The two MATCHed endpoints at `clauses[prefix.next]`: MATCH (a ...), (b ...)
// or MATCH (a ...) MATCH (b ...), two different variables, any WHERE only
// the id and key equalities of the two with row fields; `next` is the first clause after them.
struct EndpointPair {
  KeyEndpointItem first;
  KeyEndpointItem second;
  std::size_t next = 0;
};
// With `filters`, the MATCH may hold more nodes after the two, each an
// endpoint item of its own variable, appended there.
std::optional<EndpointPair> match_adjacent_endpoint_pair(std::span<const ql::analyzer::Clause> clauses,
                                                         const BoundRowPrefix& prefix,
                                                         std::vector<KeyEndpointItem>* filters = nullptr);

// (s)-[v:T {...}]->(t) or (t)<-[v:T {...}]-(s): bare node variables, one
// type, fixed length, directed; the source is always the tail.
struct DirectedEdgePattern {
  std::string source;
  std::string target;
  std::optional<std::string> var;
  std::string type;
  const std::vector<ql::analyzer::MapEntry>* properties = nullptr;
};
std::optional<DirectedEdgePattern> directed_edge_pattern(const ql::analyzer::Pattern& pattern);

// Appends `name` unless it is there already.
void push_unique_name(std::vector<std::string>& names, const std::string& name);
// The row columns that `values` read, first-seen order.
std::vector<std::string> collect_required_names(std::span<const BoundValue> values);

// The SQL of a bound value over alias `b`: a constant as its literal, a row
// field as b."col", a chain as the Cypher + chain; row values that may be
// run-time lists are brought to their canonical stored form.
std::string bulk_value_sql(const BoundValue& value);

// The bind op of the prefix's rows reduced to `columns` (of cells that share
// a name, the last present one); a source read by no column gets one empty
// column so that it still has its rows. A bound source's rows are copied,
// NULL for a column it lacks.
// The rows of a parameter go to `table` (a temp table name, unquoted).
Op bind_source_op(const BoundRowPrefix& prefix, std::span<const std::string> columns,
                  std::string_view table = kBulkParamRowsTable);

// "temp." and the quoted table of the bound rows.
std::string bound_rows_table_sql();

// What the planner knows of the rows' values.
enum class RowFact : std::uint8_t { No = 0, Yes = 1, Unknown = 2 };

// The cell of `column` in `row`: the last present one of that name.
const QueryParamValue* row_cell(const RowBatch& rows, const std::vector<std::optional<QueryParamValue>>& row,
                                const std::string& column);
// A text two scalar cells share exactly when Cypher finds them equal: an
// integer and a float of the same number are one key, -0.0 and 0.0 too. None
// for a list, and for a float whose equality with an integer is not decided
// exactly.
std::optional<std::string> cypher_equality_key(const QueryParamValue& cell);
// Whether every row has a non-NULL `column`, no two of them equal: Unknown
// when a value has no equality key.
RowFact row_field_distinct(const RowBatch& rows, const std::string& column);

// 2^53: numbers below it in magnitude are exact as doubles, so a key lookup's
// SQLite equality and Cypher's agree on them, and no integer overflows.
inline constexpr double kExactIntegers = 9007199254740992.0;

// Whether every row's `column` is missing, null, a text or a number within
// 2^53, which the key lookups compare as Cypher's equality does; false for a
// bound source, whose rows are not known.
bool row_field_compares_plainly(const BoundRowPrefix& prefix, const std::string& column);

}  // namespace nuxo::core
