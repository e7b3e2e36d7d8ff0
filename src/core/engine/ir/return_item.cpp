/*
 * Finds the output column name inside whichever alternative a ReturnItem holds, as a reference
 * through which the caller can read or replace it.
 */
#include "core/engine/ir/return_item.h"

namespace nuxo::core {
namespace {

// There is no catch-all overload, so a new alternative of ReturnItem::Variant does not compile
// until it gets a line here.
struct AliasOf {
  std::string& operator()(ReturnItem::Node& x) const { return x.alias; }
  std::string& operator()(ReturnItem::NodeProperty& x) const { return x.alias; }
  std::string& operator()(ReturnItem::NodeId& x) const { return x.alias; }
  std::string& operator()(ReturnItem::Edge& x) const { return x.alias; }
  std::string& operator()(ReturnItem::EdgeProperty& x) const { return x.alias; }
  std::string& operator()(ReturnItem::EdgeId& x) const { return x.alias; }
  std::string& operator()(ReturnItem::EdgeType& x) const { return x.alias; }
  std::string& operator()(ReturnItem::Path& x) const { return x.alias; }
  std::string& operator()(ReturnItem::PathNodes& x) const { return x.alias; }
  std::string& operator()(ReturnItem::PathRels& x) const { return x.alias; }
  std::string& operator()(ReturnItem::PathLength& x) const { return x.alias; }
  std::string& operator()(ReturnItem::Scalar& x) const { return x.alias; }
  std::string& operator()(ReturnItem::Agg& x) const { return x.item.alias; }
};

}  // namespace

std::string& return_item_alias(ReturnItem& item) { return std::visit(AliasOf{}, item.node); }

// Casting const away lets both overloads share one visitor; nothing is written, and the result is
// const again for the caller.
const std::string& return_item_alias(const ReturnItem& item) {
  return return_item_alias(const_cast<ReturnItem&>(item));
}

}  // namespace nuxo::core
