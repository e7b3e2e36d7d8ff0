// Correlation candidates of a staged MATCH's WHERE: which conjuncts tie a
// node's property to another node's, with which values and scores, and
// which candidates bind a node.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/backends/default/staged/prop_correlations.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using OI = IROperandIdT;
using FI = IRFilterIdT;
using EI = IRExprIdT;

// The slots are numbers because describe() prints them as such: "1.k<-0.j" reads as b.k bound from
// a.j.
constexpr VarSlot kA = 0;
constexpr VarSlot kB = 1;

OI prop(VarSlot var, std::string key) { return OI{OI::Prop{VarKind::Node, var, std::move(key)}}; }
// The same property as prop(), built as an expression, because the operands of Binary and the
// items of List are expressions and not operands.
EI prop_expr(VarSlot var, std::string key) {
  return EI{EI::Graph{GraphRef<VarSlot>{GraphRef<VarSlot>::Prop{VarKind::Node, var, std::move(key)}}}};
}
EI binary(IRBinOp op, EI lhs, EI rhs) { return EI{EI::Binary{op, std::move(lhs), std::move(rhs)}}; }
EI number(std::int64_t v) { return EI{EI::Const{IntV{v}}}; }
FI pred(OI lhs, PropOp op, OI rhs) { return FI{FI::Pred{IRPredicateIdT{std::move(lhs), op, std::move(rhs)}}}; }
FI equals(OI lhs, OI rhs) { return pred(std::move(lhs), PropOp::Eq, std::move(rhs)); }
// b.<key> = a.j + c (c = 0: a.j alone).
FI b_equals_a_plus(std::string key, std::int64_t c) {
  // With c = 0 the right side is a plain property operand, not the expression a.j + 0, so callers
  // cover both operand shapes with one helper.
  if (c == 0) return equals(prop(kB, std::move(key)), prop(kA, "j"));
  return equals(prop(kB, std::move(key)), OI{OI::Expr{binary(IRBinOp::Add, prop_expr(kA, "j"), number(c))}});
}
FI b_in(std::string key, std::vector<EI> items) {
  // A predicate compares two operands, so the IN test becomes one by being compared with the
  // constant true.
  EI test = binary(IRBinOp::In, prop_expr(kB, std::move(key)), EI{EI::List{std::move(items)}});
  return equals(OI{OI::Expr{std::move(test)}}, OI{OI::Const{BoolV{true}}});
}
template <class Node>
FI list_of(std::vector<FI> children) {
  return FI{Node{std::move(children)}};
}
// Moves both filters in, where a braced initializer list would copy them.
std::vector<FI> filters(FI a, FI b) {
  std::vector<FI> out;
  out.push_back(std::move(a));
  out.push_back(std::move(b));
  return out;
}

// "target.key<-source.key:values/score", in collection order.
std::vector<std::string> describe(const std::vector<PropCorrelation>& cs) {
  std::vector<std::string> out;
  for (const PropCorrelation& c : cs) {
    out.push_back(std::to_string(c.target) + "." + c.target_key + "<-" + std::to_string(c.source) + "." +
                  c.source_key + ":" + std::to_string(c.values.size()) + "/" + std::to_string(c.score));
  }
  return out;
}

