/*
 * Turns syntax nodes into text by walking them and appending to one string kept in a Printer. Each
 * print_tree overload sets up a Printer, starts it at the root and takes the string out at the
 * end. The print overloads are entry points for roots and boxed children; they hand variants to
 * alternative(), which picks a write overload by the type held. Nodes shown as Kind(...) go
 * through node(), which receives fields as callbacks and runs those it needs in order. Children
 * held in a Box pass through the stack guard, and spans follow the text they belong to.
 */
#include "ql/syntax/tree_printer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "ql/support/stack_guard.h"
#include "types/json_writer.h"

namespace nuxo::ql::syntax {
namespace {

// Indexed by the stored codes.
constexpr std::string_view kInfixNames[] = {"Or",  "Xor", "And",        "Eq",       "Ne",       "Lt", "Gt",
                                            "Le",  "Ge",  "StartsWith", "EndsWith", "Contains", "In", "Add",
                                            "Sub", "Mul", "Div",        "Mod",      "Pow"};
// Ties the table's length to Power, so an operator inserted before it without a name here fails to
// compile. Neither a changed order nor an enumerator added after Power is caught: keep names and
// codes in step by hand.
static_assert(std::size(kInfixNames) == static_cast<std::size_t>(InfixOperator::Power) + 1);

constexpr std::string_view kPrefixNames[] = {"Not", "Pos", "Neg"};
static_assert(std::size(kPrefixNames) == static_cast<std::size_t>(PrefixOperator::Minus) + 1);

constexpr std::string_view kQuantifierNames[] = {"All", "Any", "None", "Single"};
static_assert(std::size(kQuantifierNames) == static_cast<std::size_t>(QuantifierKind::Single) + 1);

// Canonical spellings, indexed by TypeAtomKind.
constexpr std::string_view kTypeAtomTexts[] = {
    "NOTHING",
    "NULL",
    "BOOLEAN",
    "VARCHAR",
    "STRING",
    "INTEGER",
    "SIGNED INTEGER",
    "FLOAT",
    "DATE",
    "LOCAL TIME",
    "LOCAL DATETIME",
    "ZONED TIME",
    "ZONED DATETIME",
    "TIME WITH TIME ZONE",
    "TIME WITHOUT TIME ZONE",
    "TIMESTAMP WITH TIME ZONE",
    "TIMESTAMP WITHOUT TIME ZONE",
    "DURATION",
    "POINT",
    "NODE",
    "VERTEX",
    "RELATIONSHIP",
    "EDGE",
    "MAP",
    "LIST",
    "PATH",
    "PATHS",
    "PROPERTY VALUE",
    "ANY NODE",
    "ANY VERTEX",
    "ANY RELATIONSHIP",
    "ANY EDGE",
    "ANY MAP",
    "ANY PROPERTY VALUE",
    "ANY VALUE",
    "ANY",
};
// Compares the count alone. Two swapped spellings would still compile and print the wrong type, so
// a new kind must be entered at its own position.
static_assert(std::size(kTypeAtomTexts) == kTypeAtomKindCount);

// The enum's stored code is the index and nothing checks its range, so the value must be a real
// enumerator of the enum that the table was written for.
template <class Enum, std::size_t N>
std::string_view table_text(const std::string_view (&table)[N], Enum e) {
  return table[static_cast<std::size_t>(e)];
}

// The empty word is not reached from entity_kind, which skips its writer for NotGiven. The "?"
// covers a value outside the enumerators and keeps control from running off the end of the
// function.
std::string_view entity_word(ConstraintEntity e) {
  switch (e) {
    case ConstraintEntity::Node: return "NODE";
    case ConstraintEntity::Relationship: return "RELATIONSHIP";
    case ConstraintEntity::NotGiven: return "";
  }
  return "?";
}

// Accepts ASCII letters, digits and underscore, with no digit in front: "x1" passes, while "1x",
// the empty string and a name with an accented letter do not.
bool is_ascii_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    if (!(letter || (digit && i > 0))) return false;
  }
  return true;
}

// The empty string fails, so a parameter with an empty name does not pass as a number. Leading
// zeros are accepted.
bool is_decimal_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// One field of a node. A value field prints through its writer, or `absent`
// when it is absent and a later field is present; a flag prints its keyword
// when set and nothing otherwise.
class Field {
 public:
  // Keeps the address of the callable, not a copy, next to a captureless function that casts the
  // address back to its real type. This avoids an allocation per field, but the callable has to
  // stay alive until write() has run.
  template <class F>
  Field(bool present, std::string_view absent, const F& write)
      : present_(present), absent_(absent), fn_(&write), call_([](const void* f) { (*static_cast<const F*>(f))(); }) {}
  Field(bool set, std::string_view keyword) : present_(set), keyword_(keyword) {}

  // A flag is recognised by its missing call function. write() calls through that pointer without
  // a test, so it must not be used on a flag.
  bool is_flag() const { return call_ == nullptr; }
  bool present() const { return present_; }
  std::string_view absent() const { return absent_; }
  std::string_view keyword() const { return keyword_; }
  void write() const { call_(fn_); }

 private:
  bool present_;
  std::string_view absent_;
  std::string_view keyword_;
  const void* fn_ = nullptr;
  void (*call_)(const void*) = nullptr;
};

