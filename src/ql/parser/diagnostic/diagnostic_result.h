#pragma once
// What a rule of the diagnostic parser says about the stretch it explained:
// nothing, an ordered list of records, or such a list grouped with the
// element it is about. The grouped form and a description carried by an
// empty result let the next part of a clause name what came before it
// ("Missing Expression after 'WHERE'"). Results are combined only by merge,
// in source order; records are never sorted or de-duplicated.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "ql/diagnostics/diagnostic_record.h"
#include "ql/diagnostics/syntax_context.h"
#include "ql/diagnostics/syntax_label.h"
#include "ql/lexer/token_range.h"

namespace nuxo::ql::parser {

// An element the diagnostic parser recognised: how records name it, where it
// stands and the construct it belongs to.
struct ElementDescription {
  SyntaxLabel label;
  TokenRange span;
  SyntaxContext context{};
  friend bool operator==(const ElementDescription&, const ElementDescription&) = default;
};

class DiagnosticResult {
 public:
  enum class Form : std::uint8_t { None, Records, Grouped };

  // Nothing to report, optionally naming the element just recognised.
  static DiagnosticResult none(std::optional<ElementDescription> described = std::nullopt) {
    return DiagnosticResult(Form::None, {}, described);
  }
  // A plain list; it may be empty (the value that stops a clause's parts).
  static DiagnosticResult records(DiagnosticList list) { return DiagnosticResult(Form::Records, std::move(list), {}); }
  static DiagnosticResult record(DiagnosticRecord r);
  // The one-record constructors of diagnostic_record.h; absent gives none.
  static DiagnosticResult from(DiagnosticOutcome outcome);
  static DiagnosticResult grouped(DiagnosticList list, ElementDescription group) {
    return DiagnosticResult(Form::Grouped, std::move(list), group);
  }

  Form form() const { return form_; }
  bool is_none() const { return form_ == Form::None; }
  bool is_plain_records() const { return form_ == Form::Records; }
  bool is_grouped() const { return form_ == Form::Grouped; }

  const DiagnosticList& list() const { return list_; }
  DiagnosticList take_list() && { return std::move(list_); }
  // What an empty result carries or a grouped one is about; never set on a
  // plain list.
  const std::optional<ElementDescription>& described() const { return described_; }

  // The result of a nested stretch as seen from the enclosing input: the
  // records grouped with `group`; an empty result stays as it is.
  DiagnosticResult grouped_as(ElementDescription group) &&;

  // Moves every span (records and description) by `offset` tokens: from the
  // positions of a nested stretch to those of the input around it.
  void shift(std::size_t offset);

  // A then B: an empty side gives the other; otherwise B's records follow
  // A's, grouped (with B's description) only when both were grouped.
  friend DiagnosticResult merge(DiagnosticResult a, DiagnosticResult b);

  friend bool operator==(const DiagnosticResult&, const DiagnosticResult&) = default;

 private:
  DiagnosticResult(Form form, DiagnosticList list, std::optional<ElementDescription> described)
      : form_(form), list_(std::move(list)), described_(described) {}

  Form form_ = Form::None;
  DiagnosticList list_;
  std::optional<ElementDescription> described_;
};

}  // namespace nuxo::ql::parser
