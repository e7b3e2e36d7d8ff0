/*
 * Resolves a function name to a Builtin, checks how many arguments it was given, and builds the IR
 * expression for builtins that need nothing but one argument. The three functions share no state
 * and do not call each other, so a caller chains them: find_builtin, then check_builtin_arity,
 * then unary_builtin. An empty result means something different in each: an unknown name, an
 * accepted count, and a builtin that has to be built elsewhere.
 */
#include "core/engine/ir/builtin_functions.h"

#include <array>
#include <utility>

#include "core/engine/engine_messages.h"
#include "types/ascii.h"

namespace nuxo::core {
namespace {

// Keys are matched without regard to ASCII case, so their lower-case spelling is only a
// convention. The array size has to follow the number of entries: too small does not compile,
// while too large leaves value-initialised pairs at the end whose empty key would match an empty
// name. A new builtin also needs a case in both switches below, which have no default, so that a
// compiler can warn about a missing one.
constexpr std::array<std::pair<std::string_view, Builtin>, 37> kNames = {{
    {"id", Builtin::Id},
    {"type", Builtin::Type},
    {"labels", Builtin::Labels},
    {"nodes", Builtin::Nodes},
    {"relationships", Builtin::Relationships},
    {"length", Builtin::Length},
    {"keys", Builtin::Keys},
    {"properties", Builtin::Properties},
    {"size", Builtin::Size},
    {"head", Builtin::Head},
    {"last", Builtin::Last},
    {"tail", Builtin::Tail},
    {"reverse", Builtin::Reverse},
    {"__nuxo_all", Builtin::All},
    {"__nuxo_any", Builtin::Any},
    {"__nuxo_single", Builtin::Single},
    {"tointeger", Builtin::ToInteger},
    {"tofloat", Builtin::ToFloat},
    {"toboolean", Builtin::ToBoolean},
    {"tostring", Builtin::ToString},
    {"lower", Builtin::Lower},
    {"tolower", Builtin::ToLower},
    {"trim", Builtin::Trim},
    {"substring", Builtin::Substring},
    {"ceil", Builtin::Ceil},
    {"round", Builtin::Round},
    {"rand", Builtin::Rand},
    {"abs", Builtin::Abs},
    {"sqrt", Builtin::Sqrt},
    {"sign", Builtin::Sign},
    {"vector.similarity.cosine", Builtin::VectorSimilarityCosine},
    {"split", Builtin::Split},
    {"range", Builtin::Range},
    {"coalesce", Builtin::Coalesce},
    {"ifnull", Builtin::IfNull},
    {"startnode", Builtin::StartNode},
    {"endnode", Builtin::EndNode},
}};

}  // namespace

// Scans the table in order and compares the whole name, dots included: toInteger and TOINTEGER
// both find the tointeger entry, while similarity.cosine alone finds nothing.
std::optional<Builtin> find_builtin(std::string_view name) {
  for (const auto& [key, fn] : kNames) {
    if (types::ascii_iequals(name, key)) return fn;
  }
  return std::nullopt;
}

// Moves from arg only in the cases that return an expression. On nullopt arg is untouched, so the
// caller can still use it to build the expression another way. The argument count is not checked
// here.
std::optional<IRExprT> unary_builtin(Builtin fn, IRExprT& arg) {
  using E = IRExprT;
  switch (fn) {
    case Builtin::Type: return E::Type{std::move(arg)};
    case Builtin::Labels: return E::Labels{std::move(arg), {}};
    case Builtin::Nodes: return E::PathNodes{std::move(arg)};
    case Builtin::Relationships: return E::PathRels{std::move(arg)};
    case Builtin::Length: return E::PathLength{std::move(arg)};
    case Builtin::Keys: return E::Keys{std::move(arg)};
    case Builtin::Size: return E::Size{std::move(arg)};
    case Builtin::Head: return E::Head{std::move(arg)};
    case Builtin::Last: return E::Last{std::move(arg)};
    case Builtin::Reverse: return E::Reverse{std::move(arg)};
    case Builtin::All: return E::All{std::move(arg)};
    case Builtin::Any: return E::Any{std::move(arg)};
    case Builtin::Single: return E::Single{std::move(arg)};
    case Builtin::ToInteger: return E::ToInteger{std::move(arg)};
    case Builtin::ToFloat: return E::ToFloat{std::move(arg)};
    case Builtin::ToBoolean: return E::ToBoolean{std::move(arg)};
    case Builtin::ToString: return E::ToString{std::move(arg)};
    // Two names, one IR node: from here on lower and toLower cannot be told apart.
    case Builtin::Lower:
    case Builtin::ToLower: return E::Lower{std::move(arg)};
    case Builtin::Trim: return E::Trim{std::move(arg)};
    case Builtin::Ceil: return E::Ceil{std::move(arg)};
    case Builtin::Abs: return E::Abs{std::move(arg)};
    case Builtin::Sqrt: return E::Sqrt{std::move(arg)};
    case Builtin::StartNode: return E::StartNode{std::move(arg)};
    case Builtin::EndNode: return E::EndNode{std::move(arg)};
    // Being listed here does not mean taking several arguments: id, properties, tail and sign
    // accept exactly one, yet have no single-argument form in this function. Listing them by name
    // instead of using a default keeps the switch exhaustive.
    case Builtin::Id:
    case Builtin::Properties:
    case Builtin::Tail:
    case Builtin::Substring:
    case Builtin::Round:
    case Builtin::Rand:
    case Builtin::Sign:
    case Builtin::VectorSimilarityCosine:
    case Builtin::Split:
    case Builtin::Range:
    case Builtin::Coalesce:
    case Builtin::IfNull: return std::nullopt;
  }
  // Reached only if fn holds a value outside the enumerators; without it that path would run off
  // the end of the function.
  return std::nullopt;
}

// The returned string is the error text, so a caller must treat a present value as failure. Only
// the count is examined, not the kind of the arguments.
std::optional<std::string> check_builtin_arity(Builtin fn, std::size_t n) {
  auto exactly_one = [&](std::string_view name) -> std::optional<std::string> {
    if (n == 1) return std::nullopt;
    return msg::expects_exactly_one_argument(name);
  };
  switch (fn) {
    case Builtin::Id: return exactly_one("id");
    case Builtin::Type: return exactly_one("type");
    case Builtin::Labels: return exactly_one("labels");
    case Builtin::Nodes: return exactly_one("nodes");
    case Builtin::Relationships: return exactly_one("relationships");
    case Builtin::Keys: return exactly_one("keys");
    case Builtin::Properties: return exactly_one("properties");
    case Builtin::Size: return exactly_one("size");
    case Builtin::Head: return exactly_one("head");
    case Builtin::Last: return exactly_one("last");
    case Builtin::Tail: return exactly_one("tail");
    case Builtin::Reverse: return exactly_one("reverse");
    case Builtin::All: return exactly_one("__nuxo_all");
    case Builtin::Any: return exactly_one("__nuxo_any");
    case Builtin::Single: return exactly_one("__nuxo_single");
    case Builtin::ToInteger: return exactly_one("toInteger");
    case Builtin::ToFloat: return exactly_one("toFloat");
    case Builtin::ToBoolean: return exactly_one("toBoolean");
    case Builtin::ToString: return exactly_one("toString");
    case Builtin::Trim: return exactly_one("trim");
    case Builtin::Ceil: return exactly_one("ceil");
    case Builtin::Abs: return exactly_one("abs");
    case Builtin::Sqrt: return exactly_one("sqrt");
    case Builtin::Sign: return exactly_one("sign");
    case Builtin::StartNode: return exactly_one("startNode");
    case Builtin::EndNode: return exactly_one("endNode");
    case Builtin::Lower:
    case Builtin::ToLower:
      if (n == 1) return std::nullopt;
      return std::string(msg::kToLowerArity);
    // The last argument is optional, as it is for round and range: two or three pass, one or four
    // give the message.
    case Builtin::Substring:
      if (n == 2 || n == 3) return std::nullopt;
      return msg::expects_two_or_three_arguments("substring");
    case Builtin::Round:
      if (n == 1 || n == 2) return std::nullopt;
      return std::string(msg::kRoundArity);
    case Builtin::Rand:
      if (n == 0) return std::nullopt;
      return std::string(msg::kRandArity);
    case Builtin::VectorSimilarityCosine:
      if (n == 2) return std::nullopt;
      return msg::expects_exactly_two_arguments("vector.similarity.cosine");
    case Builtin::Split:
      if (n == 2) return std::nullopt;
      return msg::expects_exactly_two_arguments("split");
    case Builtin::Range:
      if (n == 2 || n == 3) return std::nullopt;
      return msg::range_arity(n);
    // There is no upper limit, so one argument is enough and only an empty list is refused.
    case Builtin::Coalesce:
    case Builtin::IfNull:
      if (n >= 1) return std::nullopt;
      return msg::expects_at_least_one_argument("coalesce");
    // Every count passes for length, so nullopt does not prove here that there is exactly one
    // argument.
    case Builtin::Length: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace nuxo::core
