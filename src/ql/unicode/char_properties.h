#pragma once
// Unicode identifier properties (from the generated tables).

namespace nuxo::ql::unicode {

bool is_xid_start(char32_t cp);
bool is_xid_continue(char32_t cp);

}  // namespace nuxo::ql::unicode
