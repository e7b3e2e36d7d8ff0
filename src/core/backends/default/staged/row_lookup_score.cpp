/*
 * Ranks property lookups with fixed scores: with a text index of its own, RowValue rises from 850
 * to 1000, past RowNumber at 900, while Other scores 0.
 */
#include "core/backends/default/staged/row_lookup_score.h"

namespace nuxo::core {

int row_lookup_score(LookupKind kind, bool own_text_index) {
  switch (kind) {
    case LookupKind::RowValue: return own_text_index ? 1000 : 850;
    case LookupKind::RowText: return own_text_index ? 1000 : 825;
    case LookupKind::RowNumber: return 900;
    case LookupKind::IntLiteral:
    case LookupKind::FloatLiteral: return 700;
    case LookupKind::StringLiteral: return own_text_index ? 950 : 800;
    case LookupKind::Other: break;
  }
  return 0;
}

}  // namespace nuxo::core