TEST(PropCorrelations, CollectsEveryFormOfTheConjuncts) {
  std::vector<FI> all;
  all.push_back(b_equals_a_plus("k", 1));
  // Three spellings in one list: a.j, a.j - 2 and 3 + a.j. They tie the same two properties, so
  // they end as one candidate with three values.
  all.push_back(b_in("m", [] {
    std::vector<EI> items;
    items.push_back(prop_expr(kA, "j"));
    items.push_back(binary(IRBinOp::Sub, prop_expr(kA, "j"), number(2)));
    items.push_back(binary(IRBinOp::Add, number(3), prop_expr(kA, "j")));
    return items;
  }()));
  // Both branches tie b.n to a.j, so the Or becomes a single candidate with two values, a.j and
  // a.j + 1.
  all.push_back(list_of<FI::Or>(filters(b_equals_a_plus("n", 0), b_equals_a_plus("n", 1))));
  // Not merged: another target key, a non-Pred branch; and a Not.
  all.push_back(list_of<FI::Or>(filters(b_equals_a_plus("p", 0), b_equals_a_plus("q", 0))));
  all.push_back(list_of<FI::Or>(
      filters(b_equals_a_plus("p", 0), list_of<FI::And>(filters(b_equals_a_plus("p", 1), b_equals_a_plus("p", 2))))));
  all.push_back(FI{FI::Not{b_equals_a_plus("r", 0)}});
  // Not a form: a.j * 2, a.j + a.j.
  all.push_back(equals(prop(kB, "s"), OI{OI::Expr{binary(IRBinOp::Mul, prop_expr(kA, "j"), number(2))}}));
  all.push_back(equals(prop(kB, "s"), OI{OI::Expr{binary(IRBinOp::Add, prop_expr(kA, "j"), prop_expr(kA, "j"))}}));
  // The same equality twice, once each way round: two candidates, not four.
  all.push_back(b_equals_a_plus("t", 0));
  // A plain equality of two properties binds in either direction, which gives 1.t<-0.j and
  // 0.j<-1.t. With an offset, as in b.k = a.j + 1, the expected list has the one direction only.
  all.push_back(equals(prop(kA, "j"), prop(kB, "t")));
  std::vector<PropCorrelation> out;
  collect_correlations(FI{FI::And{std::move(all)}}, out);
  // The number of values sets the score here: one value gives 1000, two give 880 and three give
  // 870. The keys p, q, r and s must not appear at all.
  EXPECT_EQ(describe(out), (std::vector<std::string>{"1.k<-0.j:1/1000", "1.m<-0.j:3/870", "1.n<-0.j:2/880",
                                                      "1.t<-0.j:1/1000", "0.j<-1.t:1/1000"}));
}

TEST(PropCorrelations, AnOrOfSeventeenOrAListOfSeventeenAddsNothing) {
  std::vector<FI> branches;
  std::vector<EI> items;
  // Each branch and each item has a form that is collected when it stands alone, with offsets 0 to
  // 16, so it is their number that rules them out.
  for (int i = 0; i < 17; ++i) {
    branches.push_back(b_equals_a_plus("k", i));
    items.push_back(binary(IRBinOp::Add, prop_expr(kA, "j"), number(i)));
  }
  std::vector<PropCorrelation> out;
  collect_correlations(FI{FI::Or{std::move(branches)}}, out);
  // Appends to the same vector as the call before, so the one check at the end covers both the Or
  // and the list.
  collect_correlations(b_in("k", std::move(items)), out);
  EXPECT_TRUE(out.empty());
}

// A candidate's values are in the text order of the numbers they add (a
// difference adds its negation): 10 before 9, -1 first.
TEST(PropCorrelations, ValuesAreInTheTextOrderOfTheirOffsets) {
  std::vector<EI> items;
  items.push_back(binary(IRBinOp::Add, prop_expr(kA, "j"), number(10)));
  items.push_back(binary(IRBinOp::Add, prop_expr(kA, "j"), number(9)));
  items.push_back(binary(IRBinOp::Add, prop_expr(kA, "j"), EI{EI::Const{FloatV{1.5}}}));
  items.push_back(binary(IRBinOp::Sub, prop_expr(kA, "j"), number(1)));
  // A bare a.j takes part in the order as offset 0, though nothing is added to it.
  items.push_back(prop_expr(kA, "j"));
  std::vector<PropCorrelation> out;
  collect_correlations(b_in("k", std::move(items)), out);
  ASSERT_EQ(out.size(), 1u);
  std::vector<std::string> offsets;
  for (const CorrelationValue& v : out[0].values) {
    const std::string sign = v.form == CorrelationValue::Form::Minus ? "-" : "";
    // A float offset is kept as its bit pattern and turned back here; std::to_string writes six
    // decimals, hence "1.500000". It sorts before "10" because '.' comes before '0' in text order.
    offsets.push_back(sign + (v.is_float ? std::to_string(std::bit_cast<double>(v.float_bits))
                                         : std::to_string(v.int_literal)));
  }
  EXPECT_EQ(offsets, (std::vector<std::string>{"-1", "0", "1.500000", "10", "9"}));
}

