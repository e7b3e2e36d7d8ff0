#include "ql/syntax/literal_items.h"

#include <bit>
#include <utility>

#include "ql/support/overloaded.h"
#include "ql/syntax/atom.h"
#include "ql/syntax/literal.h"

namespace nuxo::ql::syntax {

void LiteralItems::append_string(std::uint32_t token, std::string_view value) {
  const std::uint64_t offset = strings_.size();
  strings_.append(value);
  push(token, Kind::String, offset | (std::uint64_t{static_cast<std::uint32_t>(value.size())} << 32), {});
}

void LiteralItems::append_float(std::uint32_t token, double value) {
  push(token, Kind::Float, std::bit_cast<std::uint64_t>(value), {});
}

Literal LiteralItems::literal(std::size_t i) const {
  const Item& item = items_[i];
  switch (item.kind) {
    case Kind::False: return {false};
    case Kind::True: return {true};
    case Kind::Null: return {NullLiteral{}};
    case Kind::String:
      return {StringLiteral{strings_.substr(static_cast<std::uint32_t>(item.bits), item.bits >> 32)}};
    case Kind::Integer: return {IntegerLiteral{item.bits, item.radix}};
    case Kind::Float: return {FloatLiteral{std::bit_cast<double>(item.bits)}};
  }
  return {NullLiteral{}};
}

Expression LiteralItems::expression(std::size_t i) const { return atom_expression(Atom{literal(i), span(i)}); }

namespace {

// The literal atom of one token that `item` is, if it is one.
const Literal* literal_items_one_token(const Expression& item) {
  const auto* atom = std::get_if<Box<Atom>>(&item.node);
  if (atom == nullptr || (*atom)->span.end != (*atom)->span.start + 1) return nullptr;
  return std::get_if<Literal>(&(*atom)->node);
}

}  // namespace

ListLiteral list_literal_of(std::vector<Expression> items) {
  if (items.size() < LiteralItems::kMinItems) return ListLiteral{std::move(items), {}};
  for (const Expression& item : items) {
    if (literal_items_one_token(item) == nullptr) return ListLiteral{std::move(items), {}};
  }
  ListLiteral list;
  list.literals.reserve(items.size());
  for (const Expression& item : items) {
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
