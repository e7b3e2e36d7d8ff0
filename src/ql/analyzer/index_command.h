#pragma once
// The index and constraint commands after analysis: names checked, property
// lists checked against the target variable, and the OPTIONS of a vector
// index resolved into the complete option set.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ql/analyzer/clause.h"

namespace nuxo::ql::analyzer {

// CREATE INDEX [name] [IF NOT EXISTS] FOR (v:Label) ON (v.key): a plain
// property index over exactly one property.
struct CreateIndex {
  std::optional<std::string> name;
  IndexTarget entity = IndexTarget::Node;
  std::string variable;
  std::string label;  // the label, or the relationship type
  std::string property;
  bool if_not_exists = false;
  bool or_replace = false;
  friend bool operator==(const CreateIndex&, const CreateIndex&) = default;
};

struct CreateFulltextIndex {
  std::string name;
  IndexTarget entity = IndexTarget::Node;
  std::string variable;
  std::vector<std::string> labels;      // labels, or relationship types
  std::vector<std::string> properties;  // at least one
  std::string analyzer;                 // always "standard"
  bool if_not_exists = false;
  bool or_replace = false;
  friend bool operator==(const CreateFulltextIndex&, const CreateFulltextIndex&) = default;
};

// The option fields are named for the columns of the vector index catalog
// and hold resolved values: aliases applied, defaults filled in.
struct CreateVectorIndex {
  std::string name;
  IndexTarget entity = IndexTarget::Node;
  std::string variable;
  std::vector<std::string> labels;
  std::vector<std::string> properties;
  std::int64_t dimensions = 0;  // 0 when not given
  std::string metric;
  std::string scalar_kind;
  std::string sidecar_engine;
  std::optional<std::string> embedder;
  std::string cache_policy;
  std::string cache_engine;
  std::int64_t cache_schema_version = 1;
  std::optional<std::string> embedder_fingerprint;
  std::string sidecar_options_json;
  std::string cache_options_json;
  bool if_not_exists = false;
  bool or_replace = false;
  friend bool operator==(const CreateVectorIndex&, const CreateVectorIndex&) = default;
};

// The node form (v:Label) or the relationship form ()-[v:TYPE]-() of a
// constraint.
struct ConstraintTarget {
  IndexTarget entity = IndexTarget::Node;
  std::string variable;
  std::string label;  // the label, or the relationship type
  friend bool operator==(const ConstraintTarget&, const ConstraintTarget&) = default;
};

// The one property type a typed constraint admits.
enum class PropertyType : std::uint8_t { Boolean, String, Integer, Float };

// IS UNIQUE and IS KEY give one entry over all listed properties; the
// per-property forms give one PerProperty entry for each property, carrying
// its type in the typed forms (absent for IS NOT NULL).
enum class ConstraintKind : std::uint8_t { Unique, Key, PerProperty };
struct ConstraintEntry {
  ConstraintKind kind = ConstraintKind::Unique;
  std::vector<std::string> properties;
  std::optional<PropertyType> type;
  friend bool operator==(const ConstraintEntry&, const ConstraintEntry&) = default;
};

struct CreateConstraint {
  std::optional<std::string> name;
  ConstraintTarget target;
  std::vector<ConstraintEntry> entries;
  bool if_not_exists = false;
  bool or_replace = false;
  friend bool operator==(const CreateConstraint&, const CreateConstraint&) = default;
};

// DROP INDEX name [IF EXISTS] and DROP CONSTRAINT name [IF EXISTS].
struct DropIndexOrConstraint {
  bool is_constraint = false;
  std::string name;
  bool if_exists = false;
  friend bool operator==(const DropIndexOrConstraint&, const DropIndexOrConstraint&) = default;
};

}  // namespace nuxo::ql::analyzer
