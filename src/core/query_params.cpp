/*
 * Normalises map entries, checks parameter values and keeps them in a shared set. A store checks
 * the name, then the value: scalars are answered at once, containers go through a walk. Only then
 * does it touch the map, so a refusal changes nothing. A writer that finds another holder of the
 * map copies it before writing.
 */
#include "core/query_params.h"

#include <algorithm>
#include <cmath>

#include "core/query_param_messages.h"

namespace nuxo::core {

// For example b=1, a=2, b=3 sorts to a=2, b=1, b=3 and ends as a=2, b=3.
QueryParamValue QueryParamValue::map(Map entries) {
  // Stable sort, then keep the last of each run of equal keys.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Map unique;
  unique.reserve(entries.size());
  for (auto& entry : entries) {
    if (!unique.empty() && unique.back().first == entry.first) {
      unique.back().second = std::move(entry.second);
    } else {
      unique.push_back(std::move(entry));
    }
  }
  // kind() casts the variant index to Kind, so this index must equal Kind::Map.
  return QueryParamValue(Data(std::in_place_index<6>, std::move(unique)));
}

namespace {

// Nested lists and maps are walked with an explicit stack so that a deep
// value cannot exhaust the thread's stack.
Status<std::string> validate_iterative(const QueryParamValue& root) {
  std::vector<const QueryParamValue*> pending{&root};
  while (!pending.empty()) {
    const QueryParamValue* v = pending.back();
    pending.pop_back();
    switch (v->kind()) {
      case QueryParamValue::Kind::Null:
      case QueryParamValue::Kind::Bool:
      case QueryParamValue::Kind::Integer:
      case QueryParamValue::Kind::String:
        break;
      case QueryParamValue::Kind::Float:
        if (!std::isfinite(v->as_float())) return Err(std::string(msg::kParamFloatNotFinite));
        break;
      case QueryParamValue::Kind::List: {
        // Must come before as_list(), which throws on a typed list. Of the typed lists only floats
        // can fail.
        if (const auto* typed = v->typed_items()) {
          if (const auto* floats = std::get_if<ql::analyzer::FloatListV>(typed)) {
            for (double d : floats->values) {
              if (!std::isfinite(d)) return Err(std::string(msg::kParamFloatNotFinite));
            }
          }
          break;
        }
        const auto& items = v->as_list();
        // Pushed last to first because the walk pops from the back: [a, b] is pushed as b, a, so a
        // and its nested items are checked before b and the first violation in reading order is
        // reported.
        for (auto it = items.rbegin(); it != items.rend(); ++it) pending.push_back(&*it);
        break;
      }
      case QueryParamValue::Kind::Map: {
        const auto& entries = v->as_map();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) pending.push_back(&it->second);
        break;
      }
      case QueryParamValue::Kind::RowBatch: {
        // Rows in order; a row's width is checked before its cells.
        const RowBatch& batch = v->as_row_batch();
        for (const auto& row : batch.rows) {
          if (row.size() != batch.columns.size()) return Err(std::string(msg::kParamRowWidth));
          for (const auto& cell : row) {
            // An absent cell counts towards the row's width but has nothing to check.
            if (!cell) continue;
            // One call per cell finishes it before the next cell or row, which keeps the order of
            // reports. Calls nest only where a batch holds a batch.
            if (auto r = validate_iterative(*cell); !r) return r;
          }
        }
        break;
      }
    }
  }
  return {};
}

}  // namespace

Status<std::string> validate_query_param(const QueryParamValue& value) {
  // A scalar is checked without the walk's stack.
  switch (value.kind()) {
    case QueryParamValue::Kind::Null:
    case QueryParamValue::Kind::Bool:
    case QueryParamValue::Kind::Integer:
    case QueryParamValue::Kind::String:
      return {};
    case QueryParamValue::Kind::Float:
      if (!std::isfinite(value.as_float())) return Err(std::string(msg::kParamFloatNotFinite));
      return {};
    case QueryParamValue::Kind::List:
    case QueryParamValue::Kind::Map:
    case QueryParamValue::Kind::RowBatch:
      break;
  }
  return validate_iterative(value);
}

Status<std::string> query_params_set(QueryParams& params, std::string_view name, QueryParamValue value) {
  if (name.empty()) return Err(std::string(msg::kParamNameEmpty));
  if (name.front() == '$') return Err(std::string(msg::kParamNameDollar));
  if (auto r = validate_query_param(value); !r) return r;
  auto& map = params.map_;
  // A count of 2 means another set reads this map, so this one moves to its own copy and leaves
  // the old map as it was.
  if (map.use_count() > 1) map = std::make_shared<QueryParams::Map>(*map);
  // A name set before keeps its key: no new string, no new node.
  if (auto it = map->find(name); it != map->end()) {
    it->second = std::move(value);
  } else {
    map->emplace(std::string(name), std::move(value));
  }
  return {};
}

const QueryParamValue* query_param_get(const QueryParams& params, std::string_view name) {
  // The pointer leads into the set's map: a later store under the same name may overwrite the
  // value in place, and the pointer dangles once no set holds that map.
  auto it = params.entries().find(name);
  return it == params.entries().end() ? nullptr : &it->second;
}

}  // namespace nuxo::core
