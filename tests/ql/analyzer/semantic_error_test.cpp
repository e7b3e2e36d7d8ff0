/*
 * Pins down what the two families of analyser errors tell the user. Each table builds error values
 * by hand, without parsing a query, and compares their message and the token range they point to.
 * Semantic errors also have a class, Error or Warning, while analysis errors are checked for text
 * and range only. Some errors have no range, either because the kind carries none or because the
 * one given is empty.
 */
#include "ql/analyzer/semantic_error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ql/analyzer/analysis_error.h"

namespace nuxo::ql::analyzer {
namespace NUXO_FILE_LOCAL {

using E = SemanticError;
using Class = SemanticErrorClass;

// The operand's range lies inside the division's, and the two differ so that a test can tell which
// one an error reports.
const ExpressionContext kDivision{Construct::InfixOperation, TokenRange{1, 4}};
const ExpressionContext kOperand{Construct::Literal, TokenRange{3, 4}};

// The class follows the number type in arithmetic: division by zero, modulo by zero and overflow
// are errors for integers but warnings for reals. Unknown variables, shadowing and type mismatches
// are warnings as well.
TEST(SemanticErrors, TextsClassesAndSpans) {
  struct Case {
    SemanticError error;
    std::string text;
    Class cls;
    std::optional<TokenRange> span;
  };
  // A type mismatch points at the operand when that has a range, here 3 to 4, and falls back to
  // the enclosing operation, 1 to 4, when it has none. Expected types are printed in the order
  // given. An atomic type shows its constant if one is known, so integer(1) prints Some(1) and
  // integer() prints None.
  const std::vector<Case> cases = {
      {{E::NoSuchVariable{"n", TokenRange{2, 3}}}, "No such variable: 'n'", Class::Warning, TokenRange{2, 3}},
      {{E::IllegallyShadowing{"x", std::nullopt}}, "Illegally shadowing variable 'x'", Class::Warning,
       std::nullopt},
      {{E::TypeMismatch{InferredType::integer(1), {InferredType::boolean()}, kDivision, kOperand}},
       "expected: [Atomic(Bool(None))], got: Atomic(Integer(Some(1)))", Class::Warning, TokenRange{3, 4}},
      {{E::TypeMismatch{InferredType{InferredType::Dyn{}},
                        {InferredType{InferredType::Node{}}, InferredType{InferredType::Edge{}},
                         InferredType::integer(), InferredType::real(), InferredType::string(),
                         InferredType::boolean()},
                        kDivision,
                        {Construct::Variable, std::nullopt}}},
       "expected: [Node, Edge, Atomic(Integer(None)), Atomic(Real(None)), Atomic(String(None)), "
       "Atomic(Bool(None))], got: Dyn",
       Class::Warning, TokenRange{1, 4}},
      {{E::IntegerDivisionByZero{kDivision}}, "Integer division by zero", Class::Error, TokenRange{1, 4}},
      {{E::IntegerModuloByZero{kDivision}}, "Integer modulo by zero", Class::Error, TokenRange{1, 4}},
      {{E::RealDivideByZero{kDivision}}, "Real divide by zero", Class::Warning, TokenRange{1, 4}},
      {{E::RealModuloByZero{kDivision}}, "Real modulo by zero", Class::Warning, TokenRange{1, 4}},
      {{E::IntegerNumericOverflow{kDivision}}, "Integer numeric overflow", Class::Error, TokenRange{1, 4}},
      {{E::RealNumericOverflow{kDivision}}, "Real numeric overflow", Class::Warning, TokenRange{1, 4}},
      {{E::DuplicateMapKey{TokenRange{6, 7}}}, "Duplicate map key", Class::Error, TokenRange{6, 7}},
      {{E::IndexVariableMismatch{}},
       "The name of the node / relationship variable in command 'CREATE INDEX ...' differs between definition "
       "and when used for property lookup",
       Class::Error, std::nullopt},
      {{E::VectorCachePolicyNeedsEmbedder{}},
       "CREATE VECTOR INDEX cache_policy other than 'none' requires an embedder; stored vector indexes use the "
       "indexed property as the durable rebuild source",
       Class::Error, std::nullopt},
      {{E::ConstraintVariableMismatch{}},
       "The name of the node / relationship variable in command 'CREATE CONSTRAINT ...' differs between "
       "definition and when used for property lookup",
       Class::Error, std::nullopt},
      {{E::InvalidRange{}}, "Invalid range: the end of the range is less than the start of the range", Class::Error,
       std::nullopt},
      {{E::InvalidRelationshipDirection{}}, "Invalid relationship direction", Class::Error, std::nullopt},
      {{E::InvalidBareDots{}}, "Invalid bare dots", Class::Error, std::nullopt},
      {{E::ReservedVariableName{"__x", TokenRange{2, 3}}},
       "Reserved variable name '__x': names beginning with __ are reserved", Class::Error, TokenRange{2, 3}},
  };
  for (const auto& c : cases) {
    // Adds the expected message to a failure in any of the three checks, which would otherwise not
    // say which case it came from.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(semantic_error_text(c.error), c.text);
    // The class decides the outcome for a script: an integer division by zero refuses it, while
    // the real one lets it through.
    EXPECT_EQ(semantic_error_class(c.error), c.cls);
    EXPECT_EQ(semantic_error_span(c.error), c.span);
  }
}

// These errors have no class to check, so a case holds just the message and the range.
TEST(AnalysisErrors, TextsAndSpans) {
  using A = AnalysisError;
  struct Case {
    AnalysisError error;
    std::string text;
    std::optional<TokenRange> span;
  };
  // The wording of Unsupported depends on its second field. An empty one gives the general "Not
  // supported yet", and "UNION here" becomes "UNION here is not supported". The range comes from
  // the context in the first field and stays empty if that has none.
  const std::vector<Case> cases = {
      {{A::Unsupported{{Construct::Query, TokenRange{1, 9}}, "", ""}}, "Not supported yet", TokenRange{1, 9}},
      {{A::Unsupported{{Construct::ProcedureCall, std::nullopt}, "", ""}}, "Not supported yet", std::nullopt},
      {{A::Unsupported{{Construct::Query, TokenRange{1, 9}}, "UNION here", ""}}, "UNION here is not supported",
       TokenRange{1, 9}},
      {{A::InvalidClauseComposition{TokenRange{4, 12}}}, "Invalid clause composition", TokenRange{4, 12}},
      {{A::IntegerOverflow{TokenRange{1, 2}}}, "IntegerOverflow: Integer is larger than i64::MAX", TokenRange{1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(analysis_error_text(c.error), c.text);
    // Comparing optionals also catches a range reported where none is expected, as for the
    // procedure call without one.
    EXPECT_EQ(analysis_error_span(c.error), c.span);
  }
}

}  // namespace
}  // namespace nuxo::ql::analyzer
