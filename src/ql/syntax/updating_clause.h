#pragma once
// Updating clauses: CREATE, MERGE, [DETACH] DELETE, SET and REMOVE.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "ql/support/box.h"
#include "ql/syntax/expression.h"
#include "ql/syntax/name.h"
#include "ql/syntax/pattern.h"
#include "ql/syntax/span.h"

namespace nuxo::ql::syntax {

// atom.key1.key2: the target of a property write. Keys in source order, at
// least one, each with the span of its name.
struct PropertyExpression {
  Box<Atom> atom;
  std::vector<Name> keys;
  friend bool operator==(const PropertyExpression&, const PropertyExpression&) = default;
};

struct SetItem {
  struct Property {  // a.k = value
    PropertyExpression target;
    Box<Expression> value;
    friend bool operator==(const Property&, const Property&) = default;
  };
  struct Replace {  // v = value
    Name variable;
    Box<Expression> value;
    friend bool operator==(const Replace&, const Replace&) = default;
  };
  struct Merge {  // v += value
    Name variable;
    Box<Expression> value;
    friend bool operator==(const Merge&, const Merge&) = default;
  };
  struct Labels {  // v:A:B
    Name variable;
    std::vector<Name> labels;  // at least one
    friend bool operator==(const Labels&, const Labels&) = default;
  };

  std::variant<Property, Replace, Merge, Labels> node;
  TokenRange span;
  friend bool operator==(const SetItem&, const SetItem&) = default;
};

struct RemoveItem {
  struct Labels {  // v:A:B
    Name variable;
    std::vector<Name> labels;  // at least one
    friend bool operator==(const Labels&, const Labels&) = default;
  };
  struct Property {  // a.k
    PropertyExpression target;
    friend bool operator==(const Property&, const Property&) = default;
  };

  std::variant<Labels, Property> node;
  TokenRange span;
  friend bool operator==(const RemoveItem&, const RemoveItem&) = default;
};

// Stored in the tree; do not renumber.
enum class MergeActionOn : std::uint8_t { Match = 0, Create = 1 };

// ON MATCH SET ... / ON CREATE SET ...
struct MergeAction {
  MergeActionOn on{};
  std::vector<SetItem> items;  // at least one
  friend bool operator==(const MergeAction&, const MergeAction&) = default;
};

struct UpdatingClause {
  struct Create {
    Pattern pattern;
    friend bool operator==(const Create&, const Create&) = default;
  };
  struct Merge {
    PatternPart part;
    std::vector<MergeAction> actions;  // in source order, possibly empty
    friend bool operator==(const Merge&, const Merge&) = default;
  };
  struct Delete {
    bool detach = false;
    std::vector<Expression> expressions;  // at least one
    friend bool operator==(const Delete&, const Delete&) = default;
  };
  struct Set {
    std::vector<SetItem> items;  // at least one
    friend bool operator==(const Set&, const Set&) = default;
  };
  struct Remove {
    std::vector<RemoveItem> items;  // at least one
    friend bool operator==(const Remove&, const Remove&) = default;
  };

  std::variant<Create, Merge, Delete, Set, Remove> node;
  TokenRange span;
  friend bool operator==(const UpdatingClause&, const UpdatingClause&) = default;
};

}  // namespace nuxo::ql::syntax
