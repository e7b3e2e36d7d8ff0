#pragma once
// Emit and check modes. A rule is written once, as a function template over
// ParseMode: in emit mode it yields its syntax value, in check mode only
// whether it matched. Both modes run the same steps, so they accept the same
// tokens, stop at the same position and record the same errors; only the
// building of values is skipped. Sub-rules yield Checked in check mode, so
// code that reads their values sits in an `if constexpr`:
//
//   template <ParseMode M>
//   Parsed<M, Expr> negation(Parser& p) {
//     if (!expect_kw(p, KeywordId::Not)) return std::nullopt;
//     Parsed<M, Expr> operand = comparison<M>(p);
//     if (!operand) return std::nullopt;
//     if constexpr (M == ParseMode::Emit) {
//       return Expr{Not{std::move(*operand)}};
//     } else {
//       return Checked{};
//     }
//   }

#include <optional>
#include <type_traits>
#include <utility>

namespace nuxo::ql::parser {

enum class ParseMode : bool { Check, Emit };
// The diagnostic parser runs the compliant rules in check mode only.
inline constexpr ParseMode kCheck = ParseMode::Check;

// What a rule yields in check mode.
struct Checked {
  friend bool operator==(Checked, Checked) = default;
};

template <ParseMode M, class T>
using Output = std::conditional_t<M == ParseMode::Emit, T, Checked>;

// A rule's result: its output, or nothing when the rule did not match.
template <ParseMode M, class T>
using Parsed = std::optional<Output<M, T>>;

// Shorthand for the `if constexpr` above: the value `make()` builds in emit
// mode, Checked in check mode. Check mode compiles `make` without calling it,
// so it must not read sub-rule values (a generic lambda does not help: clang
// checks its body in check mode all the same); code that reads them sits in
// the `if constexpr`.
template <ParseMode M, class F>
auto emit(F&& make) {
  if constexpr (M == ParseMode::Emit) {
    return make();
  } else {
    return Checked{};
  }
}

}  // namespace nuxo::ql::parser
