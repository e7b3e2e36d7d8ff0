/*
 * Turns parsed index and constraint commands into their analysed form. Problems leave by two
 * routes: an unsupported form or a malformed tree is returned as an Err and stops the command,
 * while a property reference to the wrong variable is appended to `context.errors` and the
 * analysis carries on. A successful result therefore does not mean that nothing was found. The
 * create functions take the name first, then the target, then check the property references, and
 * build the result last; full-text and vector indexes share these steps through
 * `analyze_entity_index`.
 */
#include "ql/analyzer/index_command_analysis.h"

#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "ql/analyzer/vector_index_options.h"
#include "ql/support/overloaded.h"

namespace nuxo::ql::analyzer {
namespace {

// A part of a command that is not taken, named; located at `span`, or at
// the command when there is none (see analyze_command).
Err<CommandFailure> unsupported(Construct construct, std::optional<TokenRange> span, std::string feature,
                                std::string advice = {}) {
  return Err(CommandFailure{
      AnalysisError{AnalysisError::Unsupported{{construct, span}, std::move(feature), std::move(advice)}}});
}

// Picks the FrontEndError alternative of CommandFailure, which keeps a tree the grammar cannot
// give apart from a form the user wrote that is not supported.
Err<CommandFailure> internal(FrontEndError code) { return Err(CommandFailure{code}); }

// A name written as a parameter is not supported, located at the name.
CommandResult<std::string> plain_name(const syntax::SymbolicNameOrStringParameter& name) {
  // Both lambdas spell out their return type because std::visit needs the same one from each
  // alternative; one yields a string, the other an Err.
  return std::visit(Overloaded{
                        [](const syntax::Name& n) -> CommandResult<std::string> { return n.text; },
                        [](const syntax::Parameter& p) -> CommandResult<std::string> {
                          // The parameter has a span of its own, so the finding points at it and
                          // not at the whole command.
                          return unsupported(Construct::CommandName, p.span, "a name given as a parameter",
                                             "write the name itself");
                        },
                    },
                    name);
}

// Two levels of absence: an Err means the name cannot be used, a successful empty optional means
// none was written. Callers test the outer one and pass the inner one on.
CommandResult<std::optional<std::string>> optional_name(const syntax::CreateIndexOrConstraintPreamble& preamble) {
  if (!preamble.name) return std::optional<std::string>();
  auto name = plain_name(*preamble.name);
  if (!name) return Err(std::move(name).error());
  return std::optional<std::string>(std::move(*name));
}

// Full-text and vector indexes must be named.
CommandResult<std::string> required_name(const syntax::CreateIndexOrConstraintPreamble& preamble) {
  if (!preamble.name) {
    // There is no name to point at, so the span stays empty and the finding falls back to the
    // command.
    return unsupported(Construct::Command, std::nullopt, "a full-text or vector index without a name",
                       "name it after INDEX");
  }
  return plain_name(*preamble.name);
}

// Brings both pattern forms to one shape, so the callers need not tell labels from relationship
// types afterwards. The texts are copied; the syntax tree stays as it was.
ConstraintTarget target_of(const syntax::CommandNodeOrRelationshipPattern& pattern) {
  return std::visit(Overloaded{
                        [](const syntax::CommandNodePattern& n) {
                          return ConstraintTarget{IndexTarget::Node, n.variable.text, n.label.text};
                        },
                        [](const syntax::CommandRelPattern& r) {
                          return ConstraintTarget{IndexTarget::Relationship, r.variable.text, r.type.text};
                        },
                    },
                    pattern);
}

// Every reference must name the target's variable; each one that does not
// records `mismatch`.
Status<CommandFailure> check_property_refs(AnalysisContext& context, const std::vector<syntax::PropertyRef>& refs,
                                           std::string_view variable, const SemanticError& mismatch) {
  // Stops on an empty list before anything else. `analyze_create_index` relies on this when it
  // calls front() on the same list later.
  if (refs.empty()) return internal(FrontEndError::CreateIndexEmptyPropertyList);
  for (const auto& ref : refs) {
    // The loop goes on after a mismatch: FOR (n:L) ON (m.a, n.b, k.c) records two findings, for m
    // and k. Texts are compared exactly, so N does not match n.
    if (ref.variable.text != variable) context.errors.push_back(mismatch);
  }
  return {};
}

// Keeps the written order and any duplicates. The variable of each reference is dropped here, so a
// wrong one has to be caught by `check_property_refs` on the references themselves.
std::vector<std::string> property_keys(const std::vector<syntax::PropertyRef>& refs) {
  std::vector<std::string> out;
  out.reserve(refs.size());
  for (const auto& ref : refs) out.push_back(ref.property.text);
  return out;
}

// The one type of a typed constraint: exactly BOOLEAN, STRING, INTEGER or
// FLOAT, without NOT NULL or LIST suffixes.
CommandResult<PropertyType> property_type(const syntax::Type& type) {
  // Has to come before the front() below, which needs at least one part.
  if (type.parts.empty()) return internal(FrontEndError::CreateIndexEmptyTypeUnion);
  constexpr std::string_view kTypes = "the types are BOOLEAN, STRING, INTEGER and FLOAT";
  // STRING | INTEGER arrives as two parts. A constraint entry has room for one type, so a union is
  // refused and not narrowed to its first part.
  if (type.parts.size() > 1) return unsupported(Construct::Command, std::nullopt, "a union of property types", std::string(kTypes));
  const syntax::TypePart& part = type.parts.front();
  if (part.not_null || !part.list_suffixes.empty()) {
    return unsupported(Construct::Command, std::nullopt, "NOT NULL or a list in a property type", std::string(kTypes));
  }
  switch (part.atom.kind) {
    case syntax::TypeAtomKind::Boolean: return PropertyType::Boolean;
    case syntax::TypeAtomKind::String: return PropertyType::String;
    case syntax::TypeAtomKind::Integer: return PropertyType::Integer;
    case syntax::TypeAtomKind::Float: return PropertyType::Float;
    // Takes in the atom kinds not listed above; a new one is refused until it gets a case and a
    // PropertyType value.
    default: return unsupported(Construct::Command, std::nullopt, "this property type", std::string(kTypes));
  }
}

// IS UNIQUE / IS KEY over all properties, or one entry per property.
CommandResult<std::vector<ConstraintEntry>> constraint_entries(const syntax::ConstraintKind& kind,
                                                               std::vector<std::string> properties) {
  // Moves the strings out of `properties`, as `whole` does, so just one of the two may run, and
  // once. For properties a and b it gives two entries, [a] and [b], both with the same type.
  auto per_property = [&](std::optional<PropertyType> type) {
    std::vector<ConstraintEntry> out;
    for (auto& p : properties) out.push_back({ConstraintKind::PerProperty, {std::move(p)}, type});
    return out;
  };
  auto whole = [&](ConstraintKind k, syntax::ConstraintEntity entity) -> CommandResult<std::vector<ConstraintEntry>> {
    // IS NODE UNIQUE, IS RELATIONSHIP KEY, ...
    if (entity != syntax::ConstraintEntity::NotGiven) {
      return unsupported(Construct::Command, std::nullopt, "NODE or RELATIONSHIP before UNIQUE or KEY");
    }
    // One entry holds the full list: (n.a, n.b) IS KEY gives a single Key entry over [a, b], which
    // constrains the combination and not each property.
    return std::vector<ConstraintEntry>{{k, std::move(properties), std::nullopt}};
  };
  return std::visit(Overloaded{
                        [&](const syntax::ConstraintKind::Typed& t) -> CommandResult<std::vector<ConstraintEntry>> {
                          auto type = property_type(t.type);
                          if (!type) return Err(std::move(type).error());
                          return per_property(*type);
                        },
                        [&](const syntax::ConstraintKind::Unique& u) { return whole(ConstraintKind::Unique, u.entity); },
                        [&](const syntax::ConstraintKind::Key& k) { return whole(ConstraintKind::Key, k.entity); },
                        [&](const syntax::ConstraintKind::NotNull&) -> CommandResult<std::vector<ConstraintEntry>> {
                          // The missing type is what tells IS NOT NULL from a typed constraint, as
                          // both use PerProperty.
                          return per_property(std::nullopt);
                        },
                    },
                    kind.node);
}

// What full-text and vector indexes share: a required plain name, the
// target, and property references checked against the target's variable.
struct EntityIndex {
  std::string name;
  IndexTarget entity = IndexTarget::Node;
  std::string variable;
  std::vector<std::string> labels;
  std::vector<std::string> properties;
};

// Works for any command with a `preamble`, a `pattern` that is a CommandEntityPattern and a list
// of `properties`.
template <class Command>
CommandResult<EntityIndex> analyze_entity_index(AnalysisContext& context, const Command& command) {
  // A missing or parameter name ends the command here, before the references are looked at, so no
  // mismatches are recorded in that case.
  auto name = required_name(command.preamble);
  if (!name) return Err(std::move(name).error());
  const syntax::CommandEntityPattern& target = command.pattern;
  if (auto s = check_property_refs(context, command.properties, target.variable.text,
                                   {SemanticError::IndexVariableMismatch{}});
      !s) {
    return Err(std::move(s).error());
  }
  // The labels and keys are copied out of the syntax tree; the name alone is moved, being a local
  // copy already.
  return EntityIndex{std::move(*name), target.is_relationship ? IndexTarget::Relationship : IndexTarget::Node,
                     target.variable.text, syntax::name_texts(target.labels), property_keys(command.properties)};
}

}  // namespace

// Accepts exactly one property. The name may be absent, unlike in the full-text and vector forms.
CommandResult<CreateIndex> analyze_create_index(AnalysisContext& context, const syntax::CreateIndex& command) {
  auto name = optional_name(command.preamble);
  if (!name) return Err(std::move(name).error());
  ConstraintTarget target = target_of(command.pattern);
  // Runs before the count is tested, so wrong variables are recorded even when the command is then
  // refused for having several properties.
  if (auto s = check_property_refs(context, command.properties, target.variable, {SemanticError::IndexVariableMismatch{}});
      !s) {
    return Err(std::move(s).error());
  }
  if (command.properties.size() > 1) {
    // Runs from the first variable to the last key: in ON (n.a, n.b) it covers n.a, n.b without
    // the parentheses.
    const TokenRange span{command.properties.front().variable.span.start, command.properties.back().property.span.end};
    return unsupported(Construct::Command, span, "an index on several properties", "create one index per property");
  }
  // front() is valid here because zero and several properties have both been turned away. The
  // entity is read from `target` while its strings are moved out.
  return CreateIndex{std::move(*name),
                     target.entity,
                     std::move(target.variable),
                     std::move(target.label),
                     command.properties.front().property.text,
                     command.preamble.if_not_exists,
                     command.or_replace};
}

CommandResult<CreateFulltextIndex> analyze_create_fulltext_index(AnalysisContext& context,
                                                                 const syntax::CreateFulltextIndex& command) {
  auto parts = analyze_entity_index(context, command);
  if (!parts) return Err(std::move(parts).error());
  // The values are given by position and must follow the field order of CreateFulltextIndex.
  // Neighbours of equal type, such as labels and properties or the two flags, would swap without a
  // compile error.
  return CreateFulltextIndex{std::move(parts->name),
                             parts->entity,
                             std::move(parts->variable),
                             std::move(parts->labels),
                             std::move(parts->properties),
                             "standard",
                             command.preamble.if_not_exists,
                             command.or_replace};
}

CommandResult<CreateVectorIndex> analyze_create_vector_index(AnalysisContext& context,
                                                             const syntax::CreateVectorIndex& command) {
  auto parts = analyze_entity_index(context, command);
  if (!parts) return Err(std::move(parts).error());
  CreateVectorIndex out;
  out.name = std::move(parts->name);
  out.entity = parts->entity;
  out.variable = std::move(parts->variable);
  out.labels = std::move(parts->labels);
  out.properties = std::move(parts->properties);
  // Gets the half-filled command by reference, with name, target and properties already set, and
  // the context. No status comes back, so the command goes on whatever the options hold.
  resolve_vector_index_options(context, command.options, out);
  out.if_not_exists = command.preamble.if_not_exists;
  out.or_replace = command.or_replace;
  return out;
}

CommandResult<CreateConstraint> analyze_create_constraint(AnalysisContext& context,
                                                          const syntax::CreateConstraint& command) {
  auto name = optional_name(command.preamble);
  if (!name) return Err(std::move(name).error());
  ConstraintTarget target = target_of(command.pattern);
  // The two body styles differ in how properties are written, but both end as a list of entries,
  // so the code after the visit does not care which one was used.
  auto entries = std::visit(
      Overloaded{
          [&](const syntax::CreateConstraintBodyC25Style& body) -> CommandResult<std::vector<ConstraintEntry>> {
            if (auto s = check_property_refs(context, body.properties, target.variable,
                                             {SemanticError::ConstraintVariableMismatch{}});
                !s) {
              return Err(std::move(s).error());
            }
            return constraint_entries(body.kind, property_keys(body.properties));
          },
          // REQUIRE name :: STRING, ...: properties without a variable.
          [&](const syntax::CreateConstraintBodyNuxoStyle& body) -> CommandResult<std::vector<ConstraintEntry>> {
            // This style has no variable to compare, so `check_property_refs` is not run and its
            // test for an empty list is repeated here.
            if (body.items.empty()) return internal(FrontEndError::CreateIndexEmptyPropertyList);
            std::vector<ConstraintEntry> out;
            for (const auto& item : body.items) {
              auto type = property_type(item.type);
              // The first type that is not admitted stops the command and drops the entries
              // gathered so far.
              if (!type) return Err(std::move(type).error());
              // name :: STRING, age :: INTEGER gives two entries, [name] with String and [age]
              // with Integer.
              out.push_back({ConstraintKind::PerProperty, {item.property.text}, *type});
            }
            return out;
          },
      },
      command.body);
  if (!entries) return Err(std::move(entries).error());
  return CreateConstraint{std::move(*name), std::move(target), std::move(*entries), command.preamble.if_not_exists,
                          command.or_replace};
}

// Takes no context because it has no property references to check; the name is all that can fail.
CommandResult<DropIndexOrConstraint> analyze_drop(const syntax::Drop& command) {
  auto name = plain_name(command.name);
  if (!name) return Err(std::move(name).error());
  // The target is reduced to one flag: whatever is not a constraint is taken as an index.
  return DropIndexOrConstraint{command.target == syntax::DropTarget::Constraint, std::move(*name), command.if_exists};
}

}  // namespace nuxo::ql::analyzer
