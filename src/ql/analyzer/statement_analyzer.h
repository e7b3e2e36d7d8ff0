#pragma once
// The analyzer's entry: one parsed statement into one outcome. Queries are
// checked for scope and kinds, folded and rewritten into Clause lists;
// commands and extension statements are checked and normalised. The script
// text and the token-span table serve only to locate the findings.

#include <optional>
#include <string_view>

#include "ql/analyzer/analysis_context.h"
#include "ql/analyzer/statement_analysis.h"
#include "ql/lexer/token_span_table.h"
#include "ql/syntax/statement.h"

namespace nuxo::ql::analyzer {

// `functions` judges the function calls; none: calls are taken as written.
[[nodiscard]] StatementAnalysis analyze_statement(const syntax::Statement& statement, std::string_view text,
                                                  const TokenSpanTable& table,
                                                  const FunctionCatalog* functions = nullptr);

// The outcome of an analysis: its findings located and split by class, the
// failure that stopped it (if any) last among the errors. Rejected when
// there is an error, else the statement with its warnings; Fatal when a
// span cannot be resolved.
[[nodiscard]] StatementAnalysis finish_analysis(const AnalysisContext& context,
                                                const std::optional<AnalysisError>& failure,
                                                std::optional<AnalyzedStatement> statement, std::string_view text,
                                                const TokenSpanTable& table);

}  // namespace nuxo::ql::analyzer
