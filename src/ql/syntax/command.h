#pragma once
// Commands: CREATE [OR REPLACE] INDEX / FULLTEXT INDEX / VECTOR INDEX /
// CONSTRAINT, DROP INDEX / CONSTRAINT, SHOW CURRENT GRAPH SHAPE, MIGRATE
// DATABASE and VACUUM DATABASE. The alternatives of Command are numbered 0 to 7
// in the order of its variant.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ql/support/box.h"
#include "ql/syntax/expression.h"
#include "ql/syntax/literal.h"
#include "ql/syntax/name.h"
#include "ql/syntax/pattern.h"
#include "ql/syntax/projection.h"
#include "ql/syntax/reading_clause.h"
#include "ql/syntax/span.h"
#include "ql/syntax/type_name.h"

namespace nuxo::ql::syntax {

// An index or constraint name: a symbolic name, or a parameter ($name).
using SymbolicNameOrStringParameter = std::variant<Name, Parameter>;

// [name] [IF NOT EXISTS] FOR
struct CreateIndexOrConstraintPreamble {
  std::optional<SymbolicNameOrStringParameter> name;
  bool if_not_exists = false;
  friend bool operator==(const CreateIndexOrConstraintPreamble&, const CreateIndexOrConstraintPreamble&) = default;
};

// (v:A|B) or ()-[v:T|U]-() of full-text and vector indexes.
struct CommandEntityPattern {
  bool is_relationship = false;
  Name variable;
  std::vector<Name> labels;  // node labels, or relationship types
  friend bool operator==(const CommandEntityPattern&, const CommandEntityPattern&) = default;
};

// (v:Label)
struct CommandNodePattern {
  Name variable;
  Name label;
  friend bool operator==(const CommandNodePattern&, const CommandNodePattern&) = default;
};

// ()-[v:TYPE]-() with arrow heads as written.
struct CommandRelPattern {
  Name variable;
  Name type;
  RelationshipDirection direction{};
  friend bool operator==(const CommandRelPattern&, const CommandRelPattern&) = default;
};

// The pattern of plain indexes and constraints.
using CommandNodeOrRelationshipPattern = std::variant<CommandNodePattern, CommandRelPattern>;

// variable.property; in a PropertyRefList the property may be "*".
struct PropertyRef {
  Name variable;
  Name property;
  friend bool operator==(const PropertyRef&, const PropertyRef&) = default;
};

using PropertyList = std::vector<PropertyRef>;     // at least one
using PropertyRefList = std::vector<PropertyRef>;  // at least one; property may be "*"

struct OptionMap;

// Do not reorder: the alternatives are the kinds 0 string, 1 integer,
// 2 boolean, 3 map. An integer is the literal's magnitude (no sign is
// written), as in IntegerLiteral.
using OptionValue = std::variant<std::string, std::uint64_t, bool, Box<OptionMap>>;

struct OptionEntry {
  Name key;
  OptionValue value;
  friend bool operator==(const OptionEntry&, const OptionEntry&) = default;
};

// OPTIONS { key: value, ... }: keys as written, duplicates kept.
struct OptionMap {
  std::vector<OptionEntry> entries;  // possibly empty
  friend bool operator==(const OptionMap&, const OptionMap&) = default;
};

// Stored in the tree; do not renumber.
enum class ConstraintEntity : std::uint8_t { Node = 0, Relationship = 1, NotGiven = 2 };

struct ConstraintKind {
  struct Typed {  // :: T, IS TYPED T, IS :: T
    Type type;
    friend bool operator==(const Typed&, const Typed&) = default;
  };
  struct Unique {  // IS [NODE | RELATIONSHIP | REL] UNIQUE
    ConstraintEntity entity = ConstraintEntity::NotGiven;
    friend bool operator==(const Unique&, const Unique&) = default;
  };
  struct Key {  // IS [NODE | RELATIONSHIP | REL] KEY
    ConstraintEntity entity = ConstraintEntity::NotGiven;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct NotNull {  // IS NOT NULL
    friend bool operator==(const NotNull&, const NotNull&) = default;
  };

