#include "ql/analyzer/arithmetic_operands.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ql/analyzer/certain_kind.h"
#include "ql/analyzer/cypher_text.h"

namespace nuxo::ql::analyzer {
namespace {

using ArithKind = CertainKind;

// The value kinds arithmetic tells apart, as a set.
constexpr std::array kValueKinds{
    ArithKind::Integer,   ArithKind::Float, ArithKind::String,        ArithKind::Boolean,  ArithKind::List,
    ArithKind::Map,       ArithKind::Node,  ArithKind::Relationship,  ArithKind::Path,     ArithKind::Date,
    ArithKind::LocalTime, ArithKind::Time,  ArithKind::LocalDateTime, ArithKind::DateTime, ArithKind::Duration};
using ValueKindSet = std::uint32_t;

constexpr ValueKindSet kind_bit(CertainKind kind) { return ValueKindSet{1} << static_cast<unsigned>(kind); }
constexpr ValueKindSet kAllValueKinds = [] {
  ValueKindSet all = 0;
  for (CertainKind kind : kValueKinds) all |= kind_bit(kind);
  return all;
}();

bool is_number_kind(CertainKind kind) { return kind == ArithKind::Integer || kind == ArithKind::Float; }

// A kind arithmetic cannot judge: unknown, or a pattern test (refused as such).
bool is_uncertain(CertainKind kind) { return kind == ArithKind::Unknown || kind == ArithKind::Pattern; }

// Whether `a op b` of two non-null values of these kinds has a value.
bool arithmetic_fits(ArithmeticOp op, CertainKind a, CertainKind b) {
  const bool numbers = is_number_kind(a) && is_number_kind(b);
  switch (op) {
    case ArithmeticOp::Plus: {
      if (a == ArithKind::List || b == ArithKind::List || numbers) return true;
      auto joins_text = [](CertainKind k) {
        return k == ArithKind::String || k == ArithKind::Boolean || is_number_kind(k);
      };
      if ((a == ArithKind::String && joins_text(b)) || (b == ArithKind::String && joins_text(a))) return true;
      return (is_instant_kind(a) && b == ArithKind::Duration) ||
             (a == ArithKind::Duration && (is_instant_kind(b) || b == ArithKind::Duration));
    }
    case ArithmeticOp::Minus:
      return numbers || ((is_instant_kind(a) || a == ArithKind::Duration) && b == ArithKind::Duration);
    case ArithmeticOp::Mul:
      return numbers || (a == ArithKind::Duration && is_number_kind(b)) ||
             (is_number_kind(a) && b == ArithKind::Duration);
    case ArithmeticOp::Div: return numbers || (a == ArithKind::Duration && is_number_kind(b));
    case ArithmeticOp::Mod:
    case ArithmeticOp::Pow:
    case ArithmeticOp::Neg: return numbers;
  }
  return true;
}

// The partners an operand is checked against alone: any value, but for the
// null literal, which is no list (a node is added to a list only). A partner
// of certain kind is checked with the operand as a pair.
ValueKindSet lone_partners(const ExpressionAnalysis& partner) {
  const auto* value = std::get_if<ValueE>(&partner.expr.node);
  const bool null = value != nullptr && std::holds_alternative<NullV>(value->value);
  return null ? kAllValueKinds & ~kind_bit(ArithKind::List) : kAllValueKinds;
}

// The kinds that fit on the other side of `kind`, itself on the left or not.
ValueKindSet arithmetic_partners(ArithmeticOp op, CertainKind kind, bool left) {
  ValueKindSet out = 0;
  for (CertainKind other : kValueKinds) {
    if (left ? arithmetic_fits(op, kind, other) : arithmetic_fits(op, other, kind)) out |= kind_bit(other);
  }
  return out;
}

// The kinds that fit on one side against some kind of `partners`.
ValueKindSet taken_against_partners(ArithmeticOp op, bool left, ValueKindSet partners) {
  ValueKindSet out = 0;
  for (CertainKind kind : kValueKinds) {
    if ((arithmetic_partners(op, kind, left) & partners) != 0) out |= kind_bit(kind);
  }
  return out;
}

// "a number, string, list or null".
std::string kind_set_phrase(ValueKindSet kinds) {
  std::vector<std::string_view> words;
  auto has = [&](CertainKind k) { return (kinds & kind_bit(k)) != 0; };
  if (has(ArithKind::Integer) && has(ArithKind::Float)) {
    words.push_back("number");
  } else if (has(ArithKind::Integer)) {
    words.push_back("integer");
  } else if (has(ArithKind::Float)) {
    words.push_back("float");
  }
  if (has(ArithKind::String)) words.push_back("string");
  if (has(ArithKind::Boolean)) words.push_back("boolean");
  if (has(ArithKind::List)) words.push_back("list");
  if (has(ArithKind::Map)) words.push_back("map");
  const bool instants = has(ArithKind::Date) && has(ArithKind::LocalTime) && has(ArithKind::Time) &&
                        has(ArithKind::LocalDateTime) && has(ArithKind::DateTime);
  if (instants && has(ArithKind::Duration)) {
    words.push_back("temporal value");
  } else {
    if (instants) words.push_back("date, time or datetime");
    if (has(ArithKind::Duration)) words.push_back("duration");
  }
  std::string out = "a";
  if (!words.empty() && words.front() == "integer") out = "an";
  for (std::size_t i = 0; i < words.size(); ++i) {
    out += i == 0 ? " " : ", ";
    out += words[i];
  }
  return out + (words.empty() ? "null" : " or null");
}

// The operand alone: refused when no partner it may meet takes it. Numbers
// are what every operator but + takes, and a value no temporal operation
// takes either is told so plainly.
bool refuse_lone_operand(AnalysisContext& context, ArithmeticOp op, const ExpressionAnalysis& operand,
                         const syntax::Expression& parsed, bool left, ValueKindSet partners) {
  const CertainKind kind = certain_kind(context, operand);
  if (is_uncertain(kind) || (arithmetic_partners(op, kind, left) & partners) != 0) return false;
  constexpr ValueKindSet kTemporal = kind_bit(ArithKind::Date) | kind_bit(ArithKind::LocalTime) |
                                     kind_bit(ArithKind::Time) | kind_bit(ArithKind::LocalDateTime) |
                                     kind_bit(ArithKind::DateTime) | kind_bit(ArithKind::Duration);
  const bool plain = op != ArithmeticOp::Plus && (kind_bit(kind) & kTemporal) == 0;
  record_invalid_argument_kind(
      context, kind, parsed, "arithmetic",
      plain ? "a number or null" : kind_set_phrase(taken_against_partners(op, left, partners)));
  return true;
}

}  // namespace

void refuse_arithmetic_operands(AnalysisContext& context, ArithmeticOp op, const ExpressionAnalysis& lhs,
                                const syntax::Expression& parsed_lhs, const ExpressionAnalysis& rhs,
                                const syntax::Expression& parsed_rhs) {
  const bool refused_left = refuse_lone_operand(context, op, lhs, parsed_lhs, true, lone_partners(rhs));
  const bool refused_right = refuse_lone_operand(context, op, rhs, parsed_rhs, false, lone_partners(lhs));
  if (refused_left || refused_right) return;
  const CertainKind a = certain_kind(context, lhs);
  const CertainKind b = certain_kind(context, rhs);
  if (is_uncertain(a) || is_uncertain(b) || arithmetic_fits(op, a, b)) return;
  // Each fits some partner, not this one: "+ of an integer expects ...".
  std::string operation(arithmetic_operator_text(op));
  operation += " of ";
  operation += certain_kind_phrase(a);
  record_invalid_argument_kind(context, b, parsed_rhs, operation, kind_set_phrase(arithmetic_partners(op, a, true)));
}

void refuse_negated_operand(AnalysisContext& context, const ExpressionAnalysis& operand,
                            const syntax::Expression& parsed) {
  const CertainKind kind = certain_kind(context, operand);
  if (is_uncertain(kind) || is_number_kind(kind) || kind == ArithKind::Duration) return;
  record_invalid_argument_kind(context, kind, parsed, "arithmetic", "a number, duration or null");
}

}  // namespace nuxo::ql::analyzer
