#pragma once
// Equality lookups of the native read paths: a WHERE or an inline property
// map that pins one variable to given ids or given stored property values,
// so the read starts from those rows instead of a scan.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "ql/analyzer/expression.h"
#include "types/sql_value.h"

namespace nuxo::core {

struct EqualityLookup {
  struct Ids {
    std::vector<std::int64_t> ids;
    friend bool operator==(const Ids&, const Ids&) = default;
  };
  // Values in their one-column storage form (booleans as the stored BLOBs).
  struct PropertyIn {
    std::string key;
    std::vector<types::SqlValue> values;
    friend bool operator==(const PropertyIn&, const PropertyIn&) = default;
  };
  std::string var;
  std::variant<Ids, PropertyIn> lookup;
  friend bool operator==(const EqualityLookup&, const EqualityLookup&) = default;
};

// v.key = constant (either side), id(v) = integer (either side), v.key IN a
// list of constants, id(v) IN a list of integers; nothing for anything else.
std::optional<EqualityLookup> equality_lookup_from_where(const ql::analyzer::ExprE* where);

// An inline map of exactly one entry whose value is a scalar constant.
std::optional<EqualityLookup> single_prop_lookup(const std::string& var,
                                                 std::span<const ql::analyzer::MapEntry> properties);

// One endpoint of a pattern: its variable and inline property map.
struct LookupEndpoint {
  std::string var;
  std::span<const ql::analyzer::MapEntry> properties;
};
// The anchor of a variable-length read: with a WHERE (and no inline map on
// either end) the WHERE's lookup; without one, the single-property lookup of
// the left end when the right has no map, else of the right end when the
// left has none.
std::optional<EqualityLookup> varlen_anchor(const ql::analyzer::ExprE* where, const LookupEndpoint& left,
                                            const LookupEndpoint& right);

// A stored value as the key of an in-memory lookup; REAL and NULL give none.
using LookupKey = std::variant<std::int64_t, std::string, std::vector<std::uint8_t>>;
std::optional<LookupKey> value_lookup_key(const types::SqlValueRef& value);

}  // namespace nuxo::core
