#include "core/backends/default/runtime/param_plan_cache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

#include "core/backends/default/runtime/kept_read.h"
#include "core/backends/default/runtime/plan_reuse.h"
#include "core/backends/default/runtime/prepared_select.h"
#include "core/backends/default/runtime/script_planning.h"

namespace nuxo::core {
namespace {

namespace qa = ql::analyzer;
using Kind = QueryParamValue::Kind;

// Relaxed order is enough for both: the switch and the counter stand alone and publish no other
// data.
std::atomic<bool> ppc_enabled{true};
std::atomic<std::uint64_t> ppc_hits{0};

// What a plan may depend on besides bound values: kind, sign and
// integrality of a bindable value, the whole of any other; at most
// kSignatureWidth characters per value, pushed onto `out`.
constexpr std::size_t kSignatureWidth = 4;

// Values with equal signatures share one kept entry, so whatever can change the plan's shape must
// show here. For example, 2.0 and 7.0 both end in "+i|", while 2.5 ends in "+f|" and gets its own
// entry. A Bool writes its value in full.
template <class Out>
void ppc_signature_into(std::span<const QueryParamValue* const> values, Out& out) {
  for (const QueryParamValue* v : values) {
    out.push_back(static_cast<char>('0' + static_cast<int>(v->kind())));
    const bool bindable = param_value_is_bindable(*v);
    switch (v->kind()) {
      case Kind::Bool: out.push_back(v->as_bool() ? 't' : 'f'); break;
      case Kind::Integer: out.push_back(bindable ? (v->as_integer() < 0 ? '-' : '+') : '0'); break;
      case Kind::Float: {
        const double d = v->as_float();
        out.push_back(std::signbit(d) ? '-' : '+');
        out.push_back(!bindable ? '0' : (std::trunc(d) == d ? 'i' : 'f'));
        break;
      }
      case Kind::String: out.push_back(bindable ? 's' : 'e'); break;
      default: break;
    }
    out.push_back('|');
  }
}

std::string ppc_signature(std::span<const QueryParamValue* const> values) {
  std::string out;
  ppc_signature_into(values, out);
  return out;
}

// The signature of a few values, written in place.
template <std::size_t Values>
struct FewSignature {
  std::array<char, Values * kSignatureWidth> chars;
  std::size_t size = 0;
  // There is no bounds check: a float, the longest case, takes kind, sign, integrality and the
  // bar, which is exactly kSignatureWidth. A longer encoding needs that constant raised.
  void push_back(char c) { chars[size++] = c; }
  std::string_view view() const { return std::string_view(chars.data(), size); }
};

Result<StatementPlan, std::string> ppc_plan_with_values(Database& db, const qa::AnalyzedStatement& statement,
                                                        const QueryParams& params) {
  auto bound = bind_statement(statement, params);
  if (!bound) return Err(std::move(bound).error());
  return plan_bound_statement(db, *bound);
}

}  // namespace

void set_param_plan_cache_enabled(bool enabled) { ppc_enabled.store(enabled, std::memory_order_relaxed); }
bool param_plan_cache_enabled() { return ppc_enabled.load(std::memory_order_relaxed); }
std::uint64_t param_plan_cache_hits() { return ppc_hits.load(std::memory_order_relaxed); }
void count_param_plan_hit() { ppc_hits.fetch_add(1, std::memory_order_relaxed); }

bool ParamPlanCache::takes(const QueryParams& params) const {
  return std::all_of(names_.begin(), names_.end(), [&](const std::string& name) {
    const QueryParamValue* v = query_param_get(params, name);
    return v != nullptr && v->kind() <= Kind::String;
  });
}

// Returns false whenever the entry cannot serve as it stands, without planning or changing the
// cache. The catalog stamp is not compared here but handed out for the caller to check.
bool ParamPlanCache::kept_read(const QueryParams& params, KeptRead& out) const {
  if (!param_plan_cache_enabled()) return false;
  // The values, each looked up once; as takes(), every one a scalar. A few
  // parameters take no allocation.
  constexpr std::size_t kFew = 8;
  std::array<const QueryParamValue*, kFew> few{};
  // Stays empty for up to eight parameters, and that emptiness selects the fixed array here and
  // the in-place signature below.
  std::vector<const QueryParamValue*> many(names_.size() > kFew ? names_.size() : 0);
  const std::span<const QueryParamValue*> values =
      many.empty() ? std::span<const QueryParamValue*>(few.data(), names_.size()) : std::span(many);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const QueryParamValue* v = query_param_get(params, names_[i]);
    if (v == nullptr || v->kind() > Kind::String) return false;
    values[i] = v;
  }
  FewSignature<kFew> few_signature;
  std::string many_signature;
  std::string_view signature;
  if (many.empty()) {
    ppc_signature_into(values, few_signature);
    signature = few_signature.view();
  } else {
    many_signature = ppc_signature(values);
    signature = many_signature;
  }
  auto found = kept_.find(signature);
  if (found == kept_.end()) return false;
  const Kept& kept = found->second;
  // A SELECT not prepared yet is first prepared by plan(), which learns
  // whether it reads temporary objects.
  if (kept.never || !kept.select || kept.select->empty() || kept.select->reads_temp()) return false;
  out.select_sql = kept.bound_sql;
  // These are pointers into the kept entry, so they are good only until plan() erases or clears
  // it.
  out.column_kinds = &kept.column_kinds;
  out.select = &kept.select;
  const std::span<types::SqlValueRef> refs = out.make_params(kept.shape.slots.size());
  // One value is filled per slot, not per parameter: a parameter used twice in the SQL has two
  // slots.
  for (std::size_t i = 0; i < refs.size(); ++i) refs[i] = param_slot_value(kept.shape.slots[i], values);
  out.stamp = &kept.stamp;
  return true;
}

