// Temporal calls: folded at compile time when constant, otherwise lowered
// to a constructor over lowered arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/analysed_builders.h"
#include "core/engine/ir/return_scalar_expr.h"
#include "core/engine/ir/temporal_call.h"
#include "core/engine/ir/temporal_folding.h"
#include "core/engine/lowering_text.h"
#include "types/temporal/calendar.h"

namespace nuxo::core {
namespace NUXO_FILE_LOCAL {

using namespace testing;

// Reduces the three outcomes of lower_temporal_constructor to one string, so the tables below can
// mix them. The failure has to be tested first, because the optional inside may be read only from
// a successful result. An empty optional means the call is left for the row-time lowering, which
// is different from a null constant: that one prints as PropertyConst(Null).
std::string folded(const ExprE& e) {
  auto r = lower_temporal_constructor(e);
  if (!r) return "error: " + r.error().message;
  if (!*r) return "not foldable";
  // The first star unwraps the result, the second the optional. The value is wrapped as a
  // PropertyConst so that debug_text prints it as it would stand in a lowered tree.
  return ql::debug_text(IRExprT(IRExprT::PropertyConst{**r}));
}

// Folding needs constant operands throughout: duration.between with x and null stays unfolded,
// although a date and null give Null. Missing map fields start at 1, so {year: 2020, month: 5} is
// 2020-05-01. A map holding just a timezone asks for the current date in that zone, so like date()
// it has no constant value.
TEST(TemporalFolding, ConstantCalls) {
  const std::vector<std::pair<ExprE, std::string>> cases = {
      {call("date", {lit("2020-01-15")}), R"(PropertyConst(Date("2020-01-15")))"},
      {call("DATE", {call("datetime", {lit("2020-01-15T10:00Z")})}), R"(PropertyConst(Date("2020-01-15")))"},
      {call("date", {map({{"year", lit(std::int64_t{2020})}, {"month", lit(std::int64_t{5})}})}),
       R"(PropertyConst(Date("2020-05-01")))"},
      {call("date", {map({{"timezone", lit("Europe/Paris")}, {"year", lit(std::int64_t{2020})}})}),
       R"(PropertyConst(Date("2020-01-01")))"},
      {call("date", {map({{"year", lit(std::int64_t{2020})}, {"month", var("x")}})}), "not foldable"},
      {call("date", {var("x")}), "not foldable"},
      {call("date", {lit(std::int64_t{5})}), "not foldable"},
      {call("date", {}), "not foldable"},
      {call("date", {map({{"timezone", lit("Europe/Paris")}})}), "not foldable"},
      {call("date.statement", {}), "not foldable"},
      {call("datetime.fromepoch", {null()}), "PropertyConst(Null)"},
      {call("datetime.fromepochmillis", {lit(std::int64_t{0})}),
       R"(PropertyConst(ZonedDateTime("1970-01-01T00:00Z")))"},
      {call("duration.between", {call("date", {lit("2020-01-01")}), null()}), "PropertyConst(Null)"},
      {call("duration.between", {var("x"), null()}), "not foldable"},
      {call("duration.inDays", {call("date", {lit("2020-01-01")}), call("date", {lit("2020-01-31")})}),
       R"(PropertyConst(Duration("P30D")))"},
      // The loose date form reads what the strict reader refuses.
      {call("duration.between", {call("date", {lit("2020-1-5")}), call("date", {lit("2020-1-6")})}),
       R"(PropertyConst(Duration("P1D")))"},
      {call("max", {lit(std::int64_t{1})}), "not foldable"},
  };
  for (const auto& [expr, expected] : cases) EXPECT_EQ(folded(expr), expected) << ql::debug_text(expr);
}

// These calls can't succeed for any row, so folding reports an error instead of leaving them
// unfolded. In the last case the bad literal wins over the null beside it: operands are read
// before null is allowed to decide the result.
TEST(TemporalFolding, ConstantCallsThatFailTheStatement) {
  const std::vector<std::pair<ExprE, std::string>> cases = {
      {call("duration.between", {call("date", {lit("2020-01-01")})}),
       "error: duration between function expects exactly 2 arguments"},
      {call("datetime.fromepoch", {lit(std::int64_t{1})}),
       "error: datetime.fromepoch() expects seconds and nanoseconds"},
      {call("datetime.fromepochmillis", {}), "error: datetime.fromepochmillis() expects milliseconds"},
      {call("Duration", {}), "error: Duration() temporal constructor expects exactly 1 argument"},
      {call("duration.between", {call("date", {lit("2020-x-01")}), null()}),
       "error: invalid date() temporal literal '2020-x-01': "},
  };
  for (const auto& [expr, expected] : cases) {
    // Compares the start of the text, since the last expectation stops at the colon and leaves the
    // reader's own reason open. substr cuts to what is there, so a shorter result simply differs
    // and does not throw.
    EXPECT_EQ(folded(expr).substr(0, expected.size()), expected) << ql::debug_text(expr);
  }
  // Here the digits are well formed and the month is out of range; it has to fail with the same
  // prefix as unreadable text.
  const std::string invalid = folded(call("date", {lit("2020-13-01")}));
  EXPECT_TRUE(invalid.starts_with("error: invalid date() temporal literal '2020-13-01': ")) << invalid;
}

// These readers accept parts without zero padding and return plain strings as errors. The message
// names the part that failed, or the whole literal when the number of parts is wrong.
TEST(TemporalFolding, LooseOperandReaders) {
  EXPECT_EQ(parse_simple_date("2020-1-5").value(), (types::OperandDate{2020, 1, 5}));
  // The leading minus belongs to the year and is not taken as a separator, so the parts are -44, 3
  // and 15.
  EXPECT_EQ(parse_simple_date("-44-3-15").value(), (types::OperandDate{-44, 3, 15}));
  EXPECT_EQ(parse_simple_date("x-1-1").error(), "invalid date year");
  EXPECT_EQ(parse_simple_date("2020").error(), "invalid date literal");
  EXPECT_EQ(parse_simple_date("2020-1").error(), "invalid date literal");
  // A sign is accepted before the year but not before the month, which must be digits.
  EXPECT_EQ(parse_simple_date("2020-+1-1").error(), "invalid date month");
  // 256 is one more than an unsigned 8-bit value can hold, so it must be refused and not wrap to
  // 0.
  EXPECT_EQ(parse_simple_date("2020-1-256").error(), "invalid date day");
  // The limit applies to the value and not to the number of digits: four digits with leading zeros
  // still give 7.
  EXPECT_EQ(parse_u8_digits("0007", "m").value(), 7);
  // 10 hours are 36,000 s, 5 minutes 300 s and the rest 1.5 s: 36,301.5 s, or 36,301,500,000,000
  // ns.
  EXPECT_EQ(types::time_to_nanos_of_day(parse_simple_time("10:05:01.5").value()), 36'301'500'000'000);
  EXPECT_EQ(parse_simple_time("10:05:01.").error(), "invalid fractional second");
  EXPECT_EQ(parse_simple_time("1:2:3:4").error(), "invalid time literal");
  // An hour alone is an accepted form, so this gets past the part count and fails on the range of
  // the hour.
  EXPECT_EQ(parse_simple_time("24").error(), "invalid wall clock time");  // the time constructor's
  // A time with an offset sign is left to the strict reader.
  EXPECT_FALSE(parse_duration_operand_literal(call("time", {lit("10:00+01:00")})).has_value());
}

// The type name matches in any case, and so does truncate, but a clock suffix must be lower case:
// Date.statement is recognised and date.STATEMENT is not. Unrecognised calls return an empty
// optional so the caller can try other lowerings, while a recognised call with wrong arguments is
// an error.
TEST(TemporalCall, RecognitionAndLowering) {
  // With no names in scope as graph variables, x, d or s lowers to a plain Var.
  const NameSet none;
  const ReturnScope scope{none, none, none};
  auto lower = [&](const ExprE& e) -> std::string {
    // Argument lowering is handed in by the caller. This one is the RETURN lowering, which is why
    // the refused parameter in the last case carries a RETURN/WITH message.
    auto r = lower_temporal_call(e, [&](const ExprE& arg) { return lower_return_scalar_expr(arg, scope); });
    if (!r) return "error: " + r.error().message;
    if (!*r) return "not temporal";
    return ql::debug_text(IRExprT(IRExprT::TemporalConstructor{**r}));
  };
  // A map with just a timezone becomes Current, whatever the case of its key, while a map with
  // date fields stays a Map. An empty third argument to truncate gives the same empty fields as
  // leaving it out. The nested date("2020-05-17") arrives already folded to a PropertyConst.
  const std::vector<std::pair<ExprE, std::string>> cases = {
      {call("DATE", {}), "TemporalConstructor(IRTemporalConstructorT { kind: Date, args: Current { clock: Transaction, timezone: None } })"},
      {call("Date.statement", {}), "TemporalConstructor(IRTemporalConstructorT { kind: Date, args: Current { clock: Statement, timezone: None } })"},
      {call("date.STATEMENT", {}), "not temporal"},
      {call("localtime.realtime", {lit("Z")}),
       R"(TemporalConstructor(IRTemporalConstructorT { kind: LocalTime, args: Current { clock: Realtime, timezone: Some(Const(StringV("Z"))) } }))"},
      {call("datetime", {map({{"TimeZone", lit("Europe/Paris")}})}),
       R"(TemporalConstructor(IRTemporalConstructorT { kind: DateTime, args: Current { clock: Transaction, timezone: Some(Const(StringV("Europe/Paris"))) } }))"},
      {call("date.TRUNCATE", {lit("month"), var("d"), map({})}),
       R"(TemporalConstructor(IRTemporalConstructorT { kind: Date, args: Truncate { unit: Const(StringV("month")), input: Var("d"), fields: [] } }))"},
      {call("date", {map({{"year", lit(std::int64_t{2020})}, {"month", var("x")}})}),
       R"(TemporalConstructor(IRTemporalConstructorT { kind: Date, args: Map([("year", Const(IntV(2020))), ("month", Var("x"))]) }))"},
      {call("duration.between", {var("x"), var("y")}),
       R"(TemporalConstructor(IRTemporalConstructorT { kind: Duration, args: DurationBetween { unit: Between, lhs: Var("x"), rhs: Var("y") } }))"},
      {call("datetime.fromepoch", {var("s"), var("ns")}),
       R"(TemporalConstructor(IRTemporalConstructorT { kind: DateTimeFromEpoch, args: Epoch { seconds: Var("s"), nanoseconds: Var("ns") } }))"},
      {call("date.truncate", {lit("month"), call("date", {lit("2020-05-17")})}),
       "TemporalConstructor(IRTemporalConstructorT { kind: Date, args: Truncate { unit: Const(StringV(\"month\")), "
       "input: PropertyConst(Date(\"2020-05-17\")), fields: [] } })"},
      {call("date.truncate", {lit("month"), var("d"), ParameterE{"m"}}),
       "error: date.truncate() temporal truncate third argument must be a map"},
      {call("date.statement", {var("a"), var("b")}),
       "error: date.statement() current temporal constructor expects 0 or 1 arguments"},
      {call("duration.inDays", {var("a")}), "error: duration.inDays() expects exactly 2 arguments"},
      {call("duration", {}), "error: duration() temporal constructor expects exactly 1 argument"},
      {call("datetime.fromepoch", {var("s")}), "error: datetime.fromepoch() expects seconds and nanoseconds"},
      {call("date", {var("x")}, true), "not temporal"},
      {call("truncate", {var("x")}), "not temporal"},
      // An argument's failure passes through unchanged.
      {call("date", {ParameterE{"p"}}),
       R"(error: Unsupported builtin scalar expression in RETURN/WITH: $p)"},
  };
  for (const auto& [expr, expected] : cases) EXPECT_EQ(lower(expr), expected) << ql::debug_text(expr);
}

}  // namespace
}  // namespace nuxo::core
