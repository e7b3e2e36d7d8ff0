/*
 * Tests how filters are joined with AND and OR and how a filter is turned into disjunctive normal
 * form, an OR of ANDs. Small helpers build trees whose leaves differ by property key and print the
 * results as short shapes, so the expected values show structure alone. Conversion is paired with
 * an eligibility check that rejects NOT and existential parts, and to_dnf itself refuses these
 * with an error. The closing tests cover the limit on branches and very deep nesting.
 */
#include "core/engine/ir/filter_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/ir/debug_print.h"
#include "ql/support/small_stack.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using F = IRFilterT;
using FI = IRFilterIdT;
using ql::debug_text;

// A comparison x.<key> = 1 on node `x`; the key tells the leaves apart.
F pred(std::string key) {
  return F::Pred{IRPredicateT{IROperandT::Prop{VarKind::Node, "x", std::move(key)}, PropOp::Eq,
                              IROperandT(IROperandT::Const{IntV{1}})}};
}
// The same leaf in the form that to_dnf takes, with slot 0 in place of the name x.
FI pred_id(std::string key) {
  return FI::Pred{IRPredicateIdT{IROperandIdT::Prop{VarKind::Node, 0, std::move(key)}, PropOp::Eq,
                                 IROperandIdT(IROperandIdT::Const{IntV{1}})}};
}
// Works for both filter forms. A braced list gives the compiler nothing to deduce T from, so the
// calls spell it out as all<F> or all<FI>.
template <class T>
T all(std::vector<T> c) { return typename T::And{std::move(c)}; }
template <class T>
T any(std::vector<T> c) { return typename T::Or{std::move(c)}; }

// Leaves print as their key: And[p, Or[q, r]].
std::string shape(const F& f);
// Calls shape for the children and is called by it, hence the declaration of shape ahead of it.
std::string shape_list(const char* name, const std::vector<F>& children) {
  std::string out = std::string(name) + "[";
  for (std::size_t i = 0; i < children.size(); ++i) out += (i ? ", " : "") + shape(children[i]);
  return out + "]";
}
// Expects leaves made by pred: std::get throws if the left side is not a property. Kinds other
// than Pred, And and Or fall back to the full debug text.
std::string shape(const F& f) {
  if (auto* p = std::get_if<F::Pred>(&f.node)) return std::get<IROperandT::Prop>(p->predicate.lhs.node).key;
  if (auto* a = std::get_if<F::And>(&f.node)) return shape_list("And", a->children);
  if (auto* o = std::get_if<F::Or>(&f.node)) return shape_list("Or", o->children);
  return debug_text(f);
}

// The outer list is the OR and the inner lists are the ANDs: [[p, q], [p, r]] means (p AND q) OR
// (p AND r).
std::string dnf_shape(const Dnf& dnf) {
  std::string out = "[";
  for (std::size_t i = 0; i < dnf.size(); ++i) {
    out += i ? ", [" : "[";
    for (std::size_t j = 0; j < dnf[i].size(); ++j) {
      const auto& p = std::get<FI::Pred>(dnf[i][j].node);
      out += (j ? ", " : "") + std::get<IROperandIdT::Prop>(p.predicate.lhs.node).key;
    }
    out += "]";
  }
  return out + "]";
}

TEST(FilterMerge, KeepsListsFlatAndInOrder) {
  struct Case {
    F merged;
    const char* expected;
  };
  std::vector<Case> cases;
  // With no filter yet, the new one is returned as it is and not wrapped in an And of one.
  cases.push_back({merge_and_filter(std::nullopt, pred("p")), "p"});
  cases.push_back({merge_and_filter(pred("p"), pred("q")), "And[p, q]"});
  cases.push_back({merge_and_filter(all<F>({pred("p"), pred("q")}), pred("r")), "And[p, q, r]"});
  cases.push_back({merge_and_filter(pred("p"), all<F>({pred("q"), pred("r")})), "And[p, q, r]"});
  // Both sides are lists of the same kind, so their children are joined into one list, left side
  // first.
  cases.push_back({merge_and_filter(all<F>({pred("p")}), all<F>({pred("q"), pred("r")})), "And[p, q, r]"});
  // An Or under an And has to stay nested, since flattening it would change the meaning.
  cases.push_back({merge_and_filter(any<F>({pred("p"), pred("q")}), pred("r")), "And[Or[p, q], r]"});
  cases.push_back({merge_or_filter(any<F>({pred("p")}), pred("q")), "Or[p, q]"});
  cases.push_back({merge_or_filter(all<F>({pred("p"), pred("q")}), pred("r")), "Or[And[p, q], r]"});
  cases.push_back({merge_or_filter(pred("p"), any<F>({pred("q"), pred("r")})), "Or[p, q, r]"});
  for (const Case& c : cases) EXPECT_EQ(shape(c.merged), c.expected);

  // The slot form follows the same rule: q joins the existing And, giving two children and not a
  // nested And.
  FI global = merge_and_global_filter(all<FI>({pred_id("p")}), pred_id("q"));
  EXPECT_EQ(std::get<FI::And>(global.node).children.size(), 2u);
}

