/*
 * Writes a typed expression tree as SQLite expression text, for trees that hold variables by name
 * and for trees that hold them by slot. A recursive writer visits each node, writes its operands
 * first and hands their SQL to fragment builders; the mode in the context decides what variables,
 * graph accesses and run-time references become. There are two output forms: a value, and a JSON
 * element for use inside json_array or json_object, and lists and maps switch from the first to
 * the second for their items. Two pieces of writer state, whether lists are being stored and how
 * many maps enclose the element, follow the recursion and must be put back on the way out. Errors
 * travel as results, so the first failing operand ends the whole expression.
 */
#include "core/backends/default/sql/expr_sql_writer.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/entity_values.h"
#include "core/backends/default/sql/function_fragments.h"
#include "core/backends/default/sql/graph_access_sql.h"
#include "core/backends/default/sql/list_builders.h"
#include "core/backends/default/sql/list_literal_items.h"
#include "core/backends/default/sql/operand_binding.h"
#include "core/backends/default/sql/path_values.h"
#include "core/backends/default/sql/pattern_predicate_sql.h"
#include "core/backends/default/sql/runtime_tags.h"
#include "core/backends/default/sql/runtime_values.h"
#include "core/backends/default/sql/sql_literals.h"
#include "core/backends/default/sql/sql_messages.h"
#include "core/backends/default/sql/sql_template.h"
#include "core/backends/default/sql/sql_text.h"
#include "core/engine/ir/connective_chain.h"
#include "core/engine/ir/cypher_text.h"
#include "core/engine/ir/debug_print.h"
#include "core/engine/ir/operator_text.h"
#include "ql/analyzer/mixed_list_item.h"
#include "ql/support/overloaded.h"
#include "ql/support/stack_guard.h"
#include "types/json_writer.h"
#include "types/temporal/temporal_kind.h"

