/*
 * Joins filters into flat AND and OR lists and expands a filter into disjunctive normal form, a
 * list of conjunctions of comparisons. Expansion can grow exponentially, so dnf_size computes the
 * size arithmetically without building anything, and dnf_of also stops with an error once a step
 * would exceed kMaxDnfBranches. The size estimate needs a filter that passes is_dnf_eligible, so
 * that test comes first. The expansion itself reports an error for negations and existential
 * filters.
 */
#include "core/engine/ir/filter_merge.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/engine/engine_messages.h"
#include "ql/support/stack_guard.h"

namespace nuxo::core {
namespace {

// The size of a normal form: its terms and their comparisons in all, both
// held at kSaturated.
struct DnfSize {
  std::size_t terms = 0;
  std::size_t atoms = 0;
  std::size_t leaves = 0;  // the comparisons of the tree itself
};
// 2^24 is 16777216. Holding counts here lets the estimate run over a filter of any shape without
// wrapping, at the price of no longer telling larger sizes apart.
constexpr std::size_t kSaturated = std::size_t{1} << 24;

// The sum is formed before it is capped, so the operands must be small enough not to wrap; two
// capped counts give at most 2^25.
std::size_t saturated_add(std::size_t a, std::size_t b) { return std::min(a + b, kSaturated); }
std::size_t saturated_mul(std::size_t a, std::size_t b) {
  // Dividing first detects an oversized product without computing it. For a = 3 the limit is
  // 5592405, so b = 5592406 returns the cap. The test a != 0 guards the division.
  return a != 0 && b > kSaturated / a ? kSaturated : std::min(a * b, kSaturated);
}

// REQUIRES: is_dnf_eligible(filter).
DnfSize dnf_size(const IRFilterIdT& filter) {
  return ql::guarded_recursion([&]() -> DnfSize {
    if (const auto* a = std::get_if<IRFilterIdT::And>(&filter.node)) {
      // (t1, a1) x (t2, a2): t1 * t2 terms of a1 * t2 + a2 * t1 comparisons.
      DnfSize size{1, 0, 0};
      // Starting from one term with no comparisons makes the first child's size come through
      // unchanged.
      for (const auto& c : a->children) {
        const DnfSize s = dnf_size(c);
        // Must run before size.terms is updated, since it needs the old count. For (a OR b) AND (c
        // OR d), the first child gives 2 terms and 2 atoms; the second gives 2 * 2 + 2 * 2 = 8
        // atoms and then 2 * 2 = 4 terms, from 4 leaves.
        size.atoms = saturated_add(saturated_mul(size.atoms, s.terms), saturated_mul(s.atoms, size.terms));
        size.terms = saturated_mul(size.terms, s.terms);
        size.leaves = saturated_add(size.leaves, s.leaves);
      }
      return size;
    }
    if (const auto* o = std::get_if<IRFilterIdT::Or>(&filter.node)) {
      // Starts at zero terms, so an empty Or has none and brings an And around it to zero as well,
      // as the expansion in dnf_of does.
      DnfSize size;
      for (const auto& c : o->children) {
        const DnfSize s = dnf_size(c);
        size.terms = saturated_add(size.terms, s.terms);
        size.atoms = saturated_add(size.atoms, s.atoms);
        size.leaves = saturated_add(size.leaves, s.leaves);
      }
      return size;
    }
    // Anything that is not And or Or counts as one comparison, which holds only under the
    // precondition above.
    return DnfSize{1, 1, 1};
  });
}



// K is IRFilter<V>::And or IRFilter<V>::Or.
template <class K, class V>
IRFilter<V> merge_as(std::optional<IRFilter<V>> left, IRFilter<V> right) {
  // With nothing to merge into, `right` is returned as it is, not wrapped in a one-element list.
  if (!left) return right;
  // Both pointers look into `left` and `right`, so they are used before those filters are moved
  // away.
  K* left_list = std::get_if<K>(&left->node);
  K* right_list = std::get_if<K>(&right.node);
  if (left_list) {
    if (right_list) {
      left_list->children.reserve(left_list->children.size() + right_list->children.size());
      for (IRFilter<V>& child : right_list->children) left_list->children.push_back(std::move(child));
    } else {
      // A right side of another kind is appended whole: And[a, b] merged with Or[c, d] gives
      // And[a, b, Or[c, d]].
      left_list->children.push_back(std::move(right));
    }
    return std::move(*left);
  }
  // Only the right side is a list here. A new vector puts `left` in front, so a merged with And[b,
  // c] gives And[a, b, c] and the written order is kept.
  if (right_list) {
    std::vector<IRFilter<V>> children;
    children.reserve(right_list->children.size() + 1);
    children.push_back(std::move(*left));
    for (IRFilter<V>& child : right_list->children) children.push_back(std::move(child));
    return K{std::move(children)};
  }
  std::vector<IRFilter<V>> children;
  children.reserve(2);
  children.push_back(std::move(*left));
  children.push_back(std::move(right));
  return K{std::move(children)};
}

Result<Dnf, QueryError> dnf_of(const IRFilterIdT& filter) {
  return ql::guarded_recursion([&]() -> Result<Dnf, QueryError> {
    return std::visit(
        [&](const auto& f) -> Result<Dnf, QueryError> {
          using F = std::decay_t<decltype(f)>;
          if constexpr (std::is_same_v<F, IRFilterIdT::Pred>) {
            Dnf out(1);
            out[0].push_back(IRFilterIdT(f));
            return out;
          } else if constexpr (std::is_same_v<F, IRFilterIdT::And>) {
            // One empty conjunction is the neutral start for the product. Starting from an empty
            // list would leave nothing to combine, and the result would be empty for any children.
            // An And without children therefore yields one empty conjunction, which is true.
            Dnf current(1);
            for (const IRFilterIdT& child : f.children) {
              Result<Dnf, QueryError> d = dnf_of(child);
              if (!d) return Err(std::move(d).error());
              // Tested at every child and before the product is built, so an oversized
              // intermediate list is never allocated.
              if (current.size() * d.value().size() > kMaxDnfBranches) {
                return Err(QueryError::invalid_query(msg::dnf_too_large(kMaxDnfBranches)));
              }
              Dnf next;
              next.reserve(current.size() * d.value().size());
              // Pairs each conjunction so far with each one of the child: [[a], [b]] with [[c],
              // [d]] gives [[a, c], [a, d], [b, c], [b, d]]. The parts are copied because each may
              // appear in several pairs.
              for (const DnfConjunction& c : current) {
                for (const DnfConjunction& e : d.value()) {
                  DnfConjunction joined;
                  joined.reserve(c.size() + e.size());
                  joined.insert(joined.end(), c.begin(), c.end());
                  joined.insert(joined.end(), e.begin(), e.end());
                  next.push_back(std::move(joined));
                }
              }
              current = std::move(next);
            }
            return current;
          } else if constexpr (std::is_same_v<F, IRFilterIdT::Or>) {
            // An Or concatenates its children's conjunctions. Without children it yields an empty
            // list, which is false and empties the product of an enclosing And.
            Dnf out;
            for (const IRFilterIdT& child : f.children) {
              Result<Dnf, QueryError> d = dnf_of(child);
              if (!d) return Err(std::move(d).error());
              if (out.size() + d.value().size() > kMaxDnfBranches) {
                return Err(QueryError::invalid_query(msg::dnf_too_large(kMaxDnfBranches)));
              }
              for (DnfConjunction& c : d.value()) out.push_back(std::move(c));
            }
            return out;
          } else if constexpr (std::is_same_v<F, IRFilterIdT::Not>) {
            // Negation is not pushed down to the comparisons; a Not anywhere in the tree fails the
            // whole expansion.
            return Err(internal_error(std::string(msg::kDnfNotFilter)));
          } else {
            // A new filter kind stops compilation here instead of being reported as an existential
            // filter.
            static_assert(std::is_same_v<F, IRFilterIdT::ExistsPattern> ||
                          std::is_same_v<F, IRFilterIdT::ExistsSubquery>);
            return Err(internal_error(std::string(msg::kDnfExistentialFilter)));
          }
        },
        filter.node);
  });
}

}  // namespace

IRFilterT merge_and_filter(std::optional<IRFilterT> left, IRFilterT right) {
  return merge_as<IRFilterT::And>(std::move(left), std::move(right));
}

IRFilterT merge_or_filter(std::optional<IRFilterT> left, IRFilterT right) {
  return merge_as<IRFilterT::Or>(std::move(left), std::move(right));
}

IRFilterIdT merge_and_global_filter(std::optional<IRFilterIdT> left, IRFilterIdT right) {
  return merge_as<IRFilterIdT::And>(std::move(left), std::move(right));
}

template <class V>
bool is_dnf_eligible(const IRFilter<V>& filter) {
  // True when the tree consists of comparisons under And and Or alone; one Not or existential
  // filter at any depth makes the whole filter ineligible. Empty lists are eligible.
  return ql::guarded_recursion([&] {
    return std::visit(
        [](const auto& f) {
          using F = std::decay_t<decltype(f)>;
          if constexpr (std::is_same_v<F, typename IRFilter<V>::Pred>) {
            return true;
          } else if constexpr (std::is_same_v<F, typename IRFilter<V>::And> ||
                               std::is_same_v<F, typename IRFilter<V>::Or>) {
            for (const IRFilter<V>& child : f.children) {
              if (!is_dnf_eligible(child)) return false;
            }
            return true;
          } else {
            return false;
          }
        },
        filter.node);
  });
}

// The template body lives in this source file, so each variable form used elsewhere needs its
// instantiation here.
template bool is_dnf_eligible(const IRFilterT&);
template bool is_dnf_eligible(const IRFilterIdT&);

Result<Dnf, QueryError> to_dnf(const IRFilterIdT& filter) { return dnf_of(filter); }

bool dnf_in_proportion(const IRFilterIdT& filter) {
  const DnfSize size = dnf_size(filter);
  // Allows twice the comparisons of the original tree plus a fixed allowance. Four two-way Ors
  // under an And have 8 leaves but expand to 16 terms of 4, so 64 atoms are weighed against 16 +
  // kMaxDnfGrowth.
  return size.atoms <= saturated_add(saturated_mul(2, size.leaves), kMaxDnfGrowth);
}

}  // namespace nuxo::core