  std::variant<Typed, Unique, Key, NotNull> node;
  friend bool operator==(const ConstraintKind&, const ConstraintKind&) = default;
};

// REQUIRE (v.a, v.b) IS UNIQUE ...
struct CreateConstraintBodyC25Style {
  PropertyList properties;
  ConstraintKind kind;
  friend bool operator==(const CreateConstraintBodyC25Style&, const CreateConstraintBodyC25Style&) = default;
};

struct TypedProperty {
  Name property;
  Type type;
  friend bool operator==(const TypedProperty&, const TypedProperty&) = default;
};

// REQUIRE name :: STRING, age :: INTEGER
struct CreateConstraintBodyNuxoStyle {
  std::vector<TypedProperty> items;  // at least one
  friend bool operator==(const CreateConstraintBodyNuxoStyle&, const CreateConstraintBodyNuxoStyle&) = default;
};

using CreateConstraintBody = std::variant<CreateConstraintBodyC25Style, CreateConstraintBodyNuxoStyle>;

// 0: CREATE [OR REPLACE] INDEX
struct CreateIndex {
  CreateIndexOrConstraintPreamble preamble;
  CommandNodeOrRelationshipPattern pattern;
  PropertyList properties;
  bool or_replace = false;
  friend bool operator==(const CreateIndex&, const CreateIndex&) = default;
};

// 1: CREATE [OR REPLACE] FULLTEXT INDEX
struct CreateFulltextIndex {
  CreateIndexOrConstraintPreamble preamble;
  CommandEntityPattern pattern;
  PropertyRefList properties;
  bool or_replace = false;
  friend bool operator==(const CreateFulltextIndex&, const CreateFulltextIndex&) = default;
};

// 2: CREATE [OR REPLACE] VECTOR INDEX
struct CreateVectorIndex {
  CreateIndexOrConstraintPreamble preamble;
  CommandEntityPattern pattern;
  PropertyRefList properties;
  std::optional<OptionMap> options;
  bool or_replace = false;
  friend bool operator==(const CreateVectorIndex&, const CreateVectorIndex&) = default;
};

// 3: CREATE [OR REPLACE] CONSTRAINT
struct CreateConstraint {
  CreateIndexOrConstraintPreamble preamble;
  CommandNodeOrRelationshipPattern pattern;
  CreateConstraintBody body;
  bool or_replace = false;
  friend bool operator==(const CreateConstraint&, const CreateConstraint&) = default;
};

// Stored in the tree; do not renumber.
enum class DropTarget : std::uint8_t { Index = 0, Constraint = 1 };

// 4: DROP INDEX | CONSTRAINT name [IF EXISTS]
struct Drop {
  DropTarget target{};
  SymbolicNameOrStringParameter name;
  bool if_exists = false;
  friend bool operator==(const Drop&, const Drop&) = default;
};

// YIELD * | YIELD items [WHERE condition] after SHOW CURRENT GRAPH SHAPE.
struct ShowYield {
  std::variant<YieldStar, std::vector<YieldItem>> items;  // a list holds at least one item
  std::optional<Box<Expression>> where;
  friend bool operator==(const ShowYield&, const ShowYield&) = default;
};

// 5: SHOW CURRENT GRAPH SHAPE [YIELD ... [RETURN body]]
struct Show {
  std::optional<ShowYield> yield;
  std::optional<ProjectionBody> return_body;  // only after a YIELD part
  friend bool operator==(const Show&, const Show&) = default;
};

// 6: MIGRATE DATABASE
struct Migrate {
  friend bool operator==(const Migrate&, const Migrate&) = default;
};

// 7: VACUUM DATABASE
struct Vacuum {
  friend bool operator==(const Vacuum&, const Vacuum&) = default;
};

struct Command {
  std::variant<CreateIndex, CreateFulltextIndex, CreateVectorIndex, CreateConstraint, Drop, Show, Migrate, Vacuum> node;
  TokenRange span;
  friend bool operator==(const Command&, const Command&) = default;
};

}  // namespace nuxo::ql::syntax
