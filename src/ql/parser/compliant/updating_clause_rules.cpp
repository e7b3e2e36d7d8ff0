// Updating clauses: CREATE, MERGE with its ON MATCH / ON CREATE actions,
// [DETACH] DELETE, SET with its four item forms and REMOVE with its two.

#include <optional>
#include <utility>
#include <vector>

#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/compliant/rule_steps.h"

namespace nuxo::ql::parser {
namespace {

using namespace compliant_detail;
using syntax::Expression;
using syntax::UpdatingClause;
using UpdatingNode = decltype(UpdatingClause::node);
using SetNode = decltype(syntax::SetItem::node);
using RemoveNode = decltype(syntax::RemoveItem::node);

// The check branch returns before the tree is touched: in that mode `created` holds no pattern
// that could be moved. The other forms here split the same way.
template <ParseMode M>
Parsed<M, UpdatingNode> create_form(Parser& p) {
  return labelled(p, GrammarRule::Create, [](Parser& p) -> Parsed<M, UpdatingNode> {
    if (!expect_kw(p, KeywordId::Create)) return std::nullopt;
    Parsed<M, syntax::Pattern> created = pattern<M>(p);
    if (!created) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return UpdatingNode{UpdatingClause::Create{std::move(*created)}};
    }
  });
}

// One ON MATCH or ON CREATE with its SET items. The event is kept as an enum, and the items are
// those of an ordinary SET clause.
template <ParseMode M>
Parsed<M, syntax::MergeAction> merge_action(Parser& p) {
  if (!expect_kw(p, KeywordId::On, Spacing::After)) return std::nullopt;
  // A single token picks the event, and it must have whitespace on both sides. A token that is
  // neither word yields nothing, which fails the action.
  const std::optional<syntax::MergeActionOn> on = p.next_picked([](TokenRef t) -> std::optional<syntax::MergeActionOn> {
    if (is_kw(t, KeywordId::Match, Spacing::Around)) return syntax::MergeActionOn::Match;
    if (is_kw(t, KeywordId::Create, Spacing::Around)) return syntax::MergeActionOn::Create;
    return std::nullopt;
  });
  if (!on) return std::nullopt;
  // set_clause carries no label of its own, so the caller adds Set here, as set_form does for the
  // standalone clause.
  Parsed<M, std::vector<syntax::SetItem>> items = labelled(p, GrammarRule::Set, set_clause<M>);
  if (!items) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::MergeAction{*on, std::move(*items)};
  }
}

template <ParseMode M>
Parsed<M, UpdatingNode> merge_form(Parser& p) {
  return labelled(p, GrammarRule::Merge, [](Parser& p) -> Parsed<M, UpdatingNode> {
    if (!expect_kw(p, KeywordId::Merge)) return std::nullopt;
    Parsed<M, syntax::PatternPart> part = pattern_part<M>(p);
    if (!part) return std::nullopt;
    // Actions may be absent, repeated or mixed, and they keep their source order: ON CREATE SET
    // n.a = 1 ON MATCH SET n.b = 2 gives two entries, Create first. Nothing here rejects two
    // actions for the same event.
    auto actions = repeat(p, Counts{}, merge_action<M>);
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return UpdatingNode{UpdatingClause::Merge{std::move(*part), std::move(*actions)}};
    }
  });
}

template <ParseMode M>
Parsed<M, UpdatingNode> delete_form(Parser& p) {
  return labelled(p, GrammarRule::Delete, [](Parser& p) -> Parsed<M, UpdatingNode> {
    // The flag is only remembered here. DELETE is still required, so DETACH without it fails the
    // whole form.
    const bool detach = optional_keyword(p, KeywordId::Detach, Spacing::After);
    if (!expect_kw(p, KeywordId::Delete)) return std::nullopt;
    // At least one expression is required. Each is a full expression, not only a name, so whether
    // it can be deleted is not decided here.
    auto deleted = comma_list(p, Counts::at_least(1), expression<M>);
    if (!deleted) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return UpdatingNode{UpdatingClause::Delete{detach, std::move(*deleted)}};
    }
  });
}

// Wraps the item list of set_clause as a clause node. MERGE actions use the bare list instead,
// which is why the two are separate.
template <ParseMode M>
Parsed<M, UpdatingNode> set_form(Parser& p) {
  return labelled(p, GrammarRule::Set, [](Parser& p) -> Parsed<M, UpdatingNode> {
    Parsed<M, std::vector<syntax::SetItem>> items = set_clause<M>(p);
    if (!items) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return UpdatingNode{UpdatingClause::Set{std::move(*items)}};
    }
  });
}

// name `op` expression: the replace ("=") and merge ("+=") items.
template <ParseMode M, class Item>
auto variable_assignment(PunctKind op) {
  // Captures `op` by value, because the lambda is run after this function has returned and its
  // parameter is gone.
  return [op](Parser& p) -> Parsed<M, SetNode> {
    Parsed<M, syntax::Name> variable = tree_name<M>(p);
    if (!variable || !expect_punct(p, op)) return std::nullopt;
    Parsed<M, Expression> value = expression<M>(p);
    if (!value) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      // Item is the only difference in the tree between "=" and "+=", so it has to match the `op`
      // passed in.
      return SetNode{Item{std::move(*variable), box(std::move(*value))}};
    }
  };
}