namespace nuxo::core {

namespace {

using namespace ql::analyzer;
using Text = Result<std::string, QueryError>;

// Evaluates `e` and returns its error from the enclosing function.
#define NUXO_TRY_SQL(var, e)        \
  auto var##_result = (e);          \
  if (!var##_result) return Err(std::move(var##_result).error()); \
  std::string var = std::move(*var##_result)

// Element forms of constants inside json_array / json_object.
std::string bool_json_element(bool b) { return std::string("json(") + (b ? "'true'" : "'false'") + ")"; }

// Gives the SQL that stands for one constant inside json_array or json_object. Nested lists come
// back wrapped by json() or json_array(), so SQLite embeds them as JSON and not as quoted strings.
std::string const_json_element(const PrimV& value) {
  // A constant list is one JSON text: SQLite's json_array would print its
  // floats with 15 digits and takes at most 1,000 arguments.
  if (auto text = list_json_text(value)) return "json(" + sql_string_literal(*text) + ")";
  // Scalars arrive here, and so does a list for which list_json_text gave no text. Such a list is
  // built item by item, with the limits on digits and argument count that the text form avoids, so
  // the text form has to be tried first.
  return std::visit(
      ql::Overloaded{
          [](const NullV&) { return std::string("NULL"); },
          [](const BoolV& v) { return bool_json_element(v.value); },
          [](const IntV& v) { return int_sql_literal(v.value); },
          [](const FloatV& v) {
            // As JSON text: json_array would print the REAL with 15 digits.
            std::string text;
            // A float for which write_float_text produces no text is written as an SQL literal
            // instead, because json() needs valid JSON text as its argument.
            if (!types::write_float_text(text, v.value)) return float_sql_literal(v.value);
            return "json(" + sql_string_literal(text) + ")";
          },
          [](const StringV& v) { return sql_string_literal(v.value); },
          [](const BoolListV& v) { return json_array_sql(bool_list_json_items_sql(v)); },
          [](const IntListV& v) {
            std::vector<std::string> items;
            for (std::int64_t i : v.values) items.push_back(int_sql_literal(i));
            return json_array_sql(items);
          },
          [](const FloatListV& v) {
            std::vector<std::string> items;
            // Floats go through float_shortest_sql and not through a plain literal, for the same
            // reason as the single float above: json_array would shorten a REAL.
            for (double d : v.values) items.push_back(float_shortest_sql(d));
            return json_array_sql(items);
          },
          [](const StringListV& v) {
            std::vector<std::string> items;
            for (const auto& s : v.values) items.push_back(sql_string_literal(s));
            return json_array_sql(items);
          },
          [](const MixedListV& v) {
            std::vector<std::string> items;
            items.reserve(v.size());
            // Items of a mixed list can be lists themselves, so this calls the function again;
            // each inner list gets its own chance at the single JSON text form.
            for (std::size_t i = 0; i < v.size(); ++i) items.push_back(const_json_element(mixed_list_item(v, i)));
            return json_array_sql(items);
          },
      },
      value);
}

// Writes a property value held as a constant. A value with no SQL literal is reported as an
// internal error with the cause appended, not as a mistake in the query.
Text property_const_sql(const types::PropertyValue& value) {
  auto literal = property_value_sql_literal(value);
  if (!literal) return Err(internal_error(std::string(msg::kCanonicalPropertyValue) + ": " + literal.error()));
  return std::move(*literal);
}

// Used to refuse operators in Local mode. IN is not in this list, so the caller tests it
// separately; STARTS WITH, ENDS WITH and CONTAINS are not in it either, and Local mode does write
// those.
bool is_predicate_op(IRBinOp op) {
  switch (op) {
    case IRBinOp::Eq:
    case IRBinOp::Ne:
    case IRBinOp::Lt:
    case IRBinOp::Lte:
    case IRBinOp::Gt:
    case IRBinOp::Gte:
    case IRBinOp::And:
    case IRBinOp::Or:
    case IRBinOp::Xor: return true;
    default: return false;
  }
}

// An expression or graph access as a message quotes it: its Cypher text in
// the name form; the slot form has no names left and keeps its debug form.
template <class T>
std::string message_text(const T& value) {
  // The test is made at compile time: whichever tree form has an ir_cypher_text overload uses it,
  // and the other branch is not compiled for that type. Neither form needs a dummy overload.
  if constexpr (requires { ir_cypher_text(value); }) {
    return ir_cypher_text(value);
  } else {
    return ql::debug_text(value);
  }
}

// V is the variable form, VarName or VarSlot. Each node kind of the tree has an overload of
// variant(), and std::visit picks it, so a new node kind does not compile until it gets an
// overload here. Code that exists for one form only sits under if constexpr. The context is held
// by reference and must outlive the writer.
template <class V>
class Writer {
 public:
  using E = IRExpr<V>;
  using A = IRTemporalArgs<V>;

  explicit Writer(const ExprSqlContext& ctx) : ctx_(ctx), stored_(ctx.stored_lists) {}

  // The main entry for a value. It narrows stored_ for this node's operands and restores it after
  // the visit; since errors are returned and not thrown, the restore also runs when an operand
  // fails. For a stored value holding size([n, r]), stored_ turns false at size, stays false for
  // the list, and is true again for whatever follows size.
  Text expr(const E& e) {
    return ql::guarded_recursion([&]() -> Text {
      const bool stored = stored_;
      stored_ = stored_ && keeps_stored_lists(e);
      auto out = std::visit([&](const auto& node) { return variant(node, e); }, e.node);
      stored_ = stored;
      // The length is tested at each node on the way up, so an expression that grows too large
      // stops at the first subtree over the limit and not after the whole text has been put
      // together.
      if (out) {
        if (auto checked = check_size(*out); !checked) return Err(std::move(checked).error());
      }
      return out;
    });
  }

  // The entry for a JSON element. A nested list or map is written without passing through expr(),
  // so it gets no size check of its own; the enclosing list or map does when its own expr()
  // returns. Skipping the narrowing of stored_ is harmless there, because lists and maps both keep
  // it.
  Text element(const E& e) {
    return ql::guarded_recursion([&]() -> Text { return element_form(e); });
  }

 private:
  const ExprSqlContext& ctx_;
  std::size_t map_depth_ = 0;  // maps being built around the element being written
  // Whether the lists being built are stored: those of a written value,
  // down to the first operation that reads them (size([n, r]), x IN [n]).
  bool stored_;

  // Whether the lists that `e` is built from are part of its value.
  static bool keeps_stored_lists(const E& e) {
    // Of the binary operators only + can carry its operands' lists into the result, by joining
    // them. A comparison or IN merely reads a list, so the items below it need not be storable.
    if (const auto* b = std::get_if<typename E::Binary>(&e.node)) return b->op == IRBinOp::Add;
    // The kinds named here pass an operand's list on as their own value or as part of it. Any
    // other kind, a comprehension included, switches stored_ off for everything beneath it.
    return std::holds_alternative<typename E::List>(e.node) || std::holds_alternative<typename E::Map>(e.node) ||
           std::holds_alternative<typename E::IfNull>(e.node) || std::holds_alternative<typename E::Case>(e.node) ||
           std::holds_alternative<typename E::ListSlice>(e.node) || std::holds_alternative<typename E::Reverse>(e.node);
  }

  ExprSqlMode mode() const { return ctx_.mode; }

  // The cheap length comparison comes first, so check_generated_sql is called only for text beyond
  // kMaxGeneratedSqlBytes, where it supplies the error.
  static Status<QueryError> check_size(const std::string& sql) {
    if (sql.size() > kMaxGeneratedSqlBytes) return check_generated_sql(sql);
    return {};
  }

  // Reported as an invalid query and not as an internal error: a user can write such an expression
  // where only constants and comprehension elements can be resolved, and the message quotes it
  // back.
  Text refuse_return_only(const E& e) {
    return Err(QueryError::invalid_query(msg::return_only_scalar_unsupported(message_text(e))));
  }

  // --- element forms ---------------------------------------------------------

  Text element_form(const E& e) {
    // Two routes to an element. Local, Global and Outer write the value with expr() and convert
    // the result to JSON in SQL. Read, ReturnOnly and Staged leave the switch and write constants,
    // lists and maps directly as JSON, which saves wrapping each level as a value and unwrapping
    // it again. In the first group entity_element can find something only in Global, since
    // entity_id answers none in Local.
    switch (mode()) {
      case ExprSqlMode::Local:
      case ExprSqlMode::Global: {
        if (auto entity = entity_element(e)) return std::move(*entity);
        NUXO_TRY_SQL(x, expr(e));
        return scalar_element(x);
      }
      case ExprSqlMode::Outer: {
        NUXO_TRY_SQL(x, expr(e));
        return scalar_element(x);
      }
      case ExprSqlMode::Read:
      case ExprSqlMode::ReturnOnly:
      case ExprSqlMode::Staged: break;
    }
    // Constants are settled before anything else, as they need neither scope nor conversion at run
    // time.
    if (const auto* c = std::get_if<typename E::Const>(&e.node)) return const_json_element(c->value);
    if (const auto* p = std::get_if<typename E::PropertyConst>(&e.node)) {
      NUXO_TRY_SQL(literal, property_const_sql(p->value));
      return scalar_element(literal);
    }
    // A nested list or map stays bare JSON here. Only the outermost one gets the value wrapping,
    // in the variant() overloads for List and Map.
    if (const auto* list = std::get_if<typename E::List>(&e.node)) return json_array_of(list->items);
    if (const auto* map = std::get_if<typename E::Map>(&e.node)) return json_object_of(map->entries);
    if (auto entity = entity_element(e)) return std::move(*entity);
    if constexpr (std::is_same_v<V, VarName>) {
      // entity_id resolves names in Read mode only, so in a staged block written by name the
      // question goes to the staged context. If that gives nothing either, the expression is
      // written as an ordinary value below.
      if (mode() == ExprSqlMode::Staged) {
        if (auto entity = ctx_.staged->entity_element(e)) return std::move(*entity);
      }
    }
    if constexpr (std::is_same_v<V, VarSlot>) {
      // Before the projection a whole node or relationship is a reference,
      // which has no JSON form.
      if (mode() == ExprSqlMode::Staged && !ctx_.stored_lists && yields_reference(e)) {
        return Err(QueryError::invalid_query(std::string(msg::kStagedNestedReference)));
      }
    }
    NUXO_TRY_SQL(x, expr(e));
    return scalar_element(x);
  }

  // The JSON of the value x as an element: a temporal value keeps its kind
  // as its marker object, which reads back as that value and which storage
  // refuses; in a list being stored it is refused at once.
  std::string scalar_element(const std::string& x) const {
    // All three conditions matter. In a stored [x] the depth is 0 and x takes the storable form;
    // in {k: [x]} the depth is 1 and x keeps the marker form, although the list is part of a
    // stored value. The writer of a comprehension starts again at depth 0, but its stored_ is
    // false, so it does not come this way.
    if (map_depth_ == 0 && mode() == ExprSqlMode::Staged && stored_) {
      return "json(" + stored_element_json_text_sql(x) + ")";
    }
    return element_json_sql(x);
  }

  // An operand of `+`: a node or relationship joins a list as the item it
  // is in a list literal (its reference has no JSON form); anything else
  // adds as its value.
  Text addend(const E& e) {
    // Three outcomes: no entity, so the operand is written as a value; an entity whose id could
    // not be written, so the error goes up; or the entity's JSON object, which is tagged as a JSON
    // value so that the addition receives it in the form of other values and not as bare JSON.
    auto entity = entity_element(e);
    if (!entity) return expr(e);
    if (!*entity) return std::move(*entity);
    return runtime_tagged_blob_sql(JSON_VALUE_BLOB_TAG, **entity);
  }

  // Whether the value of `e` is a run-time reference to a node or
  // relationship: the reference itself, or a branch of a CASE or coalesce
  // (nested IfNulls) that is one. A path is its whole value there.
  static bool yields_reference(const E& e) {
    return ql::guarded_recursion([&] {
      if (std::holds_alternative<typename E::RuntimeNodeRef>(e.node) ||
          std::holds_alternative<typename E::RuntimeEdgeRef>(e.node)) {
        return true;
      }
      if (const auto* c = std::get_if<typename E::Case>(&e.node)) {
        // Only the ELSE and the THEN parts are looked at, because those alone can become the
        // result. The first member of an arm is a condition or a value to compare with, and a
        // reference there does no harm.
        return yields_reference(*c->else_) ||
               std::any_of(c->arms.begin(), c->arms.end(), [](const auto& arm) { return yields_reference(arm.second); });
      }
      if (const auto* n = std::get_if<typename E::IfNull>(&e.node)) {
        return yields_reference(*n->value) || yields_reference(*n->fallback);
      }
      return false;
    });
  }

  // A node or relationship read as a whole value: its kind and the SQL of
  // its id; none for any other expression. A read's variables and
  // references, and the references of a global filter or a staged block's
  // binding stage (by slot).
  using EntityId = Result<std::pair<VarKind, std::string>, QueryError>;
  // The outer optional and the inner result mean different things: empty says that the expression
  // is no entity in this mode, an error says that it is one whose id cannot be written. Callers
  // have to test them in that order and pass the error on; treating it as empty would write the
  // entity as an ordinary value.
  std::optional<EntityId> entity_id(const E& e) {
    using Id = std::pair<VarKind, std::string>;
    if constexpr (std::is_same_v<V, VarName>) {
      // This test also guards the dereference of the scope on the next line. In the other modes a
      // tree written by name finds no entity here.
      if (mode() != ExprSqlMode::Read) return std::nullopt;
      const ReadExprScope& scope = *ctx_.scope;
      if (const auto* var = std::get_if<typename E::Var>(&e.node)) {
        if (auto n = scope_node_number(scope, var->name)) return EntityId(Id{VarKind::Node, node_ref_sql(scope, *n)});
        if (auto r = scope_rel_number(scope, var->name)) return EntityId(Id{VarKind::Edge, fmt::format("e{}.id", *r)});
        // A variable that is neither a node nor a relationship of the segment, such as a path or a
        // plain value, is no entity, and the caller writes it as a value.
        return std::nullopt;
      }
      if (const auto* ref = std::get_if<typename E::RuntimeNodeRef>(&e.node)) {
        auto n = scope_node_number(scope, ref->var);
        // Without a node number in the scope, the reference's name itself is taken as the SQL
        // column that holds the id. The relationship case below does the same.
        return EntityId(Id{VarKind::Node, n ? node_ref_sql(scope, *n) : sql_quote_ident(ref->var)});
      }
      if (const auto* ref = std::get_if<typename E::RuntimeEdgeRef>(&e.node)) {
        auto r = scope_rel_number(scope, ref->var);
        return EntityId(Id{VarKind::Edge, r ? fmt::format("e{}.id", *r) : sql_quote_ident(ref->var)});
      }
    } else {
      // In the slot form only explicit run-time references count as entities. A plain variable by
      // slot does not, since its kind is not looked up here.
      if (mode() != ExprSqlMode::Global && mode() != ExprSqlMode::Staged) return std::nullopt;
      std::optional<VarKind> kind;
      VarSlot slot{};
      if (const auto* ref = std::get_if<typename E::RuntimeNodeRef>(&e.node)) {
        kind = VarKind::Node;
        slot = ref->var;
      } else if (const auto* ref = std::get_if<typename E::RuntimeEdgeRef>(&e.node)) {
        kind = VarKind::Edge;
        slot = ref->var;
      }
      if (!kind) return std::nullopt;
      auto id = slot_entity_id(*kind, slot);
      if (!id) return EntityId(Err(std::move(id).error()));
      return EntityId(Id{*kind, std::move(*id)});
    }
    return std::nullopt;
  }

  // The id of a node or relationship variable by slot.
  Text slot_entity_id(VarKind kind, VarSlot slot) {
    if constexpr (std::is_same_v<V, VarSlot>) {
      // Builds the graph access that id(variable) would be and has it written by the mode's usual
      // access code, so a reference and an explicit id access read the same SQL.
      const GraphRef<VarSlot> access = kind == VarKind::Node ? GraphRef<VarSlot>(typename GraphRef<VarSlot>::NodeId{slot})
                                                             : GraphRef<VarSlot>(typename GraphRef<VarSlot>::EdgeId{slot});
      if (mode() == ExprSqlMode::Global) return global_graph_access_sql(access, *ctx_.global);
      if (mode() == ExprSqlMode::Staged) return ctx_.staged->graph_slot(access);
    }
    (void)kind;
    (void)slot;
    // Reached by the name form and by the slot modes that have no graph to read. Both are internal
    // errors, because entity_id tests the mode before it calls this.
    return Err(internal_error(std::string(msg::kRuntimeRefsStaged)));
  }

  // Node and relationship items of a read's list literal, of a filter's
  // list and of a list a written value only reads, become marked entity
  // objects; none for any other item.
  std::optional<Text> entity_element(const E& e) {
    // In Staged mode entities become objects in two cases only: for the values of a filter, and
    // below an operation that just reads a list inside a written value. With stored_lists set, a
    // list [r] written as such has stored_ true and gets none here, while the [r] in size([r]) has
    // stored_ false and gets its object.
    if (mode() == ExprSqlMode::Staged && !ctx_.filter_values && !(ctx_.stored_lists && !stored_)) return std::nullopt;
    auto entity = entity_id(e);
    if (!entity) return std::nullopt;
    if (!*entity) return Text(Err(std::move(*entity).error()));
    const auto& [kind, id] = **entity;
    // The binding stage reads no dictionary: its objects hold the identity.
    if (mode() == ExprSqlMode::Staged) {
      return Text("json(" + typed_identity_json_sql(id, kind == VarKind::Node ? "node" : "relationship") + ")");
    }
    return Text(graph_entity_json_sql(kind, id));
  }

  // `=` or `<>` of a node or relationship and a computed value (a list
  // element, a path's node): equal when the value is that entity, whatever
  // form it takes. None when neither side is an entity; two entities are
  // equal when kind and id are.
  std::optional<Text> entity_comparison(const typename E::Binary& b, const std::string& lhs, const std::string& rhs) {
    // Both sides are resolved before anything is decided, and an error on either side ends the
    // comparison. The SQL passed in as lhs and rhs is used only for a side that is not an entity.
    auto left = entity_id(*b.lhs);
    auto right = entity_id(*b.rhs);
    if (!left && !right) return std::nullopt;
    if (left && !*left) return Text(Err(std::move(*left).error()));
    if (right && !*right) return Text(Err(std::move(*right).error()));
    std::string equal;
    if (left && right) {
      // Ids of nodes and of relationships come from separate tables and can coincide: node 5 and
      // relationship 5 must compare as 0 and not as 1. The ids are therefore tested only for null,
      // which keeps the comparison unknown when either is missing.
      if ((*left)->first != (*right)->first) {
        equal = "(CASE WHEN (" + (*left)->second + ") IS NULL OR (" + (*right)->second + ") IS NULL THEN NULL ELSE 0 END)";
      } else {
        equal = eq_sql((*left)->second, (*right)->second);
      }
    } else {
      const auto& entity = left ? **left : **right;
      // The kind goes in as 1 for a node and 2 for a relationship. The computed side is whichever
      // is not the entity, so the order of the operands in the query makes no difference.
      equal = entity_equals_sql(left ? rhs : lhs, entity.first == VarKind::Node ? 1 : 2, entity.second);
    }
    // For <> the result is 1 minus the equality: 1 becomes 0, 0 becomes 1, and NULL stays NULL, so
    // an unknown comparison does not turn into true.
    return Text(bool_int_to_value_sql(b.op == IRBinOp::Eq ? equal : "(1 - " + equal + ")"));
  }

  // A node or relationship IN a list: true if an item is that entity, else
  // null if the list or an item is null, else false. A list literal tests
  // its items one by one.
  std::optional<Text> entity_membership(const typename E::Binary& b, const std::string& list_sql) {
    auto entity = entity_id(*b.lhs);
    if (!entity) return std::nullopt;
    if (!*entity) return Text(Err(std::move(*entity).error()));
    const int kind = (*entity)->first == VarKind::Node ? 1 : 2;
    const std::string& id = (*entity)->second;
    const auto* list = std::get_if<typename E::List>(&b.rhs->node);
    if (list == nullptr) {
      // The list's SQL is needed several times in the template, hence the binding. The order of
      // the branches matters: null or malformed JSON is sorted out before json_type looks at it,
      // and a match is sought before an unknown. For n IN [null, n] the match wins and the answer
      // is true; only without a match does the null item make it null.
      return Text(bind_operands_once({list_sql}, [&](const std::vector<std::string>& v) {
        const std::string j = value_to_json_text_sql(v[0]);
        // This piece ends in WHERE, and the template puts the bracketed equality with its test
        // straight after it. Both EXISTS branches thus scan the list in the same way and differ
        // only in what they test for.
        const std::string each = "FROM nuxo_list_each(" + j + ") AS __in_each WHERE ";
        const std::string equal = entity_equals_sql(list_each_value_sql("__in_each"), kind, id);
        return bool_int_to_value_sql(fill_template(
            "(CASE\n"
            "  WHEN {j} IS NULL OR json_valid({j}) = 0 THEN NULL\n"
            "  WHEN json_type({j}) <> 'array' THEN nuxo_cypher_in_list_check({j})\n"
            "  WHEN EXISTS (SELECT 1 {each}({equal}) = 1) THEN 1\n"
            "  WHEN EXISTS (SELECT 1 {each}({equal}) IS NULL) THEN NULL\n"
            "  ELSE 0\n"
            "END)",
            {{"j", j}, {"each", each}, {"equal", equal}}));
      }));
    }
    std::vector<std::string> equal;
    // With a literal the kind of each item is often known while writing, so each gets the cheapest
    // fitting test: a computed item is compared as a value, an entity of the other kind can give
    // only false or null, and an entity of the same kind needs just its id compared.
    for (const E& item : list->items) {
      NUXO_TRY_SQL(x, expr(item));
      auto other = entity_id(item);
      if (other && !*other) return Text(Err(std::move(*other).error()));
      if (!other) {
        equal.push_back(entity_equals_sql(x, kind, id));
      } else if ((*other)->first != (*entity)->first) {
        equal.push_back("(CASE WHEN (" + (*other)->second + ") IS NULL THEN NULL ELSE 0 END)");
      } else {
        equal.push_back(eq_sql(id, (*other)->second));
      }
    }
    // Membership in an empty list is false, even for a null entity. It also has to be answered
    // here, because joining no terms would leave a CASE without a condition, which is not valid
    // SQL.
    if (equal.empty()) return Text(bool_int_to_value_sql("0"));
    std::vector<std::string> holds;
    std::vector<std::string> unknown;
    // Each equality is used twice, once to look for a match and once for an unknown. Items giving
    // 0, NULL, 0 lead to NULL; items giving 0, NULL, 1 lead to 1, since the match is tested first.
    for (const std::string& e : equal) {
      holds.push_back("(" + e + ") = 1");
      unknown.push_back("(" + e + ") IS NULL");
    }
    return Text(bool_int_to_value_sql("(CASE WHEN " + join_sql(holds, " OR ") + " THEN 1 WHEN " +
                                      join_sql(unknown, " OR ") + " THEN NULL ELSE 0 END)"));
  }

  // Gives bare JSON without a value tag, so it serves both a nested list and, once wrapped, a
  // whole one. Items keep their order, and the first that cannot be written ends the list.
  Text json_array_of(const std::vector<E>& items) {
    std::vector<std::string> parts;
    parts.reserve(items.size());
    for (const auto& item : items) {
      NUXO_TRY_SQL(x, element(item));
      parts.push_back(std::move(x));
    }
    return json_array_sql(parts);
  }

  // A map's members, and the lists inside them, keep temporal values as
  // their marker objects.
  Text json_object_of(const std::vector<std::pair<std::string, E>>& entries) {
    std::vector<std::string> parts;
    parts.reserve(entries.size() * 2);
    // Raised for the whole map, so that lists inside its values also see a depth above 0. Every
    // way out of the loop has to lower it again.
    ++map_depth_;
    for (const auto& [key, value] : entries) {
      parts.push_back(sql_string_literal(key));
      // NUXO_TRY_SQL is not used here because it would return at once and leave map_depth_ raised
      // for whatever this writer writes next.
      Text x = element(value);
      if (!x) {
        --map_depth_;
        return x;
      }
      parts.push_back(std::move(*x));
    }
    --map_depth_;
    return json_object_sql(parts);
  }

  // --- variants ----------------------------------------------------------------

  Text variant(const typename E::Const& c, const E&) {
    // ReturnOnly and Staged carry list constants as tagged JSON. The index test relies on the
    // order of the alternatives in PrimV: those from 5 on are the list kinds. Putting a new scalar
    // kind among them would send it down the list path; the same number is used again in the
    // ListAccess overload.
    const bool json_lists = mode() == ExprSqlMode::ReturnOnly || mode() == ExprSqlMode::Staged;
    if (json_lists && c.value.index() >= 5) {
      // Written as its JSON text: no SQL per item, nothing for SQLite to parse.
      if (auto blob = list_json_blob(c.value, JSON_VALUE_BLOB_TAG)) {
        // A large constant is bound as a parameter when the caller supplied a place for it, which
        // keeps it out of the SQL text and out of the size limit on that text. Without such a
        // place, or below kMinBytes, it is written inline.
        if (ctx_.constants != nullptr && blob->size() >= BoundConstants::kMinBytes) {
          return ctx_.constants->bind(std::move(*blob));
        }
        // The first byte of the blob is the value tag. It is dropped because json_text_value_sql
        // starts from the JSON text alone.
        return json_text_value_sql(std::string_view(*blob).substr(1));
      }
      // A list without a JSON blob is put together by SQL from its items and then wrapped as a
      // value.
      return json_value_sql(const_json_element(c.value));
    }
    auto literal = prim_literal_sql(c.value);
    if (!literal) return Err(std::move(literal).error());
    return std::move(literal->sql);
  }

  Text variant(const typename E::PropertyConst& c, const E&) { return property_const_sql(c.value); }

  Text variant(const typename E::Var& v, const E& e) {
    // By slot, only a staged block can give a variable's value. The other two messages are
    // internal errors, since a plain variable by slot has no column to read in Local or Global
    // mode.
    if constexpr (std::is_same_v<V, VarSlot>) {
      if (mode() == ExprSqlMode::Staged) return ctx_.staged->scalar_slot(v.name);
      if (mode() == ExprSqlMode::Global) return Err(internal_error(msg::global_scalar_var_unsupported(v.name)));
      return Err(internal_error(msg::local_var_unsupported(v.name)));
    } else {
      switch (mode()) {
        case ExprSqlMode::Outer: return sql_quote_ident(v.name);
        case ExprSqlMode::ReturnOnly: {
          // The comprehension's own bindings are asked first, here and in Staged mode, so an
          // iterator hides an outer variable of the same name. In ReturnOnly nothing else can
          // supply a name, so one that is not bound is refused.
          if (auto bound = comprehension_binding_sql(ctx_.bindings, v.name, std::nullopt, ctx_.names)) {
            return std::move(*bound);
          }
          return refuse_return_only(e);
        }
        case ExprSqlMode::Staged: {
          if (auto bound = comprehension_binding_sql(ctx_.bindings, v.name, std::nullopt, ctx_.names)) {
            return std::move(*bound);
          }
          return ctx_.staged->var(v.name);
        }
        case ExprSqlMode::Read: return read_var(v.name);
        case ExprSqlMode::Local:
        case ExprSqlMode::Global: break;
      }
      return Err(internal_error(msg::local_var_unsupported(0)));
    }
  }

  // Variable resolution in a read segment: the first match wins.
  Text read_var(const std::string& name) {
    const ReadExprScope& scope = *ctx_.scope;
    // Names from the outer scope are mapped to whole SQL expressions, so they are put in
    // parentheses; otherwise an operator written around them could bind to only part of the text.
    if (scope.outer != nullptr) {
      if (auto it = scope.outer->find(name); it != scope.outer->end()) return parenthesized(it->second);
    }
    if (auto n = scope_node_number(scope, name)) return node_ref_sql(scope, *n);
    if (auto r = scope_rel_number(scope, name)) return fmt::format("e{}.id", *r);
    // A path in an expression is built by id, row by row (no property-map CTE).
    if (auto p = scope_path_id(scope, name)) {
      return path_value_sql(*p, PathSqlContext{scope.paths, scope.varlen, scope.aliases, true});
    }
    // With exactly one variable-length relationship in the segment, a name that matched nothing so
    // far is taken as that relationship's list, found from its start node. With none, or with
    // several to choose from, the name is written as a column.
    if (scope.varlen.size() == 1) {
      return varlen_rels_json_sql(node_ref_sql(scope, scope.varlen.front().from));
    }
    return sql_quote_ident(name);
  }

  Text variant(const typename E::RowField& f, const E& e) {
    // A comprehension's element hides any row of the same name.
    if (auto bound = comprehension_binding_sql(ctx_.bindings, f.alias, f.field, ctx_.names)) return std::move(*bound);
    switch (mode()) {
      case ExprSqlMode::Read:
      case ExprSqlMode::Local:
      // A row without a field name is read from its value column. In Outer mode the two parts are
      // joined into one identifier: alias row without a field becomes the quoted name row__value.
      case ExprSqlMode::Global: return binds_column_ref(f.alias, f.field.value_or("value"));
      case ExprSqlMode::Outer: return sql_quote_ident(f.alias + "__" + f.field.value_or("value"));
      case ExprSqlMode::ReturnOnly:
      case ExprSqlMode::Staged: break;
    }
    if (mode() == ExprSqlMode::Staged) return ctx_.staged->row_field(f.alias, f.field);
    return refuse_return_only(e);
  }

  // Each of Read and Global knows one variable form only, so the call sits under if constexpr; a
  // tree of the other form leaves the switch and ends in the internal error at the bottom. Outer
  // does not fail: there a graph access is written as the constant NULL.
  Text variant(const typename E::Graph& g, const E& e) {
    switch (mode()) {
      case ExprSqlMode::Read:
        if constexpr (std::is_same_v<V, VarName>) return graph_access_sql(g.ref, *ctx_.scope);
        break;
      case ExprSqlMode::Global:
        if constexpr (std::is_same_v<V, VarSlot>) return global_graph_access_sql(g.ref, *ctx_.global);
        break;
      case ExprSqlMode::Local: return Err(internal_error(msg::local_graph_unsupported(message_text(g.ref))));
      case ExprSqlMode::Outer: return std::string("NULL");
      case ExprSqlMode::ReturnOnly: return refuse_return_only(e);
      case ExprSqlMode::Staged:
        if constexpr (std::is_same_v<V, VarName>) {
          return ctx_.staged->graph(g.ref);
        } else {
          return ctx_.staged->graph_slot(g.ref);
        }
    }
    return Err(internal_error(msg::local_graph_unsupported(message_text(g.ref))));
  }

  // Run-time references exist only in a read segment and, as whole values,
  // in the projection stage.
  Text runtime_ref_refused(const E& e, StagedEntity entity, const V& var) {
    // In spite of the name, refusal is only the last resort. Staged mode has its context write the
    // entity, and Global mode by slot builds a reference from the id, or for a path its whole
    // value. ReturnOnly answers with the user's error, and what is left is an internal one.
    if (mode() == ExprSqlMode::ReturnOnly) return refuse_return_only(e);
    if (mode() == ExprSqlMode::Staged) {
      if constexpr (std::is_same_v<V, VarName>) {
        return ctx_.staged->entity(entity, var);
      } else {
        return ctx_.staged->entity_slot(entity, var);
      }
    }
    if constexpr (std::is_same_v<V, VarSlot>) {
      // A global filter's node or relationship: a reference to its id.
      if (mode() == ExprSqlMode::Global && entity != StagedEntity::Path) {
        const bool node = entity == StagedEntity::Node;
        NUXO_TRY_SQL(id, slot_entity_id(node ? VarKind::Node : VarKind::Edge, var));
        return node ? runtime_node_ref_sql(id) : runtime_edge_ref_sql(id);
      }
      // A global filter's path: its whole value, built by id.
      if (mode() == ExprSqlMode::Global) {
        const GlobalFilterContext& global = *ctx_.global;
        return path_value_sql(var, PathSqlContext{global.paths, global.varlen, global.aliases, true});
      }
    }
    return Err(internal_error(std::string(msg::kRuntimeRefsStaged)));
  }

  // Read mode by name is handled here because it has the scope that maps the name to an id; any
  // other case goes to runtime_ref_refused. A name without a node number is taken as a column
  // holding the id. Relationships and paths below follow the same pattern.
  Text variant(const typename E::RuntimeNodeRef& r, const E& e) {
    if constexpr (std::is_same_v<V, VarName>) {
      if (mode() == ExprSqlMode::Read) {
        auto n = scope_node_number(*ctx_.scope, r.var);
        return runtime_node_ref_sql(n ? node_ref_sql(*ctx_.scope, *n) : sql_quote_ident(r.var));
      }
    }
    return runtime_ref_refused(e, StagedEntity::Node, r.var);
  }
  Text variant(const typename E::RuntimeEdgeRef& r, const E& e) {
    if constexpr (std::is_same_v<V, VarName>) {
      if (mode() == ExprSqlMode::Read) {
        auto n = scope_rel_number(*ctx_.scope, r.var);
        return runtime_edge_ref_sql(n ? fmt::format("e{}.id", *n) : sql_quote_ident(r.var));
      }
    }
    return runtime_ref_refused(e, StagedEntity::Relationship, r.var);
  }
  Text variant(const typename E::RuntimePathRef& r, const E& e) {
    if constexpr (std::is_same_v<V, VarName>) {
      if (mode() == ExprSqlMode::Read) {
        auto p = scope_path_id(*ctx_.scope, r.var);
        // Where the scope knows the path, its number is written into the SQL as a decimal
        // constant, so the same reference is produced on every row; otherwise the name is read as
        // a column.
        return runtime_path_ref_sql(p ? std::to_string(*p) : sql_quote_ident(r.var));
      }
    }
    return runtime_ref_refused(e, StagedEntity::Path, r.var);
  }
  Text variant(const typename E::RuntimeNan&, const E& e) {
    if (mode() == ExprSqlMode::Read || mode() == ExprSqlMode::Staged) return runtime_nan_sql();
    if (mode() == ExprSqlMode::ReturnOnly) return refuse_return_only(e);
    return Err(internal_error(std::string(msg::kRuntimeRefsStaged)));
  }

  // The left-nested spine of a sum, left to right: for `+` a parenthesised
  // sum on the right is one term ([1] + (2 + 3) appends 5, not 2 and 3).
  static std::vector<const E*> plus_chain_terms(const E& root) {
    // Walks down the left side in a loop, collecting right operands from the outside in. For (a +
    // b) + c it collects c, then b, and stops at a; the right operands are then appended in
    // reverse, giving a, b, c. The terms point into the tree, which must stay alive while they are
    // used.
    std::vector<const E*> terms;
    std::vector<const E*> rights;
    const E* node = &root;
    while (const auto* b = std::get_if<typename E::Binary>(&node->node)) {
      if (b->op != IRBinOp::Add) break;
      rights.push_back(&*b->rhs);
      node = &*b->lhs;
    }
    terms.push_back(node);
    terms.insert(terms.end(), rights.rbegin(), rights.rend());
    return terms;
  }

  Text variant(const typename E::Binary& b, const E& e) {
    // Comparisons and connectives are predicates where a filter is written;
    // as an operand (of a comparison, a function, a comprehension) they are
    // boolean values, null where Cypher's three-valued logic gives null.
    if (mode() == ExprSqlMode::Local && (is_predicate_op(b.op) || b.op == IRBinOp::In)) {
      return Err(internal_error(msg::local_binop_unsupported(cypher_operator_text(b.op))));
    }
    if ((b.op == IRBinOp::And || b.op == IRBinOp::Or) && mode() != ExprSqlMode::Local) {
      // A chain of more than two operands is flattened and paired up by connective_chain. With two
      // there is nothing to gain, so they go on to the switch below.
      const std::vector<const E*> terms = connective_operands(e, b.op);
      if (terms.size() > 2) return connective_chain(terms, b.op == IRBinOp::And ? "nuxo_cypher_bool_and" : "nuxo_cypher_bool_or");
    }
    // A sum of three or more terms is handed over as one list, so a + b + c does not nest one
    // addition's SQL inside the next. Outer mode does not flatten and nests the two-operand form
    // instead.
    if (b.op == IRBinOp::Add && mode() != ExprSqlMode::Outer) {
      const std::vector<const E*> terms = plus_chain_terms(e);
      if (terms.size() > 2) {
        std::vector<std::string> parts;
        parts.reserve(terms.size());
        for (const E* term : terms) {
          NUXO_TRY_SQL(x, addend(*term));
          parts.push_back(std::move(x));
        }
        return plus_chain_sql(parts);
      }
    }
    // Only + takes a node or relationship in its list item form. Other operators get the plain
    // value, and the entity cases of =, <> and IN are caught further down.
    NUXO_TRY_SQL(a, b.op == IRBinOp::Add ? addend(*b.lhs) : expr(*b.lhs));
    NUXO_TRY_SQL(c, b.op == IRBinOp::Add ? addend(*b.rhs) : expr(*b.rhs));
    if constexpr (std::is_same_v<V, VarName>) {
      // The staged context may rewrite each side of an equality. The flag is false here and true
      // for a simple CASE, which compares full values.
      if (mode() == ExprSqlMode::Staged && (b.op == IRBinOp::Eq || b.op == IRBinOp::Ne)) {
        a = ctx_.staged->comparison_operand(*b.lhs, std::move(a), false);
        c = ctx_.staged->comparison_operand(*b.rhs, std::move(c), false);
      }
    }
    // Tried before the general equality: once one side is known to be a node or relationship, kind
    // and id decide, whatever form the other side takes. The operand texts are already written by
    // then, as the side that is not an entity needs its SQL.
    if (b.op == IRBinOp::Eq || b.op == IRBinOp::Ne) {
      if (auto compared = entity_comparison(b, a, c)) return std::move(*compared);
    }
    if (b.op == IRBinOp::In) {
      if (auto member = entity_membership(b, c)) return std::move(*member);
    }
    switch (b.op) {
      case IRBinOp::Add: return plus_sql(a, c);
      case IRBinOp::Sub: return sub_sql(a, c);
      case IRBinOp::Mul: return mul_sql(a, c);
      case IRBinOp::Div: return div_sql(a, c);
      case IRBinOp::Mod: return mod_sql(a, c);
      case IRBinOp::Pow: return pow_sql(a, c);
      case IRBinOp::Concat: return "(" + a + " || " + c + ")";
      case IRBinOp::Eq: return bool_int_to_value_sql(eq_sql(a, c));
      case IRBinOp::Ne: return bool_int_to_value_sql(ne_sql(a, c));
      // The four orderings go through ordered(), because the builder behind them can refuse,
      // unlike those for = and <>.
      case IRBinOp::Lt: return ordered(a, "<", c);
      case IRBinOp::Lte: return ordered(a, "<=", c);
      case IRBinOp::Gt: return ordered(a, ">", c);
      case IRBinOp::Gte: return ordered(a, ">=", c);
      case IRBinOp::In: return bool_int_to_value_sql(in_list_sql(a, c));
      case IRBinOp::StartsWith: return bool_int_to_value_sql(string_predicate_sql(a, c, StringPredicate::StartsWith));
      case IRBinOp::EndsWith: return bool_int_to_value_sql(string_predicate_sql(a, c, StringPredicate::EndsWith));
      case IRBinOp::Contains: return bool_int_to_value_sql(string_predicate_sql(a, c, StringPredicate::Contains));
      case IRBinOp::And: return "nuxo_cypher_bool_and(" + a + ", " + c + ")";
      case IRBinOp::Or: return "nuxo_cypher_bool_or(" + a + ", " + c + ")";
      case IRBinOp::Xor: return "nuxo_cypher_bool_xor(" + a + ", " + c + ")";
    }
    return Err(internal_error(msg::local_binop_unsupported(cypher_operator_text(b.op))));
  }

  // AND or OR over many operands, paired level by level: the calls nest as
  // deep as the logarithm of the operands (both connectives are
  // associative in three-valued logic).
  Text connective_chain(const std::vector<const E*>& terms, std::string_view fn) {
    // Neighbours are paired, and an odd last one moves up unchanged, so operand order is kept.
    // Five operands shrink to 3, then 2, then 1, giving or(or(or(t0, t1), or(t2, t3)), t4): three
    // calls deep, where a plain left chain would be four. At least one operand is required, since
    // the front of the last level is returned; the caller passes more than two.
    std::vector<std::string> level;
    level.reserve(terms.size());
    for (const E* term : terms) {
      NUXO_TRY_SQL(x, expr(*term));
      level.push_back(std::move(x));
    }
    while (level.size() > 1) {
      std::vector<std::string> next;
      next.reserve(level.size() / 2 + 1);
      for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
        next.push_back(std::string(fn) + "(" + level[i] + ", " + level[i + 1] + ")");
      }
      if (level.size() % 2 == 1) next.push_back(std::move(level.back()));
      level = std::move(next);
    }
    return std::move(level.front());
  }

  // Builds the comparison and turns its integer result into a boolean value. The wrapping comes
  // only after the error test, since a refused comparison has no text.
  static Text ordered(const std::string& a, std::string_view op, const std::string& b) {
    auto cmp = ordered_cmp_sql(a, op, b);
    if (!cmp) return Err(std::move(cmp).error());
    return bool_int_to_value_sql(*cmp);
  }

  // The items are written as bare JSON, and the tag goes on once around the whole. Tagging inner
  // lists as well would place blobs inside json_array, which SQLite does not accept.
  Text variant(const typename E::List& l, const E&) {
    NUXO_TRY_SQL(x, json_array_of(l.items));
    return json_value_sql(x);
  }

  Text variant(const typename E::Map& m, const E&) {
    NUXO_TRY_SQL(x, json_object_of(m.entries));
    return json_value_sql(x);
  }

  // Appends the written fields to out in their order. The empty string returned on success carries
  // nothing; it only lets the function share the Text type, so callers test for an error and then
  // read out. After an error out may hold the first few fields and is to be dropped.
  Text fields(const typename A::Fields& in, SqlFields& out) {
    for (const auto& [key, value] : in) {
      NUXO_TRY_SQL(x, expr(value));
      out.emplace_back(key, std::move(x));
    }
    return std::string();
  }

  Text variant(const typename E::TemporalConstructor& t, const E&) {
    const std::string_view kind = types::temporal_kind_name(t.ctor.kind);
    // Inside these lambdas NUXO_TRY_SQL returns from the lambda, not from the method. That still
    // works, because the lambda's result is the result of the visit and of the method. Each lambda
    // spells out Text as its return type so that an error and plain SQL can both be returned.
    return std::visit(
        ql::Overloaded{
            [&](const typename A::Single& a) -> Text {
              NUXO_TRY_SQL(x, expr(*a.value));
              return temporal_from_string_sql(kind, x);
            },
            [&](const typename A::Current& a) -> Text {
              // No time zone is passed on as an absent argument, which differs from a time zone
              // expression that turns out null when the query runs.
              if (!a.timezone) return temporal_current_sql(sql_string_literal(kind), a.clock, std::nullopt);
              NUXO_TRY_SQL(tz, expr(**a.timezone));
              return temporal_current_sql(sql_string_literal(kind), a.clock, std::string_view(tz));
            },
            [&](const typename A::Map& a) -> Text {
              SqlFields f;
              if (auto ok = fields(a.fields, f); !ok) return ok;
              return temporal_from_map_sql(kind, f);
            },
            [&](const typename A::Truncate& a) -> Text {
              NUXO_TRY_SQL(unit, expr(*a.unit));
              NUXO_TRY_SQL(input, expr(*a.input));
              SqlFields f;
              if (auto ok = fields(a.fields, f); !ok) return ok;
              return temporal_truncate_sql(kind, unit, input, f);
            },
            [&](const typename A::DurationBetween& a) -> Text {
              NUXO_TRY_SQL(lhs, expr(*a.lhs));
              NUXO_TRY_SQL(rhs, expr(*a.rhs));
              return duration_between_sql(a.unit, lhs, rhs);
            },
            [&](const typename A::Epoch& a) -> Text {
              NUXO_TRY_SQL(s, expr(*a.seconds));
              NUXO_TRY_SQL(ns, expr(*a.nanoseconds));
              return datetime_fromepoch_sql(s, ns);
            },
            [&](const typename A::EpochMillis& a) -> Text {
              NUXO_TRY_SQL(ms, expr(*a.millis));
              return datetime_fromepochmillis_sql(ms);
            },
        },
        t.ctor.args.node);
  }

  Text variant(const typename E::ListComprehension& c, const E&) {
    switch (mode()) {
      case ExprSqlMode::Read: return Err(internal_error(std::string(msg::kListComprehensionInner)));
      case ExprSqlMode::Local: return Err(internal_error(std::string(msg::kListComprehensionLocal)));
      case ExprSqlMode::Outer: return Err(internal_error(std::string(msg::kListComprehensionOuter)));
      case ExprSqlMode::Global:
      case ExprSqlMode::ReturnOnly:
      case ExprSqlMode::Staged: break;
    }
    // The source is written by this writer, before the iterator is bound, so in [x IN x | ...] the
    // second x still means the outer variable.
    NUXO_TRY_SQL(source, expr(*c.source));
    // Numbered by the comprehensions around this one: the outermost is __lc0, and one inside its
    // transform or condition is __lc1. The inner subselect can then refer to both rows without a
    // clash.
    const std::string alias = fmt::format("__lc{}", ctx_.bindings.size());
    // The binding is added to a copy of the context, so it ends with this comprehension and leaves
    // the caller's context alone. The nested writer refers to the copy, which therefore has to be
    // declared before it and stay alive beside it.
    ExprSqlContext inner = ctx_;
    inner.bindings.push_back(ComprehensionBinding{c.iterator_alias, alias});
    Writer nested(inner);
    // The constructor starts stored_ from the context, which would mark the inner lists as stored
    // again. The narrowed state of this writer is carried over instead.
    nested.stored_ = stored_;
    std::string elem;
    if (c.transform) {
      auto t = nested.expr(**c.transform);
      if (!t) return t;
      elem = std::move(*t);
    } else {
      // Without a transform the element itself is collected, as in [x IN list WHERE ...].
      elem = list_each_value_sql(alias);
    }
    std::string where;
    // An element stays only when its condition's truth is 1, so both false and null drop it. With
    // no condition the clause stays empty, and the template simply has a blank line there.
    if (c.condition) {
      auto cond = nested.expr(**c.condition);
      if (!cond) return cond;
      where = "WHERE (" + bool_value_truth_sql(*cond) + ") = 1";
    }
    return bind_operands_once({source}, [&](const std::vector<std::string>& v) {
      const std::string j = value_to_json_text_sql(v[0]);
      // The inner select numbers the rows by their position, cast to an integer so that item 10
      // follows item 9, and the list keeps the order of its source. The element arrives as JSON
      // text, so json() is applied again outside; without it json_group_array would add each
      // element as a quoted string.
      const std::string list = json_value_sql(fill_template(
          "(SELECT COALESCE(json_group_array(json(elem_json)), json_array())\n"
          "               FROM (\n"
          "                 SELECT\n"
          "                   {e} AS elem_json,\n"
          "                   CAST({a}.key AS INTEGER) AS ord\n"
          "                 FROM nuxo_list_each({j}) AS {a}\n"
          "                 {w}\n"
          "                 ORDER BY ord\n"
          "               ))",
          {{"e", element_json_text_sql(elem)}, {"a", alias}, {"j", j}, {"w", where}}));
      // A source that is no list is a type error.
      return fill_template(
          "(CASE\n"
          "                WHEN {j} IS NULL THEN NULL\n"
          "                WHEN json_valid({j}) = 0 THEN NULL\n"
          "                WHEN json_type({j}) <> 'array' THEN {refused}\n"
          "                ELSE {list}\n"
          "               END)",
          {{"j", j}, {"list", list}, {"refused", list_argument_sql(v[0], "[... IN list]")}});
    });
  }

  Text variant(const typename E::ListAccess& a, const E&) {
    NUXO_TRY_SQL(list, expr(*a.list));
    NUXO_TRY_SQL(index, expr(*a.index));
    // A list literal is a list on every row: only the element read remains
    // of the dynamic access.
    const bool list_literal = std::holds_alternative<typename E::List>(a.list->node) ||
                              (std::holds_alternative<typename E::Const>(a.list->node) &&
                               std::get<typename E::Const>(a.list->node).value.index() >= 5);
    // The list is written the same way in both cases; only the check for what kind of value it is
    // falls away when the tree already shows a list.
    if (list_literal) return list_value_element_sql(list, index);
    return dynamic_access_sql(list, index, ctx_.names);
  }

  Text variant(const typename E::ListSlice& s, const E&) {
    NUXO_TRY_SQL(list, expr(*s.list));
    // A missing bound stays empty and is passed on as absent, which is not the same as a bound
    // that evaluates to null. The strings are kept in these two variables because the call at the
    // end receives views into them.
    std::optional<std::string> start;
    std::optional<std::string> end;
    if (s.start) {
      NUXO_TRY_SQL(x, expr(**s.start));
      start = std::move(x);
    }
    if (s.end) {
      NUXO_TRY_SQL(x, expr(**s.end));
      end = std::move(x);
    }
    return list_slice_sql(list, start ? std::optional<std::string_view>(*start) : std::nullopt,
                          end ? std::optional<std::string_view>(*end) : std::nullopt);
  }

  Text property_access(const E& target, const std::string& target_sql, const std::string& key_sql) {
    // When the tree shows that the target is the id of a node or relationship, the property is
    // read from that kind's storage directly. Otherwise target_sql is a value of unknown kind, and
    // the choice is left to run time. The key comes in as SQL, so a literal and a computed key
    // share this code.
    if (const auto* graph = std::get_if<typename E::Graph>(&target.node)) {
      const std::string key_id = key_id_sql(key_sql, ctx_.names);
      if (std::holds_alternative<typename GraphRef<V>::NodeId>(graph->ref.node)) {
        return node_prop_value_sql(target_sql, key_id);
      }
      if (std::holds_alternative<typename GraphRef<V>::EdgeId>(graph->ref.node)) {
        return edge_prop_value_sql(target_sql, key_id);
      }
    }
    return dynamic_property_sql(target_sql, key_sql, ctx_.names);
  }

  Text variant(const typename E::DynamicPropertyAccess& d, const E&) {
    NUXO_TRY_SQL(value, expr(*d.value));
    // The key is part of the query text and so surely a string, which is why it needs none of the
    // type checks that a computed key gets below.
    return property_access(*d.value, value, sql_string_literal(d.key));
  }

  Text variant(const typename E::DynamicPropertyAccessExpr& d, const E&) {
    NUXO_TRY_SQL(value, expr(*d.value));
    NUXO_TRY_SQL(key, expr(*d.key));
    const auto* graph = std::get_if<typename E::Graph>(&d.value->node);
    if (graph == nullptr || (!std::holds_alternative<typename GraphRef<V>::NodeId>(graph->ref.node) &&
                             !std::holds_alternative<typename GraphRef<V>::EdgeId>(graph->ref.node))) {
      return property_access(*d.value, value, key);
    }
    // n[key] of a node or relationship: a key that is no string is a type
    // error, reported as for a map.
    return bind_operands_once({key}, [&](const std::vector<std::string>& k) {
      const std::string K = parenthesized(k[0]);
      const std::string key_id = key_id_sql(K, ctx_.names);
      const bool node = std::holds_alternative<typename GraphRef<V>::NodeId>(graph->ref.node);
      return fill_template(
          "(CASE WHEN typeof({k}) IN ('text', 'null') THEN {read} ELSE nuxo_cypher_subscript_refused({map}, {k}) END)",
          {{"k", K},
           {"read", node ? node_prop_value_sql(value, key_id) : edge_prop_value_sql(value, key_id)},
           {"map", json_value_sql("'{}'")}});
    });
  }

  Text variant(const typename E::IfNull& n, const E&) {
    NUXO_TRY_SQL(a, expr(*n.value));
    NUXO_TRY_SQL(b, expr(*n.fallback));
    // Affects only the letter case of the generated text. SQLite treats both spellings as the same
    // function, so the result does not depend on the mode.
    const bool upper = mode() != ExprSqlMode::Read && mode() != ExprSqlMode::Outer;
    return std::string(upper ? "COALESCE(" : "coalesce(") + a + ", " + b + ")";
  }

  Text variant(const typename E::Case& c, const E&) {
    std::vector<std::pair<std::string, std::string>> arms;
    arms.reserve(c.arms.size());
    // A simple CASE compares full values (references materialised).
    const auto compared = [&](const E& operand, std::string sql) {
      if constexpr (std::is_same_v<V, VarName>) {
        if (mode() == ExprSqlMode::Staged) return ctx_.staged->comparison_operand(operand, std::move(sql), true);
      }
      return sql;
    };
    // Arms keep their order, because the first match decides. Only in a simple CASE, one with a
    // test value, is the WHEN part prepared for comparison; in the searched form it is a condition
    // and stays as written. The test value must go through the same preparation, or the two sides
    // would differ in form.
    for (const auto& [when, then] : c.arms) {
      NUXO_TRY_SQL(w, expr(when));
      NUXO_TRY_SQL(r, expr(then));
      if (c.test) w = compared(when, std::move(w));
      arms.emplace_back(std::move(w), std::move(r));
    }
    NUXO_TRY_SQL(otherwise, expr(*c.else_));
    if (!c.test) return case_value_sql(std::nullopt, arms, otherwise);
    NUXO_TRY_SQL(test, expr(**c.test));
    return case_value_sql(compared(**c.test, std::move(test)), arms, otherwise);
  }

  // SQL's IS NULL gives 0 or 1 and not NULL, so a CASE with two outcomes is enough. Local and
  // Global write the boolean blobs out in place, X'01' for true and X'00' for false, while the
  // other modes use the shared conversion.
  Text variant(const typename E::IsNull& n, const E&) {
    NUXO_TRY_SQL(x, expr(*n.operand));
    if (mode() == ExprSqlMode::Local || mode() == ExprSqlMode::Global) {
      return "(CASE WHEN (" + x + ") IS NULL THEN X'01' ELSE X'00' END)";
    }
    return bool_int_to_value_sql("(" + x + ") IS NULL");
  }

  Text variant(const typename E::IsNotNull& n, const E&) {
    NUXO_TRY_SQL(x, expr(*n.operand));
    if (mode() == ExprSqlMode::Local || mode() == ExprSqlMode::Global) {
      return "(CASE WHEN (" + x + ") IS NOT NULL THEN X'01' ELSE X'00' END)";
    }
    return bool_int_to_value_sql("(" + x + ") IS NOT NULL");
  }

  Text variant(const typename E::Range& r, const E&) {
    NUXO_TRY_SQL(start, expr(*r.start));
    NUXO_TRY_SQL(end, expr(*r.end));
    NUXO_TRY_SQL(step, expr(*r.step));
    return range_sql(start, end, step);
  }

  Text variant(const typename E::PatternCount& p, const E& e) {
    switch (mode()) {
      case ExprSqlMode::Read:
      case ExprSqlMode::Global: return pattern_count(p.pattern);
      case ExprSqlMode::Local: return Err(internal_error(std::string(msg::kPatternCountLocal)));
      case ExprSqlMode::Outer: return Err(internal_error(std::string(msg::kPatternCountOuter)));
      case ExprSqlMode::Staged: return staged_pattern_count(p.pattern);
      case ExprSqlMode::ReturnOnly: break;
    }
    return refuse_return_only(e);
  }

  // A pattern element named by a comprehension's element is that node or
  // relationship.
  BoundValueResolver element_values() const {
    // An empty resolver says that there are no comprehension elements to look up. Otherwise the
    // returned function holds a pointer to this writer and must not outlive it; both users pass it
    // straight into the call that writes the pattern.
    if (ctx_.bindings.empty()) return {};
    return [this](std::string_view name, VarKind kind) -> std::optional<std::string> {
      auto bound = comprehension_binding_sql(ctx_.bindings, name, std::nullopt, ctx_.names);
      if (!bound) return std::nullopt;
      return entity_id_for_sql(kind, *bound, std::string(name) + " in a pattern");
    };
  }

  // COUNT(*) over the pattern's matches, its elements correlated with the
  // segment's variables.
  Text pattern_count(const IRExistsPattern<V>& pattern) {
    // The pattern writer asks this function for the id SQL of each element that may belong to the
    // surrounding segment; no answer means that the scope has none for it. By slot the global
    // context answers, by name the scope's node and relationship numbers do.
    CorrelationResolver<V> correlate;
    if constexpr (std::is_same_v<V, VarSlot>) {
      correlate = [&](const IRPatternCorrelation<V>& c) { return global_correlation_sql(c, *ctx_.global); };
    } else {
      correlate = [&](const IRPatternCorrelation<V>& c) -> std::optional<std::string> {
        const ReadExprScope& scope = *ctx_.scope;
        if (c.kind == VarKind::Edge) {
          if (auto r = scope_rel_number(scope, c.var)) return fmt::format("e{}.id", *r);
          return std::nullopt;
        }
        if (auto n = scope_node_number(scope, c.var)) return node_ref_sql(scope, *n);
        return std::nullopt;
      };
    }
    auto sql = pattern_predicate_sql(pattern, PatternSqlForm::Count, correlate, SubselectDictIds{}, element_values());
    // A form the pattern's SQL lacks (a WHERE it has no SQL for) is the
    // user's answer, said as it is.
    if (sql || sql.error().kind == QueryError::Kind::NotBuiltYet || sql.error().kind == QueryError::Kind::InvalidQuery) {
      return sql;
    }
    // Any other kind of error is replaced by an internal error, and its own message is not passed
    // on.
    return Err(internal_error(std::string(msg::kPatternCountUnvalidated)));
  }

  // The same over a staged block's row: correlated elements read the row's
  // id columns, and the pattern's own refusals reach the user.
  Text staged_pattern_count(const IRExistsPattern<V>& pattern) {
    // The resolver can return only an id or nothing, so the reason for a failure is set aside
    // here, and the first one is kept. It is tested before the pattern's own result, which would
    // otherwise hide the cause or be written without the correlation.
    std::optional<QueryError> failed;
    const CorrelationResolver<V> correlate = [&](const IRPatternCorrelation<V>& c) -> std::optional<std::string> {
      auto id = ctx_.staged->correlated_id(c.kind, c.alias);
      if (id) return std::move(*id);
      if (!failed) failed = std::move(id).error();
      return std::nullopt;
    };
    auto sql = pattern_predicate_sql(pattern, PatternSqlForm::Count, correlate, SubselectDictIds{}, element_values());
    if (failed) return Err(std::move(*failed));
    return sql;
  }

  // Shared by the functions of one operand: writes the operand, stops on its error, and hands the
  // text to f, which may be a plain function or a lambda that also needs the context's name
  // tables.
  template <class F>
  Text unary(const Box<E>& operand, F f) {
    NUXO_TRY_SQL(x, expr(*operand));
    return f(x);
  }

  Text variant(const typename E::Size& s, const E&) { return unary(s.operand, size_of_value_sql); }
  Text variant(const typename E::Ceil& s, const E&) { return unary(s.operand, ceil_of_value_sql); }
  Text variant(const typename E::Round& r, const E&) {
    NUXO_TRY_SQL(x, expr(*r.value));
    if (!r.precision) return "nuxo_cypher_round(" + x + ")";
    NUXO_TRY_SQL(p, expr(**r.precision));
    return "nuxo_cypher_round(" + x + ", " + p + ")";
  }
  Text variant(const typename E::ToInteger& s, const E&) { return unary(s.operand, to_integer_sql); }
  Text variant(const typename E::ToFloat& s, const E&) { return unary(s.operand, to_float_sql); }
  Text variant(const typename E::ToBoolean& s, const E&) { return unary(s.operand, to_boolean_sql); }
  Text variant(const typename E::ToString& s, const E&) { return unary(s.operand, to_string_sql); }
  Text variant(const typename E::Lower& s, const E&) { return unary(s.operand, lower_sql); }
  Text variant(const typename E::Trim& s, const E&) { return unary(s.operand, trim_sql); }
  Text variant(const typename E::Labels& s, const E&) {
    return unary(s.operand, [&](const std::string& x) {
      // A label test names itself; labels() has its own wording.
      const std::string id = s.place.empty() ? "nuxo_cypher_labels_node_id(" + x + ")"
                                             : entity_id_for_sql(VarKind::Node, x, s.place);
      return labels_value_sql(id, ctx_.names);
    });
  }
  Text variant(const typename E::Keys& s, const E&) {
    return unary(s.operand, [&](const std::string& x) { return keys_value_sql(x, ctx_.names); });
  }
  Text variant(const typename E::Properties& s, const E&) {
    return unary(s.operand, [&](const std::string& x) { return properties_value_sql(x, ctx_.names); });
  }
  Text variant(const typename E::Type& s, const E&) {
    return unary(s.operand, [&](const std::string& x) { return rel_type_sql(x, ctx_.names); });
  }
  Text variant(const typename E::PathNodes& s, const E&) {
    return unary(s.operand, [](const std::string& x) { return path_value_nodes_sql(path_argument_sql(x, "nodes()")); });
  }
  Text variant(const typename E::PathRels& s, const E&) {
    return unary(s.operand, [](const std::string& x) {
      return path_value_relationships_sql(path_argument_sql(x, "relationships()"));
    });
  }
  Text variant(const typename E::PathLength& s, const E&) { return unary(s.operand, path_value_length_sql); }
  // The mask also clears the sign bits that the shift copies in when random() is negative, so the
  // numerator lies between 0 and 2^53 - 1. The .0 in the divisor makes this a REAL division;
  // between integers the result would be 0 each time.
  Text variant(const typename E::Rand&, const E&) {
    // 53 random bits over 2^53: uniform in [0, 1), never 1.
    return std::string("(((random() >> 11) & 9007199254740991) / 9007199254740992.0)");
  }
  Text variant(const typename E::Abs& s, const E&) {
    return unary(s.operand, [](const std::string& x) { return "ABS(" + x + ")"; });
  }
  Text variant(const typename E::Sqrt& s, const E&) {
    return unary(s.operand, [](const std::string& x) { return "nuxo_cypher_sqrt(" + x + ")"; });
  }
  Text variant(const typename E::VectorSimilarityCosine& v, const E&) {
    NUXO_TRY_SQL(a, expr(*v.lhs));
    NUXO_TRY_SQL(b, expr(*v.rhs));
    return "nuxo_cypher_vector_similarity_cosine(" + a + ", " + b + ")";
  }
  Text variant(const typename E::Head& s, const E&) { return unary(s.operand, head_of_value_sql); }
  Text variant(const typename E::Last& s, const E&) { return unary(s.operand, last_of_value_sql); }
  Text variant(const typename E::Reverse& s, const E&) { return unary(s.operand, reverse_of_value_sql); }
  Text variant(const typename E::All& s, const E&) { return unary(s.operand, all_of_value_sql); }
  Text variant(const typename E::Any& s, const E&) { return unary(s.operand, any_of_value_sql); }
  Text variant(const typename E::Single& s, const E&) { return unary(s.operand, single_of_value_sql); }
  Text variant(const typename E::Split& s, const E&) {
    NUXO_TRY_SQL(text, expr(*s.text));
    NUXO_TRY_SQL(sep, expr(*s.separator));
    return split_value_sql(text, sep);
  }
  // The flag picks the end of the relationship: false reads its from_node, true in the next
  // overload its to_node.
  Text variant(const typename E::StartNode& s, const E&) { return unary(s.operand, endpoint_node_sql(false)); }
  Text variant(const typename E::EndNode& s, const E&) { return unary(s.operand, endpoint_node_sql(true)); }
  Text variant(const typename E::Negate& s, const E&) { return unary(s.operand, negate_sql); }
  Text variant(const typename E::EntityId& s, const E&) {
    return unary(s.operand, [&](const std::string& x) { return any_entity_id_sql(x, s.place); });
  }
  // The node at one end of a relationship value: a reference in the binding
  // stage, which reads no dictionary, else the full value; NULL for NULL or
  // a relationship deleted since.
  auto endpoint_node_sql(bool end) const {
    // The name tables are captured by value and not through this, so the returned function does
    // not depend on the writer.
    return [end, names = ctx_.names](const std::string& x) {
      const std::string id = fmt::format("(SELECT e_end.{} FROM edge e_end WHERE e_end.id = nuxo_cypher_{}_edge_id({}))",
                                         end ? "to_node" : "from_node", end ? "end_node" : "start_node", x);
      // The id is a subselect used both in the null test and in the value, so it is bound once. If
      // no edge row is found the subselect is NULL, and the CASE gives NULL without building a
      // node from it.
      return bind_operands_once({id}, [names](const std::vector<std::string>& v) {
        // With StatementCopies only a reference holding the id is made, as the node's full JSON
        // would need the dictionaries. Any other setting builds that JSON at once and tags it as a
        // node.
        const std::string value = names == NameTables::StatementCopies
                                      ? runtime_node_ref_sql(v[0])
                                      : runtime_tagged_blob_sql(NODE_JSON_BLOB_TAG, node_json_object_sql(v[0]));
        return "(CASE WHEN " + v[0] + " IS NULL THEN NULL ELSE " + value + " END)";
      });
    };
  }
  Text variant(const typename E::Substring& s, const E&) {
    NUXO_TRY_SQL(value, expr(*s.value));
    NUXO_TRY_SQL(start, expr(*s.start));
    if (!s.length) return substring_sql(value, start, std::nullopt);
    NUXO_TRY_SQL(length, expr(**s.length));
    return substring_sql(value, start, std::string_view(length));
  }
};

}  // namespace

// The one place that says which column of a nuxo_list_each row holds the element. Comprehensions,
// name lookup and entity membership all go through it.
std::string list_each_value_sql(std::string_view alias) { return std::string(alias) + ".value"; }

std::optional<std::string> comprehension_binding_sql(const std::vector<ComprehensionBinding>& bindings,
                                                     std::string_view name, std::optional<std::string_view> field,
                                                     NameTables names) {
  // Searched from the newest binding back, so the innermost comprehension wins: with x bound to
  // __lc0 and again to __lc1, x is __lc1.value. With a field, the property is read from the
  // element at run time, since its kind is not known here. An empty result means that the name is
  // not bound, and the caller goes on to its own scopes.
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
    if (it->name != name) continue;
    std::string base = list_each_value_sql(it->alias);
    if (!field) return base;
    return dynamic_property_sql(base, sql_string_literal(*field), names);
  }
  return std::nullopt;
}

// Uses a fresh writer for each call, so no state passes from one expression to the next, and the
// context need only live as long as the call.
template <class V>
Result<std::string, QueryError> write_expr_sql(const IRExpr<V>& expr, const ExprSqlContext& ctx) {
  return Writer<V>(ctx).expr(expr);
}

template <class V>
Result<std::string, QueryError> write_json_element_sql(const IRExpr<V>& expr, const ExprSqlContext& ctx) {
  return Writer<V>(ctx).element(expr);
}

// The templates are defined in this source file, so other translation units can link only against
// the forms instantiated here. A further variable form would need its own lines.
template Result<std::string, QueryError> write_expr_sql(const IRExpr<VarName>&, const ExprSqlContext&);
template Result<std::string, QueryError> write_expr_sql(const IRExpr<VarSlot>&, const ExprSqlContext&);
template Result<std::string, QueryError> write_json_element_sql(const IRExpr<VarName>&, const ExprSqlContext&);
template Result<std::string, QueryError> write_json_element_sql(const IRExpr<VarSlot>&, const ExprSqlContext&);

}  // namespace nuxo::core