TEST(PropCorrelations, SelectsTheBestThreeOnePerKey) {
  const auto candidate = [](VarSlot source, std::string key, int score) {
    // Scores are set by hand, so the choice is tested apart from how collect_correlations()
    // scores.
    return PropCorrelation{kB, std::move(key), source, "j", {CorrelationValue{}}, score};
  };
  // For b, the k of 880 loses to the k of 1000, the m of 1000 comes from slot 2, which from_a
  // refuses, and p is fourth by score. The last candidate binds a, not b.
  const std::vector<PropCorrelation> cs{candidate(kA, "k", 880), candidate(kA, "k", 1000), candidate(2, "m", 1000),
                                        candidate(kA, "m", 870), candidate(kA, "n", 890), candidate(kA, "p", 860),
                                        PropCorrelation{kA, "k", kB, "j", {CorrelationValue{}}, 1000}};
  const auto from_a = [](const PropCorrelation& c) { return c.source == kA; };
  std::vector<std::string> chosen;
  for (const PropCorrelation* c : select_correlations(cs, kB, from_a)) {
    chosen.push_back(c->target_key + "/" + std::to_string(c->score));
  }
  EXPECT_EQ(chosen, (std::vector<std::string>{"k/1000", "n/890", "m/870"}));
  // No candidate has slot 3 as its target.
  EXPECT_TRUE(select_correlations(cs, 3, from_a).empty());
}

// The integers for which s + c or s - c stays within 64 bits; floats, nulls
// and (for a sum) texts always.
TEST(PropCorrelations, ValueIsSafeUnlessItOverflowsOrFailsOnItsType) {
  using Form = CorrelationValue::Form;
  const auto value = [](Form form, std::int64_t c) {
    CorrelationValue v;
    v.form = form;
    v.int_literal = c;
    return v;
  };
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Each bound is the 64-bit limit moved by the constant: s + 1 needs s <= max - 1, and s - 3
  // needs s >= min + 3. The smallest integer has no 64-bit negation, so s - min is bounded
  // directly: -1 - min is exactly max, hence s <= -1.
  const std::pair<CorrelationValue, std::string> cases[] = {
      {value(Form::PlusAfter, 1),
       "((typeof(s) = 'integer' AND s <= 9223372036854775806) OR typeof(s) IN ('null','real','text'))"},
      {value(Form::PlusBefore, -2),
       "((typeof(s) = 'integer' AND s >= -9223372036854775806) OR typeof(s) IN ('null','real','text'))"},
      {value(Form::PlusAfter, 0),
       "((typeof(s) = 'integer') OR typeof(s) IN ('null','real','text'))"},
      {value(Form::Minus, 3),
       "((typeof(s) = 'integer' AND s >= -9223372036854775805) OR typeof(s) IN ('null','real'))"},
      {value(Form::Minus, kMin),
       "((typeof(s) = 'integer' AND s <= -1) OR typeof(s) IN ('null','real'))"},
      {value(Form::PlusAfter, kMin),
       "((typeof(s) = 'integer' AND s >= 0) OR typeof(s) IN ('null','real','text'))"},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(correlation_value_safe_sql(v, "s").value_or("none"), expected);
  // With a float constant the integer case carries no bound; the difference still leaves out
  // 'text'.
  CorrelationValue f = value(Form::Minus, 0);
  f.is_float = true;
  EXPECT_EQ(correlation_value_safe_sql(f, "s").value_or("none"),
            "(typeof(s) = 'integer' OR typeof(s) IN ('null','real'))");
  // Form::Same uses the property as it is, with no arithmetic that could overflow, so there is no
  // condition to return.
  EXPECT_FALSE(correlation_value_safe_sql(value(Form::Same, 0), "s").has_value());
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::core
