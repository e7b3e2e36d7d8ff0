#pragma once
// The kind the analyzer infers for an expression, carrying the constant value
// wherever every input was a literal or a folded constant. Declaration
// orders are fixed: the debug form in type-mismatch texts names the variants.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace nuxo::ql::analyzer {

struct AtomicKind {
  // An absent value: not known at analysis time.
  struct Integer {
    std::optional<std::int64_t> value;
    friend bool operator==(const Integer&, const Integer&) = default;
  };
  struct Real {
    std::optional<double> value;
    friend bool operator==(const Real&, const Real&) = default;
  };
  struct String {
    std::optional<std::string> value;
    friend bool operator==(const String&, const String&) = default;
  };
  struct Bool {  // false, true or unknown
    std::optional<bool> value;
    friend bool operator==(const Bool&, const Bool&) = default;
  };
  struct Null {
    friend bool operator==(const Null&, const Null&) = default;
  };

  std::variant<Integer, Real, String, Bool, Null> kind;
  friend bool operator==(const AtomicKind&, const AtomicKind&) = default;
};

struct InferredType {
  struct Atomic {  // a scalar value
    AtomicKind kind;
    friend bool operator==(const Atomic&, const Atomic&) = default;
  };
  struct Node {
    friend bool operator==(const Node&, const Node&) = default;
  };
  struct Edge {  // a relationship
    friend bool operator==(const Edge&, const Edge&) = default;
  };
  struct Path {  // a path; pattern predicates have this kind
    friend bool operator==(const Path&, const Path&) = default;
  };
  struct Dyn {  // not known at analysis time; operators accept it anywhere
    friend bool operator==(const Dyn&, const Dyn&) = default;
  };
  struct List {
    friend bool operator==(const List&, const List&) = default;
  };
  struct Map {
    friend bool operator==(const Map&, const Map&) = default;
  };
  struct Var {  // never produced by expression analysis
    std::string name;
    friend bool operator==(const Var&, const Var&) = default;
  };
  struct Void {  // no value: the kind of a label test
    friend bool operator==(const Void&, const Void&) = default;
  };

  std::variant<Atomic, Node, Edge, Path, Dyn, List, Map, Var, Void> kind;
  friend bool operator==(const InferredType&, const InferredType&) = default;

  // The atomic kinds, with a known value or none.
  static InferredType integer(std::optional<std::int64_t> value = std::nullopt) {
    return {Atomic{{AtomicKind::Integer{value}}}};
  }
  static InferredType real(std::optional<double> value = std::nullopt) { return {Atomic{{AtomicKind::Real{value}}}}; }
  static InferredType string(std::optional<std::string> value = std::nullopt) {
    return {Atomic{{AtomicKind::String{std::move(value)}}}};
  }
  static InferredType boolean(std::optional<bool> value = std::nullopt) {
    return {Atomic{{AtomicKind::Bool{value}}}};
  }
  static InferredType null() { return {Atomic{{AtomicKind::Null{}}}}; }
  static InferredType dyn() { return {Dyn{}}; }
};

// The atomic kind A of `type` (AtomicKind::Integer, ...), or null.
template <class A>
const A* atomic_if(const InferredType& type) {
  const auto* atomic = std::get_if<InferredType::Atomic>(&type.kind);
  return atomic != nullptr ? std::get_if<A>(&atomic->kind.kind) : nullptr;
}

inline bool is_atomic(const InferredType& type) { return std::holds_alternative<InferredType::Atomic>(type.kind); }

template <class K>
bool holds(const InferredType& type) {
  return std::holds_alternative<K>(type.kind);
}

}  // namespace nuxo::ql::analyzer