class Printer {
 public:
  explicit Printer(TreePrintOptions options) : options_(options) {}

  // Moves the text out of the Printer, so it has to be the last call made on it.
  std::string take() { return std::move(out_); }

  // ---- shared pieces ------------------------------------------------------

  void span(TokenRange s) {
    // Testing the option here lets callers ask for a span unconditionally. A node covering tokens
    // 3 and 4 has start 3 and end 5 and gets "@3..5".
    if (!options_.spans) return;
    out_ += '@';
    out_ += std::to_string(s.start);
    out_ += "..";
    out_ += std::to_string(s.end);
  }

  void name_text(std::string_view text) {
    // Some valid identifiers are quoted too: a bare _ would read as the mark for an absent field,
    // and true, false and null would read as literals. The comparison is case-sensitive, so True
    // stays bare.
    if (is_ascii_identifier(text) && text != "_" && text != "true" && text != "false" && text != "null") {
      out_ += text;
      return;
    }
    out_ += '`';
    for (char c : text) {
      // A backtick inside the name is doubled so that it cannot be taken for the closing one: a`b
      // prints as `a``b`.
      if (c == '`') out_ += '`';
      out_ += c;
    }
    out_ += '`';
  }

  void name(const Name& n) {
    name_text(n.text);
    span(n.span);
  }

  void names(const std::vector<Name>& ns, std::string_view separator) {
    for (std::size_t i = 0; i < ns.size(); ++i) {
      if (i > 0) out_ += separator;
      name(ns[i]);
    }
  }

  // With spans on, each part carries its own span before the dot, as in a@0..1.b@2..3.
  void function_name(const FunctionName& f) {
    for (const Name& part : f.namespace_parts) {
      name(part);
      out_ += '.';
    }
    name(f.name);
  }

