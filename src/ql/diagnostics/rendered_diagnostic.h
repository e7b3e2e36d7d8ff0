#pragma once
// The texts and places of one error report: the renderer-ready form of a
// diagnostic, and the message builders that make it from a DiagnosticKind.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ql/diagnostics/source_location.h"
#include "ql/diagnostics/syntax_diagnostic.h"
#include "ql/diagnostics/syntax_label.h"

namespace nuxo::ql {

struct SecondaryLabel {
  std::string text;
  SourceLocation location;
  friend bool operator==(const SecondaryLabel&, const SecondaryLabel&) = default;
};

struct RenderedDiagnostic {
  struct Labelled {
    std::string primary_text;
    std::optional<std::string> header;  // absent: the primary text is the header
    SourceLocation location;
    std::vector<SecondaryLabel> secondary;
    friend bool operator==(const Labelled&, const Labelled&) = default;
  };
  struct MessageOnly {
    std::string text;
    friend bool operator==(const MessageOnly&, const MessageOnly&) = default;
  };

  std::variant<Labelled, MessageOnly> value;
  friend bool operator==(const RenderedDiagnostic&, const RenderedDiagnostic&) = default;
};

// How a message names an element of the script: the excerpt when it has fewer
// than 21 characters (it was not shortened), else the label's text.
std::string short_element_text(std::string_view excerpt, SyntaxLabel label);

// The texts of one diagnostic kind, one builder per kind.
RenderedDiagnostic::Labelled render_diagnostic(const DiagnosticKind& kind);

}  // namespace nuxo::ql
