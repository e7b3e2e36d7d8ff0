#pragma once
// Type names of property type constraints: INTEGER NOT NULL,
// LIST<STRING | FLOAT>, ANY NODE, TIME WITH TIME ZONE, BOOLEAN! LIST ...
// Type-name nodes carry no spans.

#include <cstdint>
#include <optional>
#include <vector>

#include "ql/support/box.h"

namespace nuxo::ql::syntax {

struct Type;

// Declaration order is the stored order; consumers switch on it. Synonyms in
// one row of the grammar share a kind (BOOL and BOOLEAN, INT and INTEGER, LIST
// and ARRAY); look-alikes do not (VARCHAR and STRING, NODE and VERTEX, ...).
enum class TypeAtomKind : std::uint8_t {
  Nothing = 0,
  Null = 1,
  Boolean = 2,
  Varchar = 3,
  String = 4,
  Integer = 5,
  SignedInteger = 6,
  Float = 7,
  Date = 8,
  LocalTime = 9,
  LocalDateTime = 10,
  ZonedTime = 11,
  ZonedDateTime = 12,
  TimeWithTimeZone = 13,
  TimeWithoutTimeZone = 14,
  TimestampWithTimeZone = 15,
  TimestampWithoutTimeZone = 16,
  Duration = 17,
  Point = 18,
  Node = 19,
  Vertex = 20,
  Relationship = 21,
  Edge = 22,
  Map = 23,
  List = 24,  // element type always present
  Path = 25,
  Paths = 26,
  PropertyValue = 27,
  AnyNode = 28,
  AnyVertex = 29,
  AnyRelationship = 30,
  AnyEdge = 31,
  AnyMap = 32,
  AnyPropertyValue = 33,
  AnyValue = 34,  // element type when written: ANY VALUE<T>
  Any = 35,       // element type when written: ANY<T>
};

inline constexpr int kTypeAtomKindCount = 36;

// REQUIRES: element is present for List, may be present for AnyValue and Any,
// and is absent for every other kind.
struct TypeAtom {
  TypeAtomKind kind{};
  std::optional<Box<Type>> element;
  friend bool operator==(const TypeAtom&, const TypeAtom&) = default;
};

// atom [NOT NULL | !] { LIST | ARRAY [NOT NULL | !] }
struct TypePart {
  TypeAtom atom;
  bool not_null = false;
  std::vector<bool> list_suffixes;  // one not-null flag per suffix, in source order
  friend bool operator==(const TypePart&, const TypePart&) = default;
};

// part { "|" part }: more than one part is a union.
struct Type {
  std::vector<TypePart> parts;  // at least one
  friend bool operator==(const Type&, const Type&) = default;
};

}  // namespace nuxo::ql::syntax