// name :A:B, the labels form of SET and REMOVE items.
template <ParseMode M, class Node, class Item>
Parsed<M, Node> labels_item(Parser& p) {
  // For n:A:B the variable is n and the labels are A and B. Node and Item are parameters because
  // SET and REMOVE store this form in different variants.
  Parsed<M, syntax::Name> variable = tree_name<M>(p);
  if (!variable) return std::nullopt;
  Parsed<M, std::vector<syntax::Name>> labels = node_labels<M>(p);
  if (!labels) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return Node{Item{std::move(*variable), std::move(*labels)}};
  }
}

// Each form begins with a name, so a form that fails is undone and the next one reads the name
// again. For n += m the property form fails, the "=" form reads n and stops at "+=", and the "+="
// form reads n once more and succeeds.
template <ParseMode M>
Parsed<M, syntax::SetItem> set_item(Parser& p) {
  const std::size_t start = p.pos();
  Parsed<M, SetNode> node = choice(
      p,
      [](Parser& p) -> Parsed<M, SetNode> {
        Parsed<M, syntax::PropertyExpression> target = property_expression<M>(p);
        // The "=" belongs to this alternative, so a property followed by anything else is not a
        // property item, and the remaining forms are tried from the start.
        if (!target || !expect_punct(p, PunctKind::Equal)) return std::nullopt;
        Parsed<M, Expression> value = expression<M>(p);
        if (!value) return std::nullopt;
        if constexpr (M == ParseMode::Check) {
          return Checked{};
        } else {
          return SetNode{syntax::SetItem::Property{std::move(*target), box(std::move(*value))}};
        }
      },
      variable_assignment<M, syntax::SetItem::Replace>(PunctKind::Equal),
      variable_assignment<M, syntax::SetItem::Merge>(PunctKind::PlusEqual),
      labels_item<M, SetNode, syntax::SetItem::Labels>);
  if (!node) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    // The range is measured after the choice, so it runs from the first token of the target to the
    // end of the value or the last label.
    return syntax::SetItem{std::move(*node), since(p, start)};
  }
}

// For n.x the labels form takes n and finds no label, so the choice returns to n and the property
// form reads it whole. Unlike in SET, a property stands alone here, with no "=" or value.
template <ParseMode M>
Parsed<M, syntax::RemoveItem> remove_item(Parser& p) {
  const std::size_t start = p.pos();
  Parsed<M, RemoveNode> node =
      choice(p, labels_item<M, RemoveNode, syntax::RemoveItem::Labels>, [](Parser& p) -> Parsed<M, RemoveNode> {
        Parsed<M, syntax::PropertyExpression> target = property_expression<M>(p);
        if (!target) return std::nullopt;
        if constexpr (M == ParseMode::Check) {
          return Checked{};
        } else {
          return RemoveNode{syntax::RemoveItem::Property{std::move(*target)}};
        }
      });
  if (!node) return std::nullopt;
  if constexpr (M == ParseMode::Check) {
    return Checked{};
  } else {
    return syntax::RemoveItem{std::move(*node), since(p, start)};
  }
}

template <ParseMode M>
Parsed<M, UpdatingNode> remove_form(Parser& p) {
  return labelled(p, GrammarRule::Remove, [](Parser& p) -> Parsed<M, UpdatingNode> {
    if (!expect_kw(p, KeywordId::Remove)) return std::nullopt;
    // Each item is labelled RemoveItem, whereas the items of set_clause get no label from the
    // list.
    auto items = comma_list(p, Counts::at_least(1).labelled(GrammarRule::RemoveItem), remove_item<M>);
    if (!items) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return UpdatingNode{UpdatingClause::Remove{std::move(*items)}};
    }
  });
}

}  // namespace

template <ParseMode M>
Parsed<M, UpdatingClause> updating_clause(Parser& p) {
  return labelled(p, GrammarRule::UpdatingClause, [](Parser& p) -> Parsed<M, UpdatingClause> {
    const std::size_t start = p.pos();
    // The forms begin with different words, with DETACH or DELETE for the third, so at most one
    // gets past its first token and the order does not change the tree.
    Parsed<M, UpdatingNode> node = choice(p, create_form<M>, merge_form<M>, delete_form<M>, set_form<M>, remove_form<M>);
    if (!node) return std::nullopt;
    if constexpr (M == ParseMode::Check) {
      return Checked{};
    } else {
      return UpdatingClause{std::move(*node), since(p, start)};
    }
  });
}

// Unlabelled, so that each caller chooses the label. Items keep their order, and two assignments
// to the same property both stay in the list.
template <ParseMode M>
Parsed<M, std::vector<syntax::SetItem>> set_clause(Parser& p) {
  if (!expect_kw(p, KeywordId::Set)) return std::nullopt;
  return comma_list(p, Counts::at_least(1), set_item<M>);
}

NUXO_COMPLIANT_RULE_INSTANCES(updating_clause, syntax::UpdatingClause);
// The vector type passes as one macro argument because it contains no comma outside parentheses; a
// type with such a comma would be split and would need an alias.
NUXO_COMPLIANT_RULE_INSTANCES(set_clause, std::vector<syntax::SetItem>);

}  // namespace nuxo::ql::parser
