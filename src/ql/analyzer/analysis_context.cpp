/*
 * Maintains the names a query analysis knows, in two maps: the scope, with inferred kinds and
 * uses, and the bindings, with what each name stands for. Problems are appended to the error list
 * and the work goes on, with Dyn standing in for a kind that cannot be found. While a nested scope
 * is open, each change to either map is also logged with what it overwrote, and undo_scope_changes
 * replays those logs backwards when the scope closes. A write that bypasses the log would
 * therefore outlive its scope or break the undo.
 */
#include "ql/analyzer/analysis_context.h"

#include <utility>

namespace nuxo::ql::analyzer {

// Errors do not stop the declaration: a reserved or already declared name is still bound and
// entered, so later reads of it resolve.
void declare_variable(AnalysisContext& context, std::string_view name, std::optional<TokenRange> span,
                      InferredType kind, CertainKind certain) {
  const bool node = std::holds_alternative<InferredType::Node>(kind.kind);
  set_binding(context, name,
              node ? Binding{BindingKind::Node, CertainKind::Node} : Binding{BindingKind::Unknown, certain});
  if (name.starts_with(kReservedVariablePrefix)) {
    context.errors.push_back({SemanticError::ReservedVariableName{std::string(name), span}});
  }
  // Copies kind rather than moving it, because the shadowing path below still needs it when the
  // name exists.
  auto [it, inserted] = context.scope.try_emplace(std::string(name), ScopeEntry{kind, span, {}});
  const bool undoable = context.open_nested_scopes > 0;
  if (inserted) {
    if (undoable) context.scope_changes.push_back({ScopeChange::Kind::Declared, std::string(name), std::nullopt});
    return;
  }
  context.errors.push_back({SemanticError::IllegallyShadowing{std::string(name), span}});
  // The old entry, with its uses, has to reach the log before the assignment below overwrites it.
  if (undoable) {
    context.scope_changes.push_back({ScopeChange::Kind::Replaced, std::string(name), std::move(it->second)});
  }
  it->second = ScopeEntry{std::move(kind), span, {}};
}

// The read is recorded before any check, so failed lookups appear in reads too. Undoing a scope
// takes back uses but leaves reads alone.
InferredType lookup_variable(AnalysisContext& context, std::string_view name, std::optional<TokenRange> span) {
  context.reads.emplace_back(std::string(name), span);
  if (!require_bound(context, name, span)) return {InferredType::Dyn{}};
  auto it = context.scope.find(name);
  if (it == context.scope.end()) {
    context.errors.push_back({SemanticError::NoSuchVariable{std::string(name), span}});
    return {InferredType::Dyn{}};
  }
  it->second.uses.push_back(span);
  if (context.open_nested_scopes > 0) {
    context.scope_changes.push_back({ScopeChange::Kind::Used, std::string(name), std::nullopt});
  }
  return it->second.kind;
}

// Newest first matters: if x is bound twice in a scope, the first record says it was unbound and
// the second holds the first binding. Undone in reverse, x gets that binding back and is then
// erased; the other way round, the second lookup would find no entry. The maps are written
// directly here, since set_binding would log the undo itself while the scope still counts as open.
void undo_scope_changes(AnalysisContext& context, std::size_t scope_kept, std::size_t bindings_kept) {
  std::vector<BindingChange>& bound = context.binding_changes;
  while (bound.size() > bindings_kept) {
    BindingChange& change = bound.back();
    // Later changes by name were made to the replacement map and are already undone, so the
    // earlier map can return whole.
    if (change.whole) {
      context.bindings = std::move(*change.whole);
    } else if (change.before) {
      context.bindings.find(change.name)->second = *change.before;
    } else {
      context.bindings.erase(change.name);
    }
    bound.pop_back();
  }
  std::vector<ScopeChange>& changes = context.scope_changes;
  while (changes.size() > scope_kept) {
    ScopeChange& change = changes.back();
    const auto it = context.scope.find(change.name);
    switch (change.kind) {
      case ScopeChange::Kind::Declared: context.scope.erase(it); break;
      case ScopeChange::Kind::Replaced: it->second = std::move(*change.replaced); break;
      // Uses are appended in the same order as their records, so the last one belongs to this
      // change.
      case ScopeChange::Kind::Used: it->second.uses.pop_back(); break;
    }
    changes.pop_back();
  }
}

bool require_bound(AnalysisContext& context, std::string_view name, std::optional<TokenRange> span) {
  if (const auto it = context.bindings.find(name); it != context.bindings.end()) {
    if (!it->second.pattern_test_only) return true;
    context.errors.push_back({SemanticError::PatternTestVariable{std::string(name), span}});
    return false;
  }
  context.errors.push_back({SemanticError::UnboundVariable{std::string(name), span}});
  return false;
}

BindingKind binding_kind_of(const InferredType& kind) {
  if (std::holds_alternative<InferredType::Node>(kind.kind)) return BindingKind::Node;
  if (std::holds_alternative<InferredType::Edge>(kind.kind)) return BindingKind::Relationship;
  if (const auto* atomic = std::get_if<InferredType::Atomic>(&kind.kind)) {
    // A null may stand for an entity that OPTIONAL MATCH did not find.
    return std::holds_alternative<AtomicKind::Null>(atomic->kind.kind) ? BindingKind::Unknown : BindingKind::Value;
  }
  if (std::holds_alternative<InferredType::List>(kind.kind) || std::holds_alternative<InferredType::Map>(kind.kind)) {
    return BindingKind::Value;
  }
  return BindingKind::Unknown;
}

// An Unknown binding is narrowed to the pattern's kind, and an equal kind leaves the binding as it
// is. On a conflict the first kind stays, so later patterns are compared with that one.
void bind_pattern_variable(AnalysisContext& context, std::string_view name, std::optional<TokenRange> span,
                           BindingKind kind) {
  const Binding binding{kind, certain_kind_of(kind)};
  const auto it = context.bindings.find(name);
  if (it != context.bindings.end() && it->second.pattern_test_only) {
    context.errors.push_back({SemanticError::PatternTestVariable{std::string(name), span}});
  } else if (it == context.bindings.end() || it->second.kind == BindingKind::Unknown) {
    set_binding(context, name, binding);
  } else if (it->second.kind != kind) {
    context.errors.push_back({SemanticError::VariableKindConflict{std::string(name), span, it->second.kind, kind}});
  }
}

// try_emplace leaves an existing binding in place, which lets the log copy the old value before
// the last line overwrites it.
void set_binding(AnalysisContext& context, std::string_view name, Binding binding) {
  auto [it, inserted] = context.bindings.try_emplace(std::string(name), binding);
  if (context.open_nested_scopes > 0) {
    context.binding_changes.push_back(
        {std::string(name), inserted ? std::nullopt : std::optional<Binding>(it->second), std::nullopt});
  }
  if (!inserted) it->second = binding;
}

// Moving the old map into the log avoids a copy; the assignment below then refills the moved-from
// map.
void replace_bindings(AnalysisContext& context, Bindings bindings) {
  if (context.open_nested_scopes > 0) {
    context.binding_changes.push_back({std::string(), std::nullopt, std::move(context.bindings)});
  }
  context.bindings = std::move(bindings);
}

void report_type_mismatch(AnalysisContext& context, std::vector<InferredType> expected, InferredType got,
                          ExpressionContext construct, ExpressionContext operand) {
  context.errors.push_back({SemanticError::TypeMismatch{std::move(got), std::move(expected), construct, operand}});
}

}  // namespace nuxo::ql::analyzer
