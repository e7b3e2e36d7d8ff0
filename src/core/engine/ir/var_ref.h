#pragma once
// How IR values refer to variables. The builders write the name form, with
// variables by name as the query wrote them; symbol resolution turns it into
// the id form, with variables by their slot in the block's node,
// relationship, scalar or path list, which the SQL emitters read. The IR
// types are templates over the reference; texts that are names in both forms
// (property keys, labels, row fields, map keys) stay text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "ql/support/function_ref.h"

namespace nuxo::core {

using VarName = std::string;
using VarSlot = std::int64_t;

// Which list a graph variable's slot indexes.
enum class VarKind : std::uint8_t { Node, Edge };

// "Node" or "Edge", as messages name the kind.
constexpr std::string_view var_kind_name(VarKind kind) { return kind == VarKind::Node ? "Node" : "Edge"; }

// Node, Edge, or nothing for a name that is no graph variable of the scope.
using VarClassifier = ql::FunctionRef<std::optional<VarKind>(std::string_view)>;

struct VarNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

// Variable name to slot: the node, relationship, path and scalar scopes of a
// block. Looked up by string_view; iteration order is not defined.
using NameMap = std::unordered_map<VarName, VarSlot, VarNameHash, std::equal_to<>>;

// A set of variable names, looked up by string_view.
using NameSet = std::unordered_set<VarName, VarNameHash, std::equal_to<>>;

// A borrowed view of any name collection with contains(string_view) (a
// NameMap, a NameSet, ...), so that one routine serves scopes held either way.
// REQUIRES: the collection outlives the view.
class NameLookup {
 public:
  template <class Names>
    requires(!std::is_same_v<std::remove_cvref_t<Names>, NameLookup>)
  NameLookup(const Names& names)
      : names_(&names), contains_([](const void* n, std::string_view name) {
          return static_cast<const Names*>(n)->contains(name);
        }) {}

  bool contains(std::string_view name) const { return contains_(names_, name); }

 private:
  const void* names_;
  bool (*contains_)(const void*, std::string_view);
};

}  // namespace nuxo::core