  void string_literal(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out_ += '\'';
    for (char c : text) {
      switch (c) {
        case '\\': out_ += "\\\\"; break;
        case '\'': out_ += "\\'"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            out_ += "\\u00";
            out_ += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            out_ += kHex[static_cast<unsigned char>(c) & 0xF];
          } else {
            out_ += c;
          }
      }
    }
    out_ += '\'';
  }

  void integer(const IntegerLiteral& v) {
    // The radix is the one written.
    const std::uint64_t u = v.value;
    // The longest text is a 64-bit value in octal, 22 digits, so std::to_chars has room in each
    // case and its error code is not examined.
    char buf[32];
    switch (v.radix) {
      case IntegerRadix::Decimal: {
        auto r = std::to_chars(buf, buf + sizeof buf, u);
        out_.append(buf, r.ptr);
        return;
      }
      case IntegerRadix::Hexadecimal: {
        auto r = std::to_chars(buf, buf + sizeof buf, u, 16);
        out_ += "0x";
        // std::to_chars writes hexadecimal digits in lower case. They are raised here while the
        // prefix stays lower case, so 255 prints as 0xFF.
        for (char* p = buf; p != r.ptr; ++p) out_ += (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 'a' + 'A') : *p;
        return;
      }
      case IntegerRadix::Octal: {
        auto r = std::to_chars(buf, buf + sizeof buf, u, 8);
        out_ += "0o";
        out_.append(buf, r.ptr);
        return;
      }
    }
  }

  void real(double v) {
    // NaN and the infinities are settled first so that write_float_text receives only finite
    // values. A NaN prints without its sign.
    if (std::isnan(v)) {
      out_ += "nan";
    } else if (std::isinf(v)) {
      out_ += v < 0 ? "-inf" : "inf";
    } else {
      (void)types::write_float_text(out_, v);  // finite: cannot fail
    }
  }

  // Kind(fields) with the trailing-absent and flag rules of the header.
  void node(std::string_view kind, std::initializer_list<Field> fields) {
    out_ += kind;
    // The first pass finds the last present field, because an absent field is shown only when
    // something present comes after it. The mark holds the later field's position: a SinglePart
    // with just a RETURN prints as SinglePart([], [], Return([x])), and without the marks the
    // RETURN could be taken for the reading clauses.
    const Field* last = nullptr;
    for (const Field& f : fields) {
      if (f.present()) last = &f;
    }
    // With no field present the kind stands alone, without empty parentheses.
    if (last == nullptr) return;
    out_ += '(';
    bool first = true;
    for (const Field& f : fields) {
      // An unset flag leaves no mark and no comma. This is unambiguous because a set flag prints
      // its own keyword and so needs no fixed position.
      if (!f.present() && f.is_flag()) continue;
      if (!first) out_ += ", ";
      first = false;
      if (f.present() && f.is_flag()) {
        out_ += f.keyword();
      } else if (f.present()) {
        f.write();
      } else {
        out_ += f.absent();
      }
      // Both loops walk the same array, so comparing addresses identifies the field found above.
      // Whatever follows it is absent and is dropped.
      if (&f == last) break;
    }
    out_ += ')';
  }

  // The writers must outlive the node() call: pass lambdas written in the
  // call's argument list.
  template <class F>
  static Field value(bool present, const F& write) {
    return Field(present, "_", write);
  }
  // Differs from value() in its mark: an empty list that has to hold its place prints as [] and
  // not as _. The caller passes whether the list has elements.
  template <class F>
  static Field list(bool non_empty, const F& write) {
    return Field(non_empty, "[]", write);
  }
  static Field flag(bool set, std::string_view keyword) { return Field(set, keyword); }

  template <class T, class Each>
  void bracketed(const std::vector<T>& items, const Each& each) {
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out_ += ", ";
      each(items[i]);
    }
    out_ += ']';
  }

  // Node types nest in cycles through a Box, so guarding this one step covers recursion as deep as
  // the input goes. Printing a boxed child by calling print(*b) directly would bypass the guard.
  // The boxed type needs a print overload.
  template <class T>
  void boxed(const Box<T>& b) {
    guarded_recursion([&] { print(*b); });
  }

  // Writes nothing for an empty optional. Callers pair it with has_value() in value(), so the mark
  // for a missing part comes from node().
  template <class T>
  void optional_boxed(const std::optional<Box<T>>& b) {
    if (b) boxed(*b);
  }

  // Each type in the variant needs a write overload, and a new one without it normally fails to
  // compile. Beware of types that convert implicitly to bool or to an integer: they would silently
  // select those overloads.
  template <class... T>
  void alternative(const std::variant<T...>& v) {
    std::visit([this](const auto& x) { this->write(x); }, v);
  }

  // Lets a variant hold an alternative in a Box: alternative() calls write, and this passes the
  // content on to print through the guard.
  template <class T>
  void write(const Box<T>& b) {
    boxed(b);
  }

  // ---- expressions ----------------------------------------------------------

  void print(const Expression& e) { alternative(e.node); }

  // The operator itself is the kind, so no operator field is needed. A chain such as 1+1+1, which
  // folds to the left, prints as Add(Add(1, 1), 1).
  void write(const InfixOperation& n) {
    node(table_text(kInfixNames, n.op), {value(true, [&] { boxed(n.left); }), value(true, [&] { boxed(n.right); })});
    span(n.span);
  }

  void write(const PrefixOperation& n) {
    node(table_text(kPrefixNames, n.op), {value(true, [&] { boxed(n.operand); })});
    span(n.span);
  }

  void write(const NullTest& n) {
    node(n.negated ? "IsNotNull" : "IsNull", {value(true, [&] { boxed(n.operand); })});
    span(n.span);
  }

  // The base expression is stored beside the variant of forms and not inside it, so it is handed
  // to the accessor overloads separately. The span is added once here for the three forms.
  void write(const Accessor& n) {
    std::visit([&](const auto& form) { accessor(form, n.base); }, n.form);
    span(n.span);
  }

  void accessor(const Accessor::Index& f, const Box<Expression>& base) {
    node("Index", {value(true, [&] { boxed(base); }), value(true, [&] { boxed(f.index); })});
  }

  // With only an upper bound of 2 this gives Slice(x, _, 2), with only a lower bound of 1 Slice(x,
  // 1), and with neither Slice(x).
  void accessor(const Accessor::Slice& f, const Box<Expression>& base) {
    node("Slice", {value(true, [&] { boxed(base); }), value(f.from.has_value(), [&] { optional_boxed(f.from); }),
                   value(f.to.has_value(), [&] { optional_boxed(f.to); })});
  }

  void accessor(const Accessor::PropertyLookup& f, const Box<Expression>& base) {
    node("Prop", {value(true, [&] { boxed(base); }), value(true, [&] { name(f.property); })});
  }

  void write(const LabelTest& n) {
    node("LabelTest", {value(true, [&] { boxed(n.base); }), value(true, [&] { label_list(n.labels); })});
    span(n.span);
  }

  // ---- atoms ----------------------------------------------------------------

  void print(const Atom& a) {
    // The atom's span is added after whatever the alternative wrote, so text that already ends in
    // a span, such as that of a name, is followed by a second one.
    alternative(a.node);
    span(a.span);
  }

  void write(const Literal& l) { alternative(l.value); }
  void write(bool b) { out_ += b ? "true" : "false"; }
  void write(const NullLiteral&) { out_ += "null"; }
  void write(const StringLiteral& s) { string_literal(s.text); }
  void write(const IntegerLiteral& i) { integer(i); }
  void write(const FloatLiteral& f) { real(f.value); }

  void write(const ListLiteral& l) {
    out_ += '[';
    bool first = true;
    // The callback receives no index, so a flag decides on the separator: std::exchange returns
    // the old value, true for the first element only, and clears it in the same step.
    l.all_items([&](const Expression& e) {
      if (!std::exchange(first, false)) out_ += ", ";
      print(e);
      return true;
    });
    out_ += ']';
  }

  void write(const MapLiteral& m) {
    out_ += '{';
    // Entries appear in stored order, with nothing sorted or merged, so a repeated key shows up
    // each time.
    for (std::size_t i = 0; i < m.entries.size(); ++i) {
      if (i > 0) out_ += ", ";
      name(m.entries[i].key);
      out_ += ": ";
      print(m.entries[i].value);
    }
    out_ += '}';
    span(m.span);
  }

  void write(const Parameter& p) {
    out_ += '$';
    // The dollar sign already marks a parameter, so digits and words like true can stay bare here
    // although name_text would quote them: $1 and $true. Other names, such as one with a space,
    // still get backticks.
    if (is_decimal_digits(p.name) || is_ascii_identifier(p.name)) {
      out_ += p.name;
    } else {
      name_text(p.name);
    }
    span(p.span);
  }

  void write(const CaseExpression& c) {
    // The list of alternatives counts as present even when empty, so a missing subject shows as _
    // in front of it: Case(_, [When(a, b)]).
    node("Case", {value(c.subject.has_value(), [&] { optional_boxed(c.subject); }),
                  list(true,
                       [&] {
                         bracketed(c.alternatives, [&](const CaseAlternative& a) {
                           node("When", {value(true, [&] { boxed(a.when); }), value(true, [&] { boxed(a.then); })});
                         });
                       }),
                  value(c.otherwise.has_value(), [&] { optional_boxed(c.otherwise); })});
  }

  void write(const CountStar&) { out_ += "CountStar"; }

  // x, list, where and, for a list comprehension, the projection.
  void filter(std::string_view kind, const FilterExpression& f, const std::optional<Box<Expression>>& projection) {
    // Comprehensions and quantifiers share this layout. A comprehension with a projection but no
    // condition prints as ListComprehension(x, xs, _, y); a quantifier passes no projection, so
    // its text ends at the condition or at the list.
    node(kind, {value(true, [&] { name(f.variable); }), value(true, [&] { boxed(f.list); }),
                value(f.where.has_value(), [&] { optional_boxed(f.where); }),
                value(projection.has_value(), [&] { optional_boxed(projection); })});
  }

  void write(const ListComprehension& c) { filter("ListComprehension", c.filter, c.projection); }
  void write(const Quantifier& q) { filter(table_text(kQuantifierNames, q.kind), q.filter, std::nullopt); }

  void print(const PatternComprehension& c) {
    // The path variable comes first and the pattern is always present, so a comprehension without
    // the variable starts with _.
    node("PatternComprehension",
         {value(c.path_variable.has_value(), [&] { name(*c.path_variable); }),
          value(true, [&] { relationships_pattern(c.pattern); }),
          value(c.where.has_value(), [&] { optional_boxed(c.where); }), value(true, [&] { boxed(c.projection); })});
  }

  void print(const RelationshipsPattern& p) {
    node("RelationshipsPattern", {value(true, [&] { relationships_pattern(p); })});
  }

  void write(const Parenthesized& p) {
    // Written parentheses are a node of their own and stay visible, so (1) prints as Paren(1) and
    // can be told from 1.
    node("Paren", {value(true, [&] { boxed(p.inner); })});
  }

  void write(const FunctionInvocation& f) {
    // A call without arguments prints as Fn(f), and one with DISTINCT as Fn(count, DISTINCT, [x]).
    node("Fn", {value(true, [&] { function_name(f.name); }), flag(f.distinct, "DISTINCT"),
                list(!f.arguments.empty(), [&] { expressions(f.arguments); })});
  }

  void write(const ExistentialSubquery& s) {
    // Both bodies print under the kind Exists. The first field separates them: a full query starts
    // with RegularQuery, the short form with MATCH or the bracketed pattern.
    std::visit([this](const auto& body) { this->exists(body); }, s.body);
  }

  void exists(const Box<RegularQuery>& query) {
    node("Exists", {value(true, [&] { boxed(query); })});
  }

  void exists(const ExistentialSubquery::MatchBody& body) {
    node("Exists", {flag(body.match_keyword, "MATCH"), value(true, [&] { pattern(body.pattern); }),
                    value(body.where.has_value(), [&] { optional_boxed(body.where); })});
  }

  void write(const Variable& v) { name(v.name); }

  void expressions(const std::vector<Expression>& es) {
    bracketed(es, [&](const Expression& e) { print(e); });
  }

  void label_list(const std::vector<Name>& labels) {
    bracketed(labels, [&](const Name& l) { name(l); });
  }

  // ---- patterns -------------------------------------------------------------

  void node_pattern(const NodePattern& n) {
    out_ += '(';
    if (n.variable) name(*n.variable);
    for (const Name& l : n.labels) {
      out_ += ':';
      name(l);
    }
    if (n.properties) {
      // The space separates the properties from what stands before them, so it is left out when
      // they come first: (n:A {k: 1}) but ({k: 1}).
      if (n.variable || !n.labels.empty()) out_ += ' ';
      alternative(*n.properties);
    }
    out_ += ')';
    span(n.span);
  }

  // Writing nothing keeps *2 distinct from *2.., which OpenDots gives, and from *2..5, which a
  // bound gives.
  void range_upper(const RangeLiteral::NoDots&) {}
  void range_upper(const RangeLiteral::OpenDots&) { out_ += ".."; }
  void range_upper(const RangeBound& b) {
    out_ += "..";
    range_bound(b);
  }

  void range_bound(const RangeBound& b) {
    out_ += std::to_string(b.value);
    span(b.span);
  }

  void range(const RangeLiteral& r) {
    out_ += '*';
    if (r.lower) range_bound(*r.lower);
    std::visit([this](const auto& u) { this->range_upper(u); }, r.upper);
    span(r.span);
  }

  void relationship(const RelationshipPattern& r) {
    // Both sets the two arrowheads and gives <-[r]->. A direction that is none of the three tested
    // gives plain dashes on both sides.
    bool left = r.direction == RelationshipDirection::Left || r.direction == RelationshipDirection::Both;
    bool right = r.direction == RelationshipDirection::Right || r.direction == RelationshipDirection::Both;
    out_ += left ? "<-" : "-";
    // A detail that is present but empty still prints its brackets, so -[]- and -- remain
    // different trees. Its span goes right after the bracket, before the closing dash or arrow;
    // the span of the whole relationship follows that.
    if (r.detail) {
      const RelationshipDetail& d = *r.detail;
      out_ += '[';
      if (d.variable) name(*d.variable);
      if (!d.types.empty()) {
        out_ += ':';
        // One colon introduces the types and | separates them, as in [r:A|B*1..3], unlike node
        // labels, which each get a colon.
        names(d.types, "|");
      }
      if (d.range) range(*d.range);
      if (d.properties) {
        if (d.variable || !d.types.empty() || d.range) out_ += ' ';
        alternative(*d.properties);
      }
      out_ += ']';
      span(d.span);
    }
    out_ += right ? "->" : "-";
    span(r.span);
  }

  void chain(const PatternElementChain& c) {
    relationship(c.relationship);
    node_pattern(c.node);
  }

  void relationships_pattern(const RelationshipsPattern& p) {
    node_pattern(p.node);
    chain(p.first);
    for (const PatternElementChain& c : p.rest) chain(c);
  }

  void pattern_part(const PatternPart& p) {
    if (p.path_variable) {
      name(*p.path_variable);
      out_ += " = ";
    }
    node_pattern(p.element.node);
    for (const PatternElementChain& c : p.element.chain) chain(c);
    // Two spans follow in a fixed order, first the element's and then that of the whole part,
    // which also holds the path variable.
    span(p.element.span);
    span(p.span);
  }

  void pattern(const Pattern& p) {
    bracketed(p.parts, [&](const PatternPart& part) { pattern_part(part); });
    span(p.span);
  }

  // ---- clauses --------------------------------------------------------------

  void yield_item(const YieldItem& y) {
    name(y.field);
    if (y.alias) {
      out_ += " AS ";
      name(*y.alias);
    }
  }

  void write(const YieldItems& y) {
    node("Yield", {value(true, [&] { bracketed(y.items, [&](const YieldItem& i) { yield_item(i); }); }),
                   value(y.where.has_value(), [&] { optional_boxed(y.where); })});
    span(y.span);
  }

  void write(const YieldStar&) { out_ += "YieldStar"; }

  void write(const ExplicitProcedureInvocation& i) {
    // The kind records whether an argument list was written: p() prints as Invoke(p) and a bare p
    // as Implicit(p), though neither shows arguments.
    node("Invoke",
         {value(true, [&] { function_name(i.name); }), list(!i.arguments.empty(), [&] { expressions(i.arguments); })});
    span(i.span);
  }

  void write(const ImplicitProcedureInvocation& i) {
    node("Implicit", {value(true, [&] { function_name(i.name); })});
    span(i.span);
  }

  void print(const ReadingClause& c) {
    alternative(c.node);
    span(c.span);
  }

  void write(const ReadingClause::Match& m) {
    node("Match", {flag(m.optional, "OPTIONAL"), value(true, [&] { pattern(m.pattern); }),
                   value(m.where.has_value(), [&] { optional_boxed(m.where); })});
  }

  void write(const ReadingClause::Unwind& u) {
    node("Unwind", {value(true, [&] { boxed(u.expression); }), value(true, [&] { name(u.alias); })});
  }

  void write(const ReadingClause::InQueryCall& c) {
    node("InQueryCall",
         {value(true, [&] { write(c.invocation); }), value(c.yield.has_value(), [&] { write(*c.yield); })});
  }

  void property_expression(const PropertyExpression& p) {
    // The base is an atom and not an expression. With spans on, its span comes before the first
    // dot and each key adds its own.
    boxed(p.atom);
    for (const Name& k : p.keys) {
      out_ += '.';
      name(k);
    }
  }

  void write(const SetItem::Property& n) {
    node("SetProperty", {value(true, [&] { property_expression(n.target); }), value(true, [&] { boxed(n.value); })});
  }

  void write(const SetItem::Replace& n) {
    // The fields are the same as in SetMerge, so the kind name is the only thing that tells
    // replacing from merging.
    node("SetReplace", {value(true, [&] { name(n.variable); }), value(true, [&] { boxed(n.value); })});
  }

  void write(const SetItem::Merge& n) {
    node("SetMerge", {value(true, [&] { name(n.variable); }), value(true, [&] { boxed(n.value); })});
  }

  void write(const SetItem::Labels& n) {
    node("SetLabels", {value(true, [&] { name(n.variable); }), value(true, [&] { label_list(n.labels); })});
  }

  void write(const RemoveItem::Labels& n) {
    node("RemoveLabels", {value(true, [&] { name(n.variable); }), value(true, [&] { label_list(n.labels); })});
  }

  void write(const RemoveItem::Property& n) {
    node("RemoveProperty", {value(true, [&] { property_expression(n.target); })});
  }

  void set_items(const std::vector<SetItem>& items) {
    bracketed(items, [&](const SetItem& i) {
      alternative(i.node);
      span(i.span);
    });
  }

  void print(const UpdatingClause& c) {
    alternative(c.node);
    span(c.span);
  }

  void write(const UpdatingClause::Create& c) {
    node("Create", {value(true, [&] { pattern(c.pattern); })});
  }

  void write(const UpdatingClause::Merge& m) {
    // A MERGE holds a single pattern part, so it prints without the brackets that pattern() puts
    // around the parts of a CREATE.
    node("Merge", {value(true, [&] { pattern_part(m.part); }), list(!m.actions.empty(), [&] {
                     bracketed(m.actions, [&](const MergeAction& a) {
                       // Anything other than Match prints as OnCreate, so a further trigger would
                       // need its own case here.
                       node(a.on == MergeActionOn::Match ? "OnMatch" : "OnCreate",
                            {value(true, [&] { set_items(a.items); })});
                     });
                   })});
  }

  void write(const UpdatingClause::Delete& d) {
    node("Delete", {flag(d.detach, "DETACH"), value(true, [&] { expressions(d.expressions); })});
  }

  void write(const UpdatingClause::Set& s) {
    node("Set", {value(true, [&] { set_items(s.items); })});
  }

  void write(const UpdatingClause::Remove& r) {
    node("Remove", {value(true, [&] {
           bracketed(r.items, [&](const RemoveItem& i) {
             alternative(i.node);
             span(i.span);
           });
         })});
  }

  // ---- projections and queries -----------------------------------------------

  void projection_items(const ProjectionItems& p) {
    out_ += '[';
    bool first = true;
    // The star counts as the first element, so a following item gets its comma: [*, x AS y].
    if (p.star) {
      out_ += '*';
      first = false;
    }
    for (const ProjectionItem& item : p.items) {
      if (!first) out_ += ", ";
      first = false;
      boxed(item.expression);
      if (item.alias) {
        out_ += " AS ";
        name(*item.alias);
      }
    }
    out_ += ']';
  }

  void sort_item(const SortItem& s) {
    print(s.expression);
    switch (s.direction) {
      case SortDirection::Ascending: out_ += " ASC"; break;
      case SortDirection::Descending: out_ += " DESC"; break;
      // A direction left out prints nothing, which keeps x and x ASC apart in the text.
      case SortDirection::NotGiven: break;
    }
  }

  // `where` is the WHERE of a WITH; absent for RETURN and a body on its own.
  void projection(std::string_view kind, const ProjectionBody& b, const std::optional<Box<Expression>>& where) {
    // Skipped parts keep their places when a later one exists: a lone LIMIT 10 gives Return([x],
    // [], _, 10), and a WITH that has only a condition gives With([x], [], _, _, c). The condition
    // sits inside the parentheses although the span printed after them is the body's and not the
    // whole WITH's.
    node(kind, {flag(b.distinct, "DISTINCT"), value(true, [&] { projection_items(b.items); }),
                list(!b.order.empty(), [&] { bracketed(b.order, [&](const SortItem& s) { sort_item(s); }); }),
                value(b.skip.has_value(), [&] { optional_boxed(b.skip); }),
                value(b.limit.has_value(), [&] { optional_boxed(b.limit); }),
                value(where.has_value(), [&] { optional_boxed(where); })});
    span(b.span);
  }

  void print(const ProjectionBody& b) { projection("Projection", b, std::nullopt); }

  void with(const With& w) {
    projection("With", w.body, w.where);
    // Comes second, after the span of the body that projection() has written.
    span(w.span);
  }

  template <class Clause>
  void clauses(const std::vector<Clause>& cs) {
    bracketed(cs, [&](const Clause& c) { print(c); });
  }

  void write(const SinglePartQuery& q) {
    node("SinglePart", {list(!q.reading.empty(), [&] { clauses(q.reading); }),
                        list(!q.updating.empty(), [&] { clauses(q.updating); }),
                        value(q.return_body.has_value(), [&] { projection("Return", *q.return_body, std::nullopt); })});
    span(q.span);
  }

  void write(const MultiPartQuery& q) {
    // This node type has no span field. The final part writes its own span inside the parentheses,
    // and the enclosing SingleQuery adds one behind them.
    node("MultiPart", {value(true,
                             [&] {
                               bracketed(q.parts, [&](const WithPart& p) {
                                 node("Part", {list(!p.reading.empty(), [&] { clauses(p.reading); }),
                                               list(!p.updating.empty(), [&] { clauses(p.updating); }),
                                               value(true, [&] { with(p.with); })});
                               });
                             }),
                       value(true, [&] { write(q.final_part); })});
  }

  void print(const SingleQuery& q) {
    alternative(q.node);
    span(q.span);
  }

  void write(const RegularQuery& q) {
    // The unions stay a flat list beside the first query, and the kind of each entry says how it
    // is joined: RegularQuery(q1, [Union(q2), UnionAll(q3)]).
    node("RegularQuery", {value(true, [&] { print(q.first); }), list(!q.unions.empty(), [&] {
                            bracketed(q.unions, [&](const UnionPart& u) {
                              node(u.all ? "UnionAll" : "Union", {value(true, [&] { print(u.query); })});
                            });
                          })});
    span(q.span);
  }

  // The two names serve two callers: alternative() asks for write, while boxed() asks for print
  // when the query sits inside EXISTS.
  void print(const RegularQuery& q) { write(q); }

  void write(const StandaloneCall& c) {
    node("StandaloneCall",
         {value(true, [&] { alternative(c.invocation); }), value(c.yield.has_value(), [&] { alternative(*c.yield); })});
  }

  void print(const Query& q) {
    alternative(q.node);
    span(q.span);
  }

  // ---- types ----------------------------------------------------------------

  void print(const Type& t) {
    for (std::size_t i = 0; i < t.parts.size(); ++i) {
      if (i > 0) out_ += " | ";
      const TypePart& p = t.parts[i];
      out_ += table_text(kTypeAtomTexts, p.atom.kind);
      if (p.atom.element) {
        out_ += '<';
        boxed(*p.atom.element);
        out_ += '>';
      }
      if (p.not_null) out_ += " NOT NULL";
      // Each suffix wraps one more list around the type, and its flag applies to that list and not
      // to the element. INTEGER with not_null set and suffixes false, true prints as INTEGER NOT
      // NULL LIST LIST NOT NULL.
      for (bool suffix_not_null : p.list_suffixes) {
        out_ += " LIST";
        if (suffix_not_null) out_ += " NOT NULL";
      }
    }
  }

  // ---- commands -------------------------------------------------------------

  void write(const Name& n) { name(n); }

  void write(const CommandNodePattern& p) {
    out_ += '(';
    name(p.variable);
    out_ += ':';
    name(p.label);
    out_ += ')';
  }

  void write(const CommandRelPattern& p) {
    bool left = p.direction == RelationshipDirection::Left || p.direction == RelationshipDirection::Both;
    bool right = p.direction == RelationshipDirection::Right || p.direction == RelationshipDirection::Both;
    out_ += left ? "()<-[" : "()-[";
    name(p.variable);
    out_ += ':';
    name(p.type);
    out_ += right ? "]->()" : "]-()";
  }

  void entity_pattern(const CommandEntityPattern& p) {
    // The relationship form has no direction, hence the plain dashes. Labels are joined by | in
    // both forms, unlike the colons in node_pattern.
    out_ += p.is_relationship ? "()-[" : "(";
    name(p.variable);
    if (!p.labels.empty()) {
      out_ += ':';
      names(p.labels, "|");
    }
    out_ += p.is_relationship ? "]-()" : ")";
  }

  void property_refs(const std::vector<PropertyRef>& refs) {
    bracketed(refs, [&](const PropertyRef& r) {
      name(r.variable);
      out_ += '.';
      // name() would put the star in backticks like an ordinary odd name, so it is written bare.
      // That bypasses name(), so the span has to be added by hand.
      if (r.property.text == "*") {
        out_ += '*';
        span(r.property.span);
      } else {
        name(r.property);
      }
    });
  }

  void write(const std::string& s) { string_literal(s); }
  void write(std::uint64_t i) { out_ += std::to_string(i); }

  void print(const OptionMap& m) {
    out_ += '{';
    for (std::size_t i = 0; i < m.entries.size(); ++i) {
      if (i > 0) out_ += ", ";
      name(m.entries[i].key);
      out_ += ": ";
      // A nested map arrives here as a Box and comes back to this method through the guard. Unlike
      // a MapLiteral, an option map writes no span of its own.
      alternative(m.entries[i].value);
    }
    out_ += '}';
  }

  void write(const ConstraintKind::Typed& k) {
    node("Typed", {value(true, [&] { print(k.type); })});
  }

  void write(const ConstraintKind::Unique& k) { entity_kind("Unique", k.entity); }
  void write(const ConstraintKind::Key& k) { entity_kind("Key", k.entity); }
  void write(const ConstraintKind::NotNull&) { out_ += "NotNull"; }

  void entity_kind(std::string_view kind, ConstraintEntity e) {
    // Without an entity no field is present, so the text is just Unique or Key; with one it is,
    // for example, Unique(NODE).
    node(kind, {value(e != ConstraintEntity::NotGiven, [&] { out_ += entity_word(e); })});
  }

  void write(const CreateConstraintBodyC25Style& b) {
    node("Require",
         {value(true, [&] { property_refs(b.properties); }), value(true, [&] { alternative(b.kind.node); })});
  }

  void write(const CreateConstraintBodyNuxoStyle& b) {
    node("RequireTyped", {value(true, [&] {
           // Each property carries its own type here, as in [p :: INTEGER], whereas the Require
           // form has one kind for the whole property list.
           bracketed(b.items, [&](const TypedProperty& t) {
             name(t.property);
             out_ += " :: ";
             print(t.type);
           });
         })});
  }

  void write(const CreateIndex& c) {
    const auto& p = c.preamble;
    // An index without a name starts with _, because the pattern after it is always present:
    // CreateIndex(_, (n:L), [n.p]). OR REPLACE comes last in the text.
    node("CreateIndex", {value(p.name.has_value(), [&] { alternative(*p.name); }),
                         flag(p.if_not_exists, "IF NOT EXISTS"), value(true, [&] { alternative(c.pattern); }),
                         value(true, [&] { property_refs(c.properties); }), flag(c.or_replace, "OR REPLACE")});
  }

  void write(const CreateFulltextIndex& c) {
    const auto& p = c.preamble;
    node("CreateFulltextIndex",
         {value(p.name.has_value(), [&] { alternative(*p.name); }), flag(p.if_not_exists, "IF NOT EXISTS"),
          value(true, [&] { entity_pattern(c.pattern); }), value(true, [&] { property_refs(c.properties); }),
          flag(c.or_replace, "OR REPLACE")});
  }

  void write(const CreateVectorIndex& c) {
    const auto& p = c.preamble;
    node("CreateVectorIndex",
         {value(p.name.has_value(), [&] { alternative(*p.name); }), flag(p.if_not_exists, "IF NOT EXISTS"),
          value(true, [&] { entity_pattern(c.pattern); }), value(true, [&] { property_refs(c.properties); }),
          value(c.options.has_value(), [&] { print(*c.options); }), flag(c.or_replace, "OR REPLACE")});
  }

  void write(const CreateConstraint& c) {
    const auto& p = c.preamble;
    node("CreateConstraint", {value(p.name.has_value(), [&] { alternative(*p.name); }),
                              flag(p.if_not_exists, "IF NOT EXISTS"), value(true, [&] { alternative(c.pattern); }),
                              value(true, [&] { alternative(c.body); }), flag(c.or_replace, "OR REPLACE")});
  }

  void write(const Drop& d) {
    node(d.target == DropTarget::Index ? "DropIndex" : "DropConstraint",
         {value(true, [&] { alternative(d.name); }), flag(d.if_exists, "IF EXISTS")});
  }

  // Within SHOW the star is the content of a Yield node, Yield(*), while a standalone call prints
  // it as YieldStar.
  void show_items(const YieldStar&) { out_ += '*'; }
  void show_items(const std::vector<YieldItem>& items) {
    bracketed(items, [&](const YieldItem& i) { yield_item(i); });
  }

  void write(const Show& s) {
    node("Show",
         {value(s.yield.has_value(),
                [&] {
                  // node() runs this writer only when the field is present, so the optional can be
                  // dereferenced without another test. The other writers that unwrap an optional
                  // with * rely on the same rule.
                  const ShowYield& y = *s.yield;
                  node("Yield",
                       {value(true, [&] { std::visit([this](const auto& i) { this->show_items(i); }, y.items); }),
                        value(y.where.has_value(), [&] { optional_boxed(y.where); })});
                }),
          value(s.return_body.has_value(), [&] { projection("Return", *s.return_body, std::nullopt); })});
  }

  void write(const Migrate&) { out_ += "Migrate"; }
  void write(const Vacuum&) { out_ += "Vacuum"; }

  void print(const Command& c) {
    alternative(c.node);
    span(c.span);
  }

  // ---- statements -----------------------------------------------------------

  void write(const Query& q) { print(q); }
  void write(const Command& c) { print(c); }
  void write(const Analyze&) { out_ += "Analyze"; }

  void write(const Explain& e) {
    node("Explain", {value(true, [&] { print(e.query); }), flag(e.analyze, "ANALYZE")});
  }

  // An identifier prints like a name and a string in quotes, so the arguments on and 'on' can be
  // told apart.
  void write(const PragmaArg::Identifier& i) { name_text(i.text); }
  void write(const PragmaArg::String& s) { string_literal(s.text); }

  void write(const Pragma& p) {
    // The name is one text that may contain dots, so it is appended as it stands; name_text would
    // wrap a.b.c in backticks.
    node("Pragma", {value(true, [&] { out_ += p.name; }), value(p.argument.has_value(), [&] {
                      alternative(p.argument->value);
                      span(p.argument->span);
                    })});
  }

  void print(const Statement& s) {
    alternative(s.node);
    span(s.span);
  }

 private:
  TreePrintOptions options_;
  std::string out_;
};

