/*
 * Stores literal list items in parallel arrays and rebuilds their nodes on demand. Appends go
 * through writable, which unshares the data, and end in push; an item with its own token passes
 * at_token first. list_literal_of decides whether a parsed list takes this form.
 */
#include "ql/syntax/literal_items.h"

#include <bit>
#include <cassert>
#include <utility>

#include "ql/support/overloaded.h"
#include "ql/syntax/atom.h"
#include "ql/syntax/literal.h"

namespace nuxo::ql::syntax {

void LiteralItems::reserve(std::size_t n) {
  Data& data = writable();
  data.bits.reserve(n);
  data.tokens.reserve(n);
}

// Copy on write: a block other lists still hold is cloned before the change, so their items stay
// as they were.
LiteralItems::Data& LiteralItems::writable() {
  if (!data_) {
    data_ = std::make_shared<Data>();
  } else if (data_.use_count() > 1) {
    data_ = std::make_shared<Data>(*data_);
  }
  return *data_;
}

LiteralItems& LiteralItems::at_token(std::uint32_t token) {
  Data& data = writable();
  // Equal lengths mean each earlier item noted its token. Tokens is then one longer until the push
  // that must follow.
  assert(data.tokens.size() == data.bits.size());
  data.tokens.push_back(token);
  return *this;
}

void LiteralItems::push(Kind kind, std::uint64_t bits, IntegerRadix radix, bool negated) {
  Data& data = writable();
  const std::uint8_t byte = kind_byte_of(kind, radix, negated);
  if (data.bits.empty()) {
    data.uniform = byte;
  } else if (data.kinds.empty() && byte != data.uniform) {
    // The first item whose byte differs, even in radix or sign alone, ends the uniform state.
    // Three integers followed by a null give three copies of the integer byte, then the null byte.
    data.kinds.reserve(data.bits.capacity());
    data.kinds.assign(data.bits.size(), data.uniform);
  }
  if (!data.kinds.empty()) data.kinds.push_back(byte);
  data.bits.push_back(bits);
}

void LiteralItems::append_folded_string(std::string_view value) {
  Data& data = writable();
  const std::uint64_t offset = data.strings.size();
  data.strings.append(value);
  // Offset in the low half, length in the high half: after "ab", appending "cde" stores offset 2
  // and length 3.
  push(Kind::String, offset | (std::uint64_t{static_cast<std::uint32_t>(value.size())} << 32), {}, false);
}

void LiteralItems::append_folded_float(double value, bool negated) {
  push(Kind::Float, std::bit_cast<std::uint64_t>(value), {}, negated);
}

void LiteralItems::fold_into(std::uint32_t token) {
  Data& data = writable();
  // span uses folded_token only while tokens is empty.
  assert(data.tokens.empty());
  data.folded_token = token;
}

// Needs i below size(). The sign is left out; expression adds it.
Literal LiteralItems::literal(std::size_t i) const {
  const std::uint64_t bits = data_->bits[i];
  const std::uint8_t byte = kind_byte(i);
  switch (static_cast<Kind>(byte & 7)) {
    case Kind::False: return {false};
    case Kind::True: return {true};
    case Kind::Null: return {NullLiteral{}};
    case Kind::String:
      return {StringLiteral{data_->strings.substr(static_cast<std::uint32_t>(bits), bits >> 32)}};
    case Kind::Integer: return {IntegerLiteral{bits, static_cast<IntegerRadix>((byte >> 3) & 3)}};
    case Kind::Float: return {FloatLiteral{std::bit_cast<double>(bits)}};
  }
  return {NullLiteral{}};
}

TokenRange LiteralItems::span(std::size_t i) const {
  const std::size_t token = data_->tokens.empty() ? data_->folded_token : data_->tokens[i];
  return {token, token + 1};
}

Expression LiteralItems::expression(std::size_t i) const {
  const TokenRange at = span(i);
  Expression literal_atom = atom_expression(Atom{literal(i), at});
  if (!negated(i)) return literal_atom;
  // A folded item has no separate token for its minus, so operator and operand both get the same
  // range.
  const PrefixItem minus{PrefixOperator::Minus, at};
  return fold_prefix_operators({&minus, 1}, std::move(literal_atom));
}

// Compares items as read back, so a list that only reserved space equals one without data. The
// kind byte covers the sign, which literal omits.
bool operator==(const LiteralItems& a, const LiteralItems& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a.kind_byte(i) != b.kind_byte(i) || a.span(i) != b.span(i) || !(a.literal(i) == b.literal(i))) return false;
  }
  return true;
}

namespace {

// The literal atom of one token that `item` is, if it is one.
const Literal* literal_items_one_token(const Expression& item) {
  // A negated number is a PrefixOperation, not an atom, and yields null here.
  const auto* atom = std::get_if<Box<Atom>>(&item.node);
  if (atom == nullptr || (*atom)->span.end != (*atom)->span.start + 1) return nullptr;
  return std::get_if<Literal>(&(*atom)->node);
}

}  // namespace

ListLiteral list_literal_of(std::vector<Expression> items) {
  if (items.size() < LiteralItems::kMinItems) return ListLiteral{std::move(items), {}};
  // Every item is checked before any is converted, so one that does not qualify sends the whole
  // list, still intact, to the general form.
  for (const Expression& item : items) {
    if (literal_items_one_token(item) == nullptr) return ListLiteral{std::move(items), {}};
  }
  ListLiteral list;
  list.literals.reserve(items.size());
  for (const Expression& item : items) {
    // The check above guarantees a one-token span, so the start index is enough to restore it.
    const auto token = static_cast<std::uint32_t>(expr_span(item).start);
    std::visit(Overloaded{
                   [&](bool b) { list.literals.append_bool(token, b); },
                   [&](NullLiteral) { list.literals.append_null(token); },
                   [&](const StringLiteral& s) { list.literals.append_string(token, s.text); },
                   [&](IntegerLiteral i) { list.literals.append_integer(token, i.value, i.radix); },
                   [&](FloatLiteral f) { list.literals.append_float(token, f.value); },
               },
               literal_items_one_token(item)->value);
  }
  return list;
}

}  // namespace nuxo::ql::syntax
