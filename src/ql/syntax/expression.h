#pragma once
// Expression nodes. Every child expression is boxed and owned by its parent;
// an atom is boxed as well. Each variant carries its own span and the spans of
// its parts, in the field order below; expr_span reads the span of any node.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "ql/support/box.h"
#include "ql/syntax/name.h"
#include "ql/syntax/span.h"

namespace nuxo::ql::syntax {

struct Atom;
struct Expression;

// Stored in the tree; do not renumber.
enum class InfixOperator : std::uint8_t {
  Or = 0,
  Xor = 1,
  And = 2,
  Equal = 3,
  NotEqual = 4,  // <>
  LessThan = 5,
  GreaterThan = 6,
  LessOrEqual = 7,
  GreaterOrEqual = 8,
  StartsWith = 9,
  EndsWith = 10,
  Contains = 11,
  In = 12,
  Add = 13,
  Subtract = 14,
  Multiply = 15,
  Divide = 16,
  Modulo = 17,
  Power = 18,
};

// Stored in the tree; do not renumber.
enum class PrefixOperator : std::uint8_t { Not = 0, Plus = 1, Minus = 2 };

struct InfixOperation {
  Box<Expression> left;
  Box<Expression> right;
  TokenRange span;
  TokenRange operator_span;  // the operator's tokens (STARTS WITH is two)
  TokenRange left_span;
  TokenRange right_span;
  InfixOperator op{};
  friend bool operator==(const InfixOperation&, const InfixOperation&) = default;
};

// NOT, unary + and unary -.
struct PrefixOperation {
  Box<Expression> operand;
  TokenRange span;
  TokenRange operator_span;
  TokenRange operand_span;
  PrefixOperator op{};
  friend bool operator==(const PrefixOperation&, const PrefixOperation&) = default;
};

// IS NULL (negated false) and IS NOT NULL (negated true).
struct NullTest {
  Box<Expression> operand;
  TokenRange span;
  TokenRange test_span;  // IS through NULL
  TokenRange operand_span;
  bool negated = false;
  friend bool operator==(const NullTest&, const NullTest&) = default;
};

// base[index], base[from..to] and base.name.
struct Accessor {
  struct Index {
    Box<Expression> index;
    friend bool operator==(const Index&, const Index&) = default;
  };
  struct Slice {
    std::optional<Box<Expression>> from;
    std::optional<Box<Expression>> to;
    friend bool operator==(const Slice&, const Slice&) = default;
  };
  struct PropertyLookup {
    Name property;
    friend bool operator==(const PropertyLookup&, const PropertyLookup&) = default;
  };

  std::variant<Index, Slice, PropertyLookup> form;
  Box<Expression> base;
  TokenRange span;
  TokenRange base_span;
  TokenRange accessor_span;  // the bracket group, or the dot and the name
  friend bool operator==(const Accessor&, const Accessor&) = default;
};

// base:A:B, labels in source order (at least one).
struct LabelTest {
  Box<Expression> base;
  std::vector<Name> labels;
  TokenRange span;
  TokenRange labels_span;  // the whole chain
  TokenRange base_span;
  friend bool operator==(const LabelTest&, const LabelTest&) = default;
};

// The variant Atom is the boxed atom itself; its span is the atom's.
struct Expression {
  std::variant<InfixOperation, PrefixOperation, NullTest, Accessor, LabelTest, Box<Atom>> node;
  friend bool operator==(const Expression&, const Expression&) = default;
};

TokenRange expr_span(const Expression& e);

// An atom as an expression node.
Expression atom_expression(Atom atom);

// left op right; the span runs over both operands.
Expression fold_infix_operation(Expression left, InfixOperator op, TokenRange operator_span, Expression right);

struct PrefixItem {
  PrefixOperator op{};
  TokenRange span;
};

// Wraps the operand in one PrefixOperation per item, the last item innermost;
// each wrapper's span is widened to its operator. No items: the operand.
Expression fold_prefix_operators(std::span<const PrefixItem> items, Expression operand);

}  // namespace nuxo::ql::syntax
