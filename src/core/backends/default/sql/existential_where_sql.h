#pragma once
// The WHERE of a pattern predicate or pattern-form EXISTS, written over the
// id expressions that the pattern emitter bound to the pattern's own
// variables. A small fixed set of forms is supported; anything else is an
// invalid query with a message saying what.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/backends/default/sql/function_fragments.h"
#include "core/engine/ir/expr.h"
#include "core/engine/ir/filter.h"
#include "core/errors.h"
#include "types/result.h"

namespace nuxo::core {

// Pattern variable name -> SQL of the element's id.
using PatternAliases = std::map<std::string, std::string, std::less<>>;

// How label, relationship-type and property-key names become ids in SQL: by
// name through a subselect, from a dictionary cache, or from a write
// statement's own lookups. Every answer is an SQL expression.
class DictIdResolver {
 public:
  virtual ~DictIdResolver() = default;
  virtual std::string label_id(std::string_view label) const = 0;
  virtual std::string edge_type_id(std::string_view type) const = 0;
  virtual std::string key_id(std::string_view key) const = 0;
  // The tables that give the names of ids (labels(), type(), keys()).
  virtual NameTables name_tables() const { return NameTables::Dictionaries; }
};

// The by-name flavour: "(SELECT id FROM label_type WHERE type = '...')" and
// the like.
class SubselectDictIds final : public DictIdResolver {
 public:
  std::string label_id(std::string_view label) const override;
  std::string edge_type_id(std::string_view type) const override;
  std::string key_id(std::string_view key) const override;
};

// The cached flavour: ids the handle's catalog knows in decimal, the
// subselect for the others. REQUIRES: `ctx` outlives the resolver.
class CachedDictIds final : public DictIdResolver {
 public:
  explicit CachedDictIds(const EmitterContext& ctx) : ctx_(ctx) {}
  std::string label_id(std::string_view label) const override;
  std::string edge_type_id(std::string_view type) const override;
  std::string key_id(std::string_view key) const override;

 private:
  const EmitterContext& ctx_;
};

struct PatternWhereScope {
  const PatternAliases& nodes;
  const PatternAliases& edges;
  const DictIdResolver& ids;
  // How many patterns enclose this one's WHERE: a nested pattern's rows
  // take names of their own.
  std::size_t depth = 0;
};

[[nodiscard]] Result<std::string, QueryError> existential_where_pred_sql(const IRFilterT& tree,
                                                                        const PatternWhereScope& scope);
[[nodiscard]] Result<std::string, QueryError> existential_where_operand_sql(const IROperandT& operand,
                                                                           const PatternWhereScope& scope);
[[nodiscard]] Result<std::string, QueryError> existential_where_expr_sql(const IRExprT& expr,
                                                                        const PatternWhereScope& scope);

}  // namespace nuxo::core