TEST(FilterMerge, DisjunctiveNormalForm) {
  struct Case {
    FI filter;
    const char* expected;
  };
  std::vector<Case> cases;
  cases.push_back({pred_id("p"), "[[p]]"});
  cases.push_back({any<FI>({pred_id("p"), pred_id("q")}), "[[p], [q]]"});
  // AND is distributed over OR: p goes into both branches, ahead of q and of r.
  cases.push_back({all<FI>({pred_id("p"), any<FI>({pred_id("q"), pred_id("r")})}), "[[p, q], [p, r]]"});
  // Two choices times two give four conjunctions, and the choice from the last Or varies fastest.
  cases.push_back({all<FI>({any<FI>({pred_id("a"), pred_id("b")}), any<FI>({pred_id("c"), pred_id("d")})}),
                   "[[a, c], [a, d], [b, c], [b, d]]"});
  cases.push_back({any<FI>({all<FI>({pred_id("a"), pred_id("b")}), pred_id("c")}), "[[a, b], [c]]"});
  cases.push_back({all<FI>({all<FI>({pred_id("a"), pred_id("b")}), pred_id("c")}), "[[a, b, c]]"});
  // An empty And is true, which is one conjunction without conditions.
  cases.push_back({all<FI>({}), "[[]]"});
  // An empty Or is false, so there is no conjunction at all.
  cases.push_back({any<FI>({}), "[]"});
  for (const Case& c : cases) {
    ASSERT_TRUE(is_dnf_eligible(c.filter)) << c.expected;
    Result<Dnf, QueryError> dnf = to_dnf(c.filter);
    ASSERT_TRUE(dnf) << dnf.error().message;
    EXPECT_EQ(dnf_shape(dnf.value()), c.expected);
  }
}

TEST(FilterMerge, NotAndExistentialPartsAreIneligibleAndRefused) {
  // The NOT sits two levels down, below an Or inside the And, so a check of the top node alone
  // would miss it.
  FI negated = all<FI>({pred_id("p"), any<FI>({pred_id("q"), FI(FI::Not{pred_id("r")})})});
  FI exists = any<FI>({pred_id("p"), FI(FI::ExistsSubquery{})});
  EXPECT_FALSE(is_dnf_eligible(negated));
  EXPECT_FALSE(is_dnf_eligible(exists));
  // The eligibility check also accepts the form with named variables.
  EXPECT_FALSE(is_dnf_eligible(F(F::Not{pred("p")})));

  Result<Dnf, QueryError> a = to_dnf(negated);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().kind, QueryError::Kind::Internal);
  EXPECT_EQ(a.error().message, "to_dnf: NOT filter encountered; caller must avoid DNF on formulas with NOT");
  Result<Dnf, QueryError> b = to_dnf(exists);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message,
            "to_dnf: existential filter encountered; caller must avoid DNF on existential filters");
}

TEST(FilterMerge, NormalFormStopsAtTheBranchCap) {
  // And of n two-way Ors: 2^n conjunctions. 2^12 is the cap itself.
  auto pairs = [](int n) {
    // Level i contributes the leaves ai and bi, so two levels already give four different
    // conjunctions.
    std::vector<FI> ors;
    for (int i = 0; i < n; ++i) {
      ors.push_back(any<FI>({pred_id("a" + std::to_string(i)), pred_id("b" + std::to_string(i))}));
    }
    return all<FI>(std::move(ors));
  };
  // Reaching the cap exactly is allowed: 2^12 = 4,096.
  Result<Dnf, QueryError> at_cap = to_dnf(pairs(12));
  ASSERT_TRUE(at_cap);
  EXPECT_EQ(at_cap.value().size(), kMaxDnfBranches);

  // Full expansion would give 2^20 = 1,048,576 conjunctions.
  Result<Dnf, QueryError> over = to_dnf(pairs(20));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "filter has more than 4096 branches in disjunctive normal form");

  std::vector<FI> wide;
  // The loop includes the bound, so it makes 4,097 alternatives. A plain Or is held to the cap
  // too, not just products of Ors.
  for (std::size_t i = 0; i <= kMaxDnfBranches; ++i) wide.push_back(pred_id("p"));
  EXPECT_FALSE(to_dnf(any<FI>(std::move(wide))));
}

TEST(FilterMerge, DeepTreesDoNotExhaustTheStack) {
  ql::testing::run_on_small_stack([] {
    FI deep = pred_id("p");
    for (int i = 0; i < 20000; ++i) {
      // Moved in one by one: a braced list would copy the whole tree each time.
      std::vector<FI> only;
      only.push_back(std::move(deep));
      deep = all<FI>(std::move(only));
    }
    EXPECT_TRUE(is_dnf_eligible(deep));
    Result<Dnf, QueryError> dnf = to_dnf(deep);
    ASSERT_TRUE(dnf);
    // The 20,000 nested Ands of one child add no conditions, so a single conjunction with p
    // remains.
    EXPECT_EQ(dnf_shape(dnf.value()), "[[p]]");
  });
}

}  // namespace
}  // namespace nuxo::core
