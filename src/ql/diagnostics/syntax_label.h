#pragma once
// SyntaxLabel: what a diagnostic record says was expected or seen. A small
// value copied freely: a punctuation kind, a reserved word or one of the
// named labels below, or the none label where a record's label is optional.

#include <cstdint>
#include <optional>
#include <string_view>

#include "ql/lexer/keyword.h"
#include "ql/lexer/punct_kind.h"

namespace nuxo::ql {

// Named labels in their fixed order; the comment gives the label's raw value.
enum class NamedLabel : std::uint8_t {
  QueryClause = 0,  // 36
  AllAnyNoneSingle,  // 37
  For,  // 38
  OrderBy,  // 39
  OrderByClause,  // 40
  RelationshipPattern,  // 41
  MatchOrCreate,  // 42
  InfixOperator,  // 43
  StartsWith,  // 44
  EndsWith,  // 45
  IsNot,  // 46
  UnionAll,  // 47
  Integer,  // 48
  FunctionArgument,  // 49
  FunctionArguments,  // 50
  FunctionName,  // 51
  Expression,  // 52
  Key,  // 53
  Value,  // 54
  VariableName,  // 55
  PredicateExpression,  // 56
  GraphPattern,  // 57
  GraphMatchPattern,  // 58
  VariableNameOrNodeLabelsOrProperties,  // 59
  NodeLabelsOrProperties,  // 60
  Label,  // 61
  Projection,  // 62
  ProjectionItem,  // 63
  ProjectionItemOrStar,  // 64
  NodePattern,  // 65
  Identifier,  // 66
  ProcedureInvocation,  // 67
  VariableOrProperty,  // 68
  NullOrNotNull,  // 69
  Query,  // 70
  Range,  // 71
  Properties,  // 72
  Labels,  // 73
  StandaloneCall,  // 74
  MatchClause,  // 75
  UnwindClause,  // 76
  CallClause,  // 77
  CreateClause,  // 78
  MergeClause,  // 79
  WhereClause,  // 80
  SetClause,  // 81
  DeleteClause,  // 82
  RemoveClause,  // 83
  WithClause,  // 84
  ReturnClause,  // 85
  WherePredicate,  // 86
  YieldStar,  // 87
  YieldItems,  // 88
  SkipClause,  // 89
  LimitClause,  // 90
  NotImplementedYet,  // 91
};

inline constexpr std::uint8_t kNamedLabelCount = 56;

// Raw layout (shared with the grammar's records): the low 32 bits are a tag,
// 0..35 a punctuation kind, 36..91 a named label, 92 a punctuation kind held
// in bits 32..39, 93 a reserved word whose KeywordId is in bits 32..47. The
// none label is a tag outside that range.
class SyntaxLabel {
 public:
  static constexpr std::uint32_t kNamedBase = 36;
  static constexpr std::uint32_t kPunctTag = 92;
  static constexpr std::uint32_t kKeywordTag = 93;
  static constexpr std::uint32_t kNoneTag = 0xFFFFFFFFu;

  constexpr SyntaxLabel() : raw_(kNoneTag) {}
  constexpr SyntaxLabel(PunctKind kind) : raw_(static_cast<std::uint64_t>(kind)) {}
  constexpr SyntaxLabel(KeywordId id)
      : raw_(kKeywordTag | (static_cast<std::uint64_t>(id) << 32)) {}
  constexpr SyntaxLabel(NamedLabel label)
      : raw_(kNamedBase + static_cast<std::uint64_t>(label)) {}

  static constexpr SyntaxLabel none() { return SyntaxLabel(); }
  // Decodes a raw value; nullopt when it names no label (and is not none).
  static std::optional<SyntaxLabel> from_raw(std::uint64_t raw);

  constexpr std::uint64_t raw() const { return raw_; }
  constexpr std::uint32_t tag() const { return static_cast<std::uint32_t>(raw_); }
  constexpr bool is_none() const { return tag() == kNoneTag; }
  constexpr bool present() const { return !is_none(); }

  std::optional<PunctKind> punct() const;
  std::optional<KeywordId> keyword() const;
  std::optional<NamedLabel> named() const;

  friend constexpr bool operator==(SyntaxLabel, SyntaxLabel) = default;

 private:
  explicit constexpr SyntaxLabel(std::uint64_t raw, int) : raw_(raw) {}
  std::uint64_t raw_;
};

static_assert(sizeof(SyntaxLabel) == 8);

// The label's display text, a static text (empty for none); never allocates.
std::string_view syntax_label_text(SyntaxLabel label);

std::string_view named_label_text(NamedLabel label);

}  // namespace nuxo::ql
