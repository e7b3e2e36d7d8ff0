/*
 * Tests identifier characters by direct comparison for ASCII and by binary search in range tables
 * for the rest.
 */
#include "ql/unicode/char_properties.h"

#include <algorithm>
#include <span>

#include "ql/unicode/unicode_tables.h"

namespace nuxo::ql::unicode {
namespace {

bool in_ranges(std::span<const CodepointRange> ranges, char32_t cp) {
  // Ranges must be sorted and disjoint: only the last one starting at or before cp can hold it.
  // With 10..20 and 30..40, 25 is checked against 10..20 and fails.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](char32_t c, const CodepointRange& r) { return c < r.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

}  // namespace

bool is_xid_start(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  return in_ranges(xid_start_ranges(), cp);
}

bool is_xid_continue(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
  }
  return in_ranges(xid_continue_ranges(), cp);
}

}  // namespace nuxo::ql::unicode
