#pragma once
// Large tables filled front to back, such as the token tables of a long
// script, fault in one page at a time; where each fault is expensive (in
// virtual machines in particular) that dominates building them. This hint
// asks the kernel for 2 MiB pages over such a buffer instead.

#include <cstddef>

namespace nuxo::ql {

// Advises huge pages for the whole 2 MiB blocks inside [data, data + bytes)
// when the buffer spans at least kHugePageHintMinBytes. A hint only: it
// changes no contents and is a no-op where unsupported or refused. Call it
// before the buffer is written.
void advise_huge_pages(void* data, std::size_t bytes);

inline constexpr std::size_t kHugePageHintMinBytes = std::size_t{4} << 20;

}  // namespace nuxo::ql
