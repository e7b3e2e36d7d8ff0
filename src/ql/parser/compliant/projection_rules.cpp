// The projection body of WITH and RETURN: [DISTINCT], the items (a leading
// "*" and expressions with aliases), then ORDER BY, SKIP and LIMIT in this
// order, each optional and given back when it does not parse.

#include <optional>
#include <utility>
#include <vector>

#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/compliant/rule_steps.h"

namespace nuxo::ql::parser {
namespace {

using namespace compliant_detail;
using syntax::Expression;

// The alias result is not tested, so a missing alias never fails the item: "a AS x" and a bare "a"
// both succeed, the second with an empty alias.
template <ParseMode M>
Parsed<M, syntax::ProjectionItem> projection_item(Parser& p) {
  Parsed<M, Expression> value = expression<M>(p);
  if (!value) return std::nullopt;
  Parsed<M, syntax::Name> alias = optional_alias<M>(p);
  // A compile-time branch, because check mode has no expression value to move into a node.
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::ProjectionItem{box(std::move(*value)), std::move(alias)};
  }
}

// Shared by the starred and the plain form of projection_items. At least one item is required, so
// an empty list is a failure and not an empty result.
template <ParseMode M>
auto projection_item_list(Parser& p) {
  return comma_list(p, Counts::at_least(1).labelled(GrammarRule::ProjectionItem), projection_item<M>);
}

template <ParseMode M>
Parsed<M, syntax::SortItem> sort_item(Parser& p) {
  Parsed<M, Expression> value = expression<M>(p);
  if (!value) return std::nullopt;
  // Read in both modes, though only emit mode uses the value: check mode must stop at the same
  // position.
  const std::optional<syntax::SortDirection> direction = maybe(p, expect_sort_direction);
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    // NotGiven keeps "ORDER BY a" distinct in the tree from an item with a written direction.
    return syntax::SortItem{std::move(*value), direction.value_or(syntax::SortDirection::NotGiven)};
  }
}

}  // namespace

template <ParseMode M>
Parsed<M, syntax::ProjectionBody> projection_body(Parser& p) {
  const std::size_t start = p.pos();
  const bool distinct = optional_keyword(p, KeywordId::Distinct, Spacing::After);
  Parsed<M, syntax::ProjectionItems> items = labelled(p, GrammarRule::ProjectionItems, projection_items<M>);
  if (!items) return std::nullopt;
  // Only the items are required. Each later part is tried once, in this order, so after "LIMIT 1
  // SKIP 2" the LIMIT is taken and "SKIP 2" stays unread for the caller.
  Parsed<M, std::vector<syntax::SortItem>> order =
      maybe(p, [](Parser& p) { return labelled(p, GrammarRule::Order, order_by<M>); });
  Parsed<M, Box<Expression>> skip =
      optional_keyword_expression<M>(p, GrammarRule::Skip, KeywordId::Skip, Spacing::After);
  Parsed<M, Box<Expression>> limit =
      optional_keyword_expression<M>(p, GrammarRule::Limit, KeywordId::Limit, Spacing::After);
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    // An empty sort list can only mean that no ORDER BY was taken, since order_by needs at least
    // one item.
    return syntax::ProjectionBody{
        distinct,       std::move(*items), order ? std::move(*order) : std::vector<syntax::SortItem>{},
        std::move(skip), std::move(limit), since(p, start)};
  }
}

template <ParseMode M>
Parsed<M, syntax::ProjectionItems> projection_items(Parser& p) {
  // The longer starred form must come first, or "*, a" would match the lone "*" and leave ", a"
  // behind. For "*" alone the first form fails at the comma and the second reads the asterisk
  // again.
  return choice(
      p,
      [](Parser& p) -> Parsed<M, syntax::ProjectionItems> {
        if (!expect_punct(p, PunctKind::Asterisk) || !comma(p)) return std::nullopt;
        auto items = projection_item_list<M>(p);
        if (!items) return std::nullopt;
        if constexpr (M == ParseMode::Check) {
          return Checked{};
        } else {
          return syntax::ProjectionItems{true, std::move(*items)};
        }
      },
      [](Parser& p) -> Parsed<M, syntax::ProjectionItems> {
        if (!expect_punct(p, PunctKind::Asterisk)) return std::nullopt;
        return emit<M>([] { return syntax::ProjectionItems{true, {}}; });
      },
      [](Parser& p) -> Parsed<M, syntax::ProjectionItems> {
        auto items = projection_item_list<M>(p);
        if (!items) return std::nullopt;
        if constexpr (M == ParseMode::Check) {
          return Checked{};
        } else {
          return syntax::ProjectionItems{false, std::move(*items)};
        }
      });
}

template <ParseMode M>
Parsed<M, std::vector<syntax::SortItem>> order_by(Parser& p) {
  // A failure here may leave ORDER consumed; the maybe in projection_body gives it back.
  if (!expect_kw(p, KeywordId::Order) || !expect_kw(p, KeywordId::By, Spacing::Around)) return std::nullopt;
  return comma_list(p, Counts::at_least(1).labelled(GrammarRule::SortItem), sort_item<M>);
}

// The templates are defined in this file and only declared in the header, so a rule that other
// files call needs its line here to link.
NUXO_COMPLIANT_RULE_INSTANCES(projection_body, syntax::ProjectionBody);
NUXO_COMPLIANT_RULE_INSTANCES(projection_items, syntax::ProjectionItems);
NUXO_COMPLIANT_RULE_INSTANCES(order_by, std::vector<syntax::SortItem>);

}  // namespace nuxo::ql::parser
