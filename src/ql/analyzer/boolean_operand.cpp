/*
 * Decides from the analysed tree alone whether an operand can still be a boolean or null, and
 * records an error in the context when it cannot.
 */
#include "ql/analyzer/boolean_operand.h"

#include <string>
#include <variant>

#include "ql/analyzer/cypher_text.h"
#include "ql/support/overloaded.h"

namespace nuxo::ql::analyzer {

bool certainly_not_boolean(const ExprE& e) {
  // An alias gives a value a name but leaves it unchanged, so nested aliases are peeled off until
  // the expression itself is reached.
  const ExprE* operand = &e;
  while (const auto* alias = std::get_if<AliasE>(&operand->node)) operand = &*alias->expr;
  return std::visit(Overloaded{
                        [](const StringOpE&) { return true; },
                        [](const ListOpE&) { return true; },
                        [](const ListE&) { return true; },
                        [](const ListComprehensionE&) { return true; },
                        [](const PatternComprehensionE&) { return true; },
                        [](const ArithmeticE&) { return true; },
                        [](const MapE&) { return true; },
                        [](const ValueE& v) {
                          // A constant 1 or 'a' is refused; true and null pass.
                          return !std::holds_alternative<NullV>(v.value) && !std::holds_alternative<BoolV>(v.value);
                        },
                        [](const auto&) { return false; },
                    },
                    operand->node);
}

bool refuse_non_boolean_operand(AnalysisContext& context, std::string_view word, const ExprE& operand,
                                const syntax::Expression& parsed) {
  // The error is only recorded, so the caller can go on and gather further errors.
  if (!certainly_not_boolean(operand)) return false;
  context.errors.push_back({SemanticError::InvalidArgumentKind{std::string(word), "boolean operands",
                                                               cypher_text(operand), syntax::expr_span(parsed)}});
  return true;
}

}  // namespace nuxo::ql::analyzer
