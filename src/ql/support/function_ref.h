#pragma once
// A non-owning reference to a callable, for callbacks that are only called
// during the call that receives them (no allocation, unlike std::function).
// REQUIRES: the referenced callable outlives every call through the ref (a
// plain function is held by its address).

#include <functional>
#include <type_traits>
#include <utility>

namespace nuxo::ql {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
  FunctionRef(F&& f) {  // NOLINT: implicit, like std::function
    using D = std::remove_reference_t<F>;
    if constexpr (std::is_function_v<D> || std::is_function_v<std::remove_pointer_t<D>>) {
      using P = std::add_pointer_t<std::remove_pointer_t<D>>;
      target_.function = reinterpret_cast<void (*)()>(static_cast<P>(f));
      call_ = [](Target t, Args... args) -> R {
        return std::invoke(reinterpret_cast<P>(t.function), std::forward<Args>(args)...);
      };
    } else {
      target_.object = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
      call_ = [](Target t, Args... args) -> R {
        return std::invoke(*static_cast<D*>(t.object), std::forward<Args>(args)...);
      };
    }
  }

  R operator()(Args... args) const { return call_(target_, std::forward<Args>(args)...); }

 private:
  union Target {
    void* object;
    void (*function)();
  };
  Target target_;
  R (*call_)(Target, Args...);
};

}  // namespace nuxo::ql
