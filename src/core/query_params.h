#pragma once
// Host-supplied query parameters: the value model, the validation every value
// passes before it is stored, and the shared copy-on-write parameter set.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ql/analyzer/prim_value.h"
#include "types/result.h"

namespace nuxo::core {

struct RowBatch;

// One parameter value. Lists may mix kinds; map entries stay sorted by key
// (byte order) with each key once. A non-empty list of booleans only,
// integers only, floats only or strings only may instead be held typed: its
// items packed in one shared vector (8 bytes an integer), which copies of the
// value and the statements it is substituted into share.
class QueryParamValue {
 public:
  // Stored tags; an absent row-batch cell is written as kAbsentCellTag.
  enum class Kind : std::uint8_t {
    Null = 0,
    Bool = 1,
    Integer = 2,
    Float = 3,
    String = 4,
    List = 5,
    Map = 6,
    RowBatch = 7,
  };
  static constexpr std::uint8_t kAbsentCellTag = 255;

  using List = std::vector<QueryParamValue>;
  using Map = std::vector<std::pair<std::string, QueryParamValue>>;
  using TypedList = std::variant<ql::analyzer::BoolListV, ql::analyzer::IntListV, ql::analyzer::FloatListV,
                                 ql::analyzer::StringListV>;

  QueryParamValue() = default;
  static QueryParamValue null() { return {}; }
  static QueryParamValue boolean(bool v) { return QueryParamValue(Data(std::in_place_index<1>, v)); }
  static QueryParamValue integer(std::int64_t v) { return QueryParamValue(Data(std::in_place_index<2>, v)); }
  static QueryParamValue floating(double v) { return QueryParamValue(Data(std::in_place_index<3>, v)); }
  static QueryParamValue string(std::string v) {
    return QueryParamValue(Data(std::in_place_index<4>, std::move(v)));
  }
  static QueryParamValue list(List v) { return QueryParamValue(Data(std::in_place_index<5>, std::move(v))); }
  // REQUIRES: the list has at least one item.
  static QueryParamValue typed_list(TypedList v) {
    return QueryParamValue(Data(std::in_place_index<8>, std::move(v)));
  }
  // Sorts the entries by key; of equal keys the last one given is kept.
  static QueryParamValue map(Map entries);
  static QueryParamValue row_batch(std::shared_ptr<const RowBatch> batch) {
    return QueryParamValue(Data(std::in_place_index<7>, std::move(batch)));
  }

  // A typed list is of kind List.
  Kind kind() const { return data_.index() == 8 ? Kind::List : static_cast<Kind>(data_.index()); }
  bool as_bool() const { return std::get<1>(data_); }
  std::int64_t as_integer() const { return std::get<2>(data_); }
  double as_float() const { return std::get<3>(data_); }
  const std::string& as_string() const { return std::get<4>(data_); }
  // REQUIRES: a list that is not typed.
  const List& as_list() const { return std::get<5>(data_); }
  // The items of a typed list; null for any other value.
  const TypedList* typed_items() const { return std::get_if<8>(&data_); }
  const Map& as_map() const { return std::get<6>(data_); }
  const RowBatch& as_row_batch() const { return *std::get<7>(data_); }

 private:
  // Alternative order follows Kind, then the typed list.
  using Data = std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Map,
                            std::shared_ptr<const RowBatch>, TypedList>;
  explicit QueryParamValue(Data d) : data_(std::move(d)) {}
  Data data_;
};

// Tabular host data. Immutable once built and shared by reference, so copies
// of a RowBatch value never copy rows. A cell is a value or absent.
struct RowBatch {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<QueryParamValue>>> rows;
};

// Checks a value depth-first and reports the first violation: a non-finite
// float, or a row-batch row whose width differs from the column count.
Status<std::string> validate_query_param(const QueryParamValue& value);

// A parameter set: name -> value, names in byte order. Copying the set shares
// the map; set() copies the map first when another holder shares it, so a run
// started earlier keeps the values it started with.
class QueryParams {
 public:
  using Map = std::map<std::string, QueryParamValue, std::less<>>;

  QueryParams() : map_(std::make_shared<Map>()) {}

  const Map& entries() const { return *map_; }

 private:
  friend Status<std::string> query_params_set(QueryParams& params, std::string_view name, QueryParamValue value);
  std::shared_ptr<Map> map_;
};

// A new, empty set.
inline QueryParams query_params_new() { return QueryParams(); }

// Stores `value` under `name`, replacing an earlier value (in place, when no
// other holder shares the set). Refuses an empty name, a name beginning with
// "$" and a value that fails validation; on failure the set is unchanged.
Status<std::string> query_params_set(QueryParams& params, std::string_view name, QueryParamValue value);

// The value stored under exactly `name`, or nullptr.
const QueryParamValue* query_param_get(const QueryParams& params, std::string_view name);

}  // namespace nuxo::core
