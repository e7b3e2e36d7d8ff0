#pragma once
// Graph patterns of MATCH, CREATE and MERGE, and the pattern parts that
// expressions use. Parentheses around a pattern element leave no node: the
// parser yields the inner element itself, with the inner element's span.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "ql/syntax/literal.h"
#include "ql/syntax/name.h"
#include "ql/syntax/span.h"

namespace nuxo::ql::syntax {

// Stored in the tree (and shared by the command patterns); do not renumber.
enum class RelationshipDirection : std::uint8_t {
  Left = 0,        // <-[...]-  arrow head on the left only
  Right = 1,       // -[...]->  arrow head on the right only
  Undirected = 2,  // -[...]-   no arrow head
  Both = 3,        // <-[...]-> arrow heads on both sides
};

using Properties = std::variant<MapLiteral, Parameter>;

struct NodePattern {
  std::optional<Name> variable;
  std::vector<Name> labels;  // empty when no ":" was written
  std::optional<Properties> properties;
  TokenRange span;  // "(" through ")"
  friend bool operator==(const NodePattern&, const NodePattern&) = default;
};

// One integer of a range, with the span of its token; a magnitude, as in
// IntegerLiteral.
struct RangeBound {
  std::uint64_t value = 0;
  TokenRange span;
  friend bool operator==(const RangeBound&, const RangeBound&) = default;
};

// *, *n, *n.., *..m, *n..m and *..
struct RangeLiteral {
  struct NoDots {
    friend bool operator==(const NoDots&, const NoDots&) = default;
  };
  struct OpenDots {  // ".." without an upper integer
    friend bool operator==(const OpenDots&, const OpenDots&) = default;
  };

  std::optional<RangeBound> lower;
  std::variant<NoDots, OpenDots, RangeBound> upper;
  TokenRange span;  // "*" through the last token of the range
  friend bool operator==(const RangeLiteral&, const RangeLiteral&) = default;
};

// The bracketed part of a relationship pattern.
struct RelationshipDetail {
  std::optional<Name> variable;
  std::vector<Name> types;  // empty when no ":" was written
  std::optional<RangeLiteral> range;
  std::optional<Properties> properties;
  TokenRange span;  // "[" through "]"
  friend bool operator==(const RelationshipDetail&, const RelationshipDetail&) = default;
};

struct RelationshipPattern {
  RelationshipDirection direction{};
  std::optional<RelationshipDetail> detail;  // absent for --, -->, <-- and <-->
  TokenRange span;
  friend bool operator==(const RelationshipPattern&, const RelationshipPattern&) = default;
};

struct PatternElementChain {
  RelationshipPattern relationship;
  NodePattern node;
  friend bool operator==(const PatternElementChain&, const PatternElementChain&) = default;
};

struct PatternElement {
  NodePattern node;
  std::vector<PatternElementChain> chain;  // possibly empty
  TokenRange span;
  friend bool operator==(const PatternElement&, const PatternElement&) = default;
};

struct PatternPart {
  std::optional<Name> path_variable;  // p in p = (a)-->(b)
  PatternElement element;
  TokenRange span;
  friend bool operator==(const PatternPart&, const PatternPart&) = default;
};

struct Pattern {
  std::vector<PatternPart> parts;  // at least one
  TokenRange span;
  friend bool operator==(const Pattern&, const Pattern&) = default;
};

// A pattern with at least one relationship: the first link is a field of its
// own. Used by pattern comprehensions and as an atom.
struct RelationshipsPattern {
  NodePattern node;
  PatternElementChain first;
  std::vector<PatternElementChain> rest;  // possibly empty
  friend bool operator==(const RelationshipsPattern&, const RelationshipsPattern&) = default;
};

}  // namespace nuxo::ql::syntax
