#pragma once
// The state of one query analysis: the semantic errors found so far and the
// variable scope. Scope and kind findings are collected here and never stop
// the analysis; only an AnalysisError does (returned, not collected).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ql/analyzer/analysis_error.h"
#include "ql/analyzer/binding_kind.h"
#include "ql/analyzer/expression_context.h"
#include "ql/analyzer/function_catalog.h"
#include "ql/analyzer/inferred_type.h"
#include "ql/analyzer/semantic_error.h"
#include "ql/lexer/token_range.h"
#include "ql/syntax/expression.h"
#include "types/result.h"

namespace nuxo::ql::analyzer {

// What an analysis step yields, or the failure that stops the statement.
template <class T>
using AnalysisResult = Result<T, AnalysisError>;

struct ScopeEntry {
  InferredType kind;
  std::optional<TokenRange> declared_at;         // absent for names declared without one
  std::vector<std::optional<TokenRange>> uses;  // one per successful lookup
};

// Names compare exactly. Scope is never narrowed within a query: WITH keeps
// what it does not project.
using VariableScope = std::map<std::string, ScopeEntry, std::less<>>;

// One change to the scope made while a NestedScope is open, kept so that
// the change can be taken back: `name` declared, its entry replaced (the
// entry it had), or a use of it recorded.
struct ScopeChange {
  enum class Kind : std::uint8_t { Declared, Replaced, Used };
  Kind kind = Kind::Declared;
  std::string name;
  std::optional<ScopeEntry> replaced;  // Replaced only
};

// What a name is bound to where Cypher sees it, and what its value certainly
// is: unlike the scope above, a WITH keeps only what it projects.
struct Binding {
  BindingKind kind = BindingKind::Unknown;
  CertainKind certain = CertainKind::Unknown;
  // First declared inside a pattern test: the name has no value after it,
  // and reading or matching it there is refused.
  bool pattern_test_only = false;
};
using Bindings = std::map<std::string, Binding, std::less<>>;

// One change to the bindings made while a NestedScope is open, kept so that
// it can be taken back: `name` set (the binding it had, none when it was
// unbound), or the whole bindings replaced (what they were).
struct BindingChange {
  std::string name;
  std::optional<Binding> before;
  std::optional<Bindings> whole;
};

struct AnalysisContext {
  std::vector<SemanticError> errors;  // in the order found
  VariableScope scope;
  // The changes to `scope` since the outermost open NestedScope, oldest
  // first, and how many NestedScopes are open.
  std::vector<ScopeChange> scope_changes;
  std::size_t open_nested_scopes = 0;
  // Written through set_binding and replace_bindings only (and the
  // functions below), so that a NestedScope can take their changes back.
  Bindings bindings;
  std::vector<BindingChange> binding_changes;
  // The engine's functions; none: calls are not checked.
  const FunctionCatalog* functions = nullptr;
  // Set in the items of RETURN and WITH and their ORDER BY, the one place
  // aggregates may be called; cleared again in the argument of an aggregate
  // (where in_aggregate is set) and in the bodies of comprehensions.
  bool aggregates_allowed = false;
  bool in_aggregate = false;
  // Whether a call of constant arguments is checked on its own: not as an
  // argument of a call that reads its constant arguments itself.
  bool constant_calls_checked = true;
  // Every variable read, in the order analysed: locates findings made on
  // analysed expressions, which carry no spans.
  std::vector<std::pair<std::string, std::optional<TokenRange>>> reads;
  // The levels of the expression being analysed, what they cost together
  // (ql/syntax/expression_cost.h), and the most they may cost (none: no limit).
  std::size_t expression_depth = 0;
  std::size_t expression_cost = 0;
  std::optional<std::size_t> expression_cost_limit;
  // The AND, OR or XOR whose operands are being analysed: a chain of one of
  // them (`a AND b AND c`) counts as one level.
  std::optional<syntax::InfixOperator> boolean_chain;
  // The operator whose chain (`a + b + c`) the expression being analysed is
  // a left operand of, and how many links of it lie above.
  std::optional<syntax::InfixOperator> operator_chain;
  std::size_t operator_chain_links = 0;
  // Set for the condition of a WHERE: a pattern test (a pattern, exists() of
  // one, EXISTS { ... }) is taken there and in the operands of AND, OR and
  // NOT under it, and refused anywhere else.
  bool pattern_test_allowed = false;
  // Set for the condition of a MATCH's WHERE (not OPTIONAL MATCH): an
  // EXISTS { ... RETURN ... } subquery is taken there, in the operands of AND
  // under it, and directly under NOT; refused anywhere else.
  bool subquery_test_allowed = false;
  // Set for the patterns of CREATE and MERGE: their property values are
  // stored, and a value no property can hold is refused.
  bool stored_properties = false;
};

// Declares `name`, bound as a node for Node, else as Unknown whose value is
// certainly `certain`. A name already declared records IllegallyShadowing and
// is shadowed: the new kind holds until a NestedScope puts the old one back.
void declare_variable(AnalysisContext& context, std::string_view name, std::optional<TokenRange> span,
                      InferredType kind, CertainKind certain = CertainKind::Unknown);

// The declared kind of `name`, recording the use. A name nothing binds
// records UnboundVariable, a bound name outside the scope (a relationship,
// a path) NoSuchVariable; both give Dyn.
InferredType lookup_variable(AnalysisContext& context, std::string_view name, std::optional<TokenRange> span);

// The binding kind an expression of kind `kind` gives the alias it is
// projected to (a bare variable keeps the binding of its name instead).
BindingKind binding_kind_of(const InferredType& kind);

// Records UnboundVariable at `span` when nothing binds `name`, and
// PatternTestVariable when only a pattern test declared it; true otherwise.
bool require_bound(AnalysisContext& context, std::string_view name, std::optional<TokenRange> span);

// Binds `name` as `kind` where it appears in a pattern, recording
// VariableKindConflict at `span` when it is bound as another kind, and
// PatternTestVariable when only a pattern test declared it.
void bind_pattern_variable(AnalysisContext& context, std::string_view name, std::optional<TokenRange> span,
                           BindingKind kind);

// Records TypeMismatch: `operand` (of kind `got`) is not one of `expected`
// in the operation `construct`.
void report_type_mismatch(AnalysisContext& context, std::vector<InferredType> expected, InferredType got,
                          ExpressionContext construct, ExpressionContext operand);

// Binds `name` as `binding`, replacing what it was bound to.
void set_binding(AnalysisContext& context, std::string_view name, Binding binding);

// Replaces the whole bindings (a projection's own names).
void replace_bindings(AnalysisContext& context, Bindings bindings);

// Takes back the changes to the scope and to the bindings after the first
// `scope_kept` of context.scope_changes and the first `bindings_kept` of
// context.binding_changes, newest first.
void undo_scope_changes(AnalysisContext& context, std::size_t scope_kept, std::size_t bindings_kept);

// Comprehensions, quantifiers and EXISTS query bodies see the enclosing
// scope, and what they declare stays inside: the scope and the bindings are
// put back on exit as they were on entry, whatever the outcome. Their
// changes are taken back one by one: a level of nesting costs what it
// changes, not a copy of the scope.
class NestedScope {
 public:
  explicit NestedScope(AnalysisContext& context)
      : context_(context),
        scope_changes_(context.scope_changes.size()),
        binding_changes_(context.binding_changes.size()) {
    ++context.open_nested_scopes;
  }
  NestedScope(const NestedScope&) = delete;
  NestedScope& operator=(const NestedScope&) = delete;
  ~NestedScope() {
    undo_scope_changes(context_, scope_changes_, binding_changes_);
    --context_.open_nested_scopes;
  }

 private:
  AnalysisContext& context_;
  std::size_t scope_changes_;
  std::size_t binding_changes_;
};

// Sets one of the context's flags for as long as it lives.
class ContextFlag {
 public:
  ContextFlag(bool& flag, bool value) : flag_(flag), saved_(flag) { flag = value; }
  ContextFlag(const ContextFlag&) = delete;
  ContextFlag& operator=(const ContextFlag&) = delete;
  ~ContextFlag() { flag_ = saved_; }

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace nuxo::ql::analyzer
