#pragma once
// Names in the syntax tree: a symbolic name (an identifier or a reserved word)
// as written, unescaped and without backticks, with the span of its token.

#include <string>
#include <vector>

#include "ql/syntax/span.h"

namespace nuxo::ql::syntax {

struct Name {
  std::string text;
  TokenRange span;
  friend bool operator==(const Name&, const Name&) = default;
};

// The texts of `names`, in order.
inline std::vector<std::string> name_texts(const std::vector<Name>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(n.text);
  return out;
}

// A dotted name: db.index.fulltext.queryNodes has the namespace parts db,
// index and fulltext and the name queryNodes. Functions and procedures.
struct FunctionName {
  std::vector<Name> namespace_parts;  // possibly empty
  Name name;
  friend bool operator==(const FunctionName&, const FunctionName&) = default;
};

}  // namespace nuxo::ql::syntax