Result<StatementPlan, std::string> ParamPlanCache::plan(Database& db, const qa::AnalyzedStatement& statement,
                                                        const QueryParams& params) {
  // takes() also guarantees that the lookups below find each name, so the collected pointers are
  // not null.
  if (!param_plan_cache_enabled() || !takes(params)) return ppc_plan_with_values(db, statement, params);
  std::vector<const QueryParamValue*> values;
  values.reserve(names_.size());
  for (const std::string& name : names_) values.push_back(query_param_get(params, name));
  std::string signature = ppc_signature(values);

  auto found = kept_.find(signature);
  if (found != kept_.end()) {
    Kept& kept = found->second;
    if (kept.never) return ppc_plan_with_values(db, statement, params);
    // The select is set here, since an entry is stored only with never or a select. Once it proves
    // to read temporary objects, the signature is planned afresh each time.
    if (kept.select->reads_temp()) {
      kept.never = true;
      return ppc_plan_with_values(db, statement, params);
    }
    auto stamp = read_catalog_stamp(db);
    if (stamp && *stamp == kept.stamp) {
      ppc_hits.fetch_add(1, std::memory_order_relaxed);
      StatementPlan plan;
      // The plan is a lone read, so the stream needs no transaction around it.
      plan.statement_transaction = false;
      plan.ops.push_back(Op{Op::YieldSelect{kept.bound_sql, *kept.column_kinds, kept.select,
                                            param_template_values(kept.shape, values)}});
      return plan;
    }
    // The stamp differs or could not be read; the entry is dropped and the statement planned again
    // below.
    kept_.erase(found);
  }
  // A full cache is emptied as a whole, which bounds its size without tracking use.
  if (kept_.size() >= kMaxSignatures) kept_.clear();
  Kept kept;
  auto plan = plan_and_keep(db, statement, params, values, kept);
  // A failed plan leaves no entry, so the next run tries again.
  if (plan && (kept.never || kept.select)) kept_.emplace(std::move(signature), std::move(kept));
  return plan;
}

// Always returns the plan made with the real values; whether a template could be derived shows
// only in `kept`.
Result<StatementPlan, std::string> ParamPlanCache::plan_and_keep(Database& db,
                                                                 const qa::AnalyzedStatement& statement,
                                                                 const QueryParams& params,
                                                                 const std::vector<const QueryParamValue*>& values,
                                                                 Kept& kept) {
  // Read before planning: a change made meanwhile makes the next check fail,
  // never pass.
  auto stamp = read_catalog_stamp(db);
  auto plan = ppc_plan_with_values(db, statement, params);
  if (!plan || !stamp) return plan;
  const Op::YieldSelect* yield = lone_select(*plan);
  // Set early so that each return below records that this signature cannot be templated, sparing
  // later runs the trial plans.
  kept.never = true;
  // A bound constant would need its own slot in the template.
  if (yield == nullptr || !yield->constants.empty()) return plan;

  std::optional<SqlParamTemplate> shapes[2];
  for (int set = 0; set < 2; ++set) {
    QueryParams stand_in_params = params;
    std::vector<std::optional<QueryParamValue>> stand_ins(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (!param_value_is_bindable(*values[i])) continue;
      stand_ins[i] = param_stand_in(*values[i], i, set);
      if (!query_params_set(stand_in_params, names_[i], *stand_ins[i]).ok()) return plan;
    }
    auto stand_in_plan = ppc_plan_with_values(db, statement, stand_in_params);
    if (!stand_in_plan) return plan;
    const Op::YieldSelect* stand_in_yield = lone_select(*stand_in_plan);
    if (stand_in_yield == nullptr || stand_in_yield->column_kinds != yield->column_kinds) return plan;
    shapes[set] = sql_param_template(stand_in_yield->select_sql, stand_ins);
  }
  // A difference means the values shaped the SQL beyond their own literals.
  if (!(*shapes[0] == *shapes[1])) return plan;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const bool slotted = std::any_of(shapes[0]->slots.begin(), shapes[0]->slots.end(),
                                     [&](const ParamSlot& s) { return s.param == i; });
    // A bindable parameter without a slot was used up during planning; reusing the text would
    // silently ignore its next value.
    if (param_value_is_bindable(*values[i]) && !slotted) return plan;
  }
  // Last proof: the template filled with the real literals must reproduce the real plan's SQL
  // character for character.
  if (param_template_literal_sql(*shapes[0], values) != yield->select_sql) return plan;

  kept.never = false;
  kept.bound_sql = param_template_bound_sql(*shapes[0]);
  kept.shape = std::move(*shapes[0]);
  kept.column_kinds = std::make_shared<const std::vector<std::uint8_t>>(yield->column_kinds);
  kept.stamp = *stamp;
  // Starts out empty and is not part of the plan returned now; the next plan() with this signature
  // puts it into its YieldSelect.
  kept.select = std::make_shared<PreparedSelect>();
  return plan;
}

}  // namespace nuxo::core