template <class T>
std::string print_with(const T& node, TreePrintOptions options) {
  Printer p(options);
  p.print(node);
  return p.take();
}

}  // namespace

std::string print_tree(const Expression& e, TreePrintOptions o) { return print_with(e, o); }
std::string print_tree(const Atom& a, TreePrintOptions o) { return print_with(a, o); }
std::string print_tree(const ReadingClause& c, TreePrintOptions o) { return print_with(c, o); }
std::string print_tree(const UpdatingClause& c, TreePrintOptions o) { return print_with(c, o); }
std::string print_tree(const ProjectionBody& b, TreePrintOptions o) { return print_with(b, o); }
std::string print_tree(const SingleQuery& q, TreePrintOptions o) { return print_with(q, o); }
std::string print_tree(const Query& q, TreePrintOptions o) { return print_with(q, o); }
std::string print_tree(const Type& t, TreePrintOptions o) { return print_with(t, o); }
std::string print_tree(const Command& c, TreePrintOptions o) { return print_with(c, o); }
std::string print_tree(const Statement& s, TreePrintOptions o) { return print_with(s, o); }

// Printer has no print overload for a whole pattern, so this calls pattern() itself and does not
// go through print_with.
std::string print_tree(const Pattern& p, TreePrintOptions o) {
  Printer printer(o);
  printer.pattern(p);
  return printer.take();
}

std::string print_tree(const Script& s, TreePrintOptions o) {
  std::string out;
  // Each statement gets a fresh Printer and the separator goes only between them: an empty script
  // gives an empty string, and no semicolon follows the last statement.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i > 0) out += "; ";
    out += print_with(s[i], o);
  }
  return out;
}

}  // namespace nuxo::ql::syntax
