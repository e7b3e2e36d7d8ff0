#pragma once
// The token-span table as diagnostics read it: the location of token i, for
// every token of a list. Computed on demand from a TokenList, or read from
// stored spans (tables built by hand). A view: what it reads must outlive it.

#include <cstddef>
#include <span>
#include <vector>

#include "ql/lexer/token_list.h"
#include "ql/lexer/token_span.h"

namespace nuxo::ql {

class TokenSpanTable {
 public:
  TokenSpanTable(const TokenList& tokens) : tokens_(&tokens) {}
  TokenSpanTable(std::span<const TokenSpan> stored) : stored_(stored) {}
  TokenSpanTable(const std::vector<TokenSpan>& stored) : stored_(stored) {}

  std::size_t size() const { return tokens_ != nullptr ? tokens_->size() : stored_.size(); }
  // REQUIRES: i < size().
  TokenSpan operator[](std::size_t i) const { return tokens_ != nullptr ? tokens_->span(i) : stored_[i]; }

 private:
  const TokenList* tokens_ = nullptr;
  std::span<const TokenSpan> stored_;
};

}  // namespace nuxo::ql
