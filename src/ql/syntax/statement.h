#pragma once
// Statements and the script: what the compliant parser yields and the
// analyzer reads.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ql/syntax/command.h"
#include "ql/syntax/query.h"
#include "ql/syntax/span.h"

namespace nuxo::ql::syntax {

// The value of PRAGMA name = value or PRAGMA name(value). Do not reorder the
// alternatives: they are the kinds 0 identifier, 1 integer, 2 string.
struct PragmaArg {
  struct Identifier {
    std::string text;
    friend bool operator==(const Identifier&, const Identifier&) = default;
  };
  struct String {
    std::string text;  // escapes decoded
    friend bool operator==(const String&, const String&) = default;
  };

  std::variant<Identifier, std::uint64_t, String> value;  // an integer is a magnitude, as in IntegerLiteral
  TokenRange span;  // the value's token
  friend bool operator==(const PragmaArg&, const PragmaArg&) = default;
};

// PRAGMA a.b.c [= value | (value)]
struct Pragma {
  std::string name;  // the dotted name as one text: "a.b.c"
  std::optional<PragmaArg> argument;
  friend bool operator==(const Pragma&, const Pragma&) = default;
};

// EXPLAIN [ANALYZE] query
struct Explain {
  Query query;
  bool analyze = false;
  friend bool operator==(const Explain&, const Explain&) = default;
};

// ANALYZE alone.
struct Analyze {
  friend bool operator==(const Analyze&, const Analyze&) = default;
};

struct Statement {
  std::variant<Query, Pragma, Explain, Analyze, Command> node;
  TokenRange span;
  friend bool operator==(const Statement&, const Statement&) = default;
};

// The statements of a script in source order; empty for "" and ";".
using Script = std::vector<Statement>;

}  // namespace nuxo::ql::syntax
