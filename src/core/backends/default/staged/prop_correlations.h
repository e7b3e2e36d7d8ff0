#pragma once
// Conjuncts of a staged MATCH's WHERE that tie a property of one pattern node
// (the target) to a property of another node (the source): b.k = a.j,
// b.k = a.j + 1, 1 + a.j, a.j - 2, b.k IN [a.j, a.j + 1], and an OR of such
// equalities over one target and one source property. Once the source is
// bound, the target is looked up by the values instead of joined whole and
// filtered. Every candidate is a necessary condition of the WHERE (only
// top-level conjuncts are read), so a lookup narrows and never loses a row.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/ir/filter.h"

namespace nuxo::core {

// One value the target's property may take: the source's property itself
// (`expr` null) or that property plus or minus a numeric literal, computed
// by `expr` (a node of the walked filter, which must outlive the candidate).
struct CorrelationValue {
  enum class Form : std::uint8_t { Same, PlusAfter, PlusBefore, Minus };
  Form form = Form::Same;
  bool is_float = false;
  std::int64_t int_literal = 0;
  std::uint64_t float_bits = 0;  // the literal's bits, so -0.0 and 0.0 differ
  const IRExprIdT* expr = nullptr;

  friend bool operator==(const CorrelationValue& a, const CorrelationValue& b) {
    return a.form == b.form && a.is_float == b.is_float && a.int_literal == b.int_literal &&
           a.float_bits == b.float_bits;
  }
  friend bool operator<(const CorrelationValue& a, const CorrelationValue& b);
};

struct PropCorrelation {
  VarSlot target = 0;
  std::string target_key;
  VarSlot source = 0;
  std::string source_key;
  std::vector<CorrelationValue> values;  // 1 to 16, sorted, no repeats
  int score = 0;                         // 1000 for one value, 900 - 10 x count for several
};

// When computing `value` from the source's stored value `source` (SQL)
// raises no error: always for the property itself; for a sum or difference,
// a null, a float, an integer whose result does not overflow, and for a sum
// also a text (concatenation). Lists, booleans and temporals are tagged
// values (blobs): a sum with a list appends, with the others it fails, so
// every blob counts as unsafe. Never NULL.
std::optional<std::string> correlation_value_safe_sql(const CorrelationValue& value, std::string_view source);

// Adds the candidates of `filter` to `out`: an And is read through, an Or
// merges into one candidate or adds nothing, anything else adds nothing. A
// candidate equal to one already in `out` (same nodes, keys and values)
// keeps the higher score.
void collect_correlations(const IRFilterIdT& filter, std::vector<PropCorrelation>& out);

// The candidates that bind `target` from a source `usable` accepts: in
// descending score (stable), one per target key, at most three.
std::vector<const PropCorrelation*> select_correlations(const std::vector<PropCorrelation>& candidates,
                                                        VarSlot target,
                                                        const std::function<bool(const PropCorrelation&)>& usable);

}  // namespace nuxo::core
