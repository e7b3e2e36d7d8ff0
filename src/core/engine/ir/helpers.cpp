#include "core/engine/ir/helpers.h"

#include <vector>

#include "core/engine/engine_messages.h"

namespace nuxo::core {

IRExprT lower_sign_call(IRExprT x) {
  using E = IRExprT;
  auto int_const = [](std::int64_t v) { return E(E::Const{IntV{v}}); };
  std::vector<std::pair<E, E>> arms;
  arms.reserve(3);
  arms.emplace_back(E::IsNull{x}, E::Const{NullV{}});
  arms.emplace_back(E::Binary{IRBinOp::Gt, x, int_const(0)}, int_const(1));
  arms.emplace_back(E::Binary{IRBinOp::Lt, std::move(x), int_const(0)}, int_const(-1));
  return E::Case{std::nullopt, std::move(arms), int_const(0)};
}

IRExprT lower_tail_call(IRExprT x) {
  return IRExprT::ListSlice{std::move(x), IRExprT(IRExprT::Const{IntV{1}}), std::nullopt};
}

std::optional<std::string> expr_static_string(const ql::analyzer::ExprE& expr) {
  if (const auto* literal = std::get_if<ql::analyzer::ValueE>(&expr.node)) {
    if (const auto* text = std::get_if<StringV>(&literal->value)) return text->value;
    return std::nullopt;
  }
  if (const auto* var = std::get_if<ql::analyzer::VarE>(&expr.node)) return var->name;
  return std::nullopt;
}

std::string guard_resolver_panic(std::exception_ptr payload) {
  try {
    std::rethrow_exception(payload);
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text != nullptr ? std::string(text) : std::string(msg::kResolverPanicked);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(msg::kResolverPanicked);
  }
}

}  // namespace nuxo::core
