#include "ql/support/segmented_table.h"

#include <new>

namespace nuxo::ql::segmented_table_detail {
namespace {

struct Spare {
  std::size_t bytes = 0;
  void* segment = nullptr;
};

// Trivially destructible, so tables destroyed after the thread's cleanup has
// run (at exit, by later destructors) still find them, closed.
thread_local std::array<Spare, kSegments> t_spares{};
thread_local bool t_closed = false;

// Releases the spares when the thread exits. Constructed on first use.
struct Cleanup {
  bool armed = false;
  ~Cleanup() {
    for (Spare& s : t_spares) {
      ::operator delete(s.segment);
      s = {};
    }
    t_closed = true;
  }
};
thread_local Cleanup t_cleanup;

}  // namespace

void* take_segment(std::size_t k, std::size_t bytes) {
  Spare& s = t_spares[k];
  if (s.segment != nullptr && s.bytes == bytes) {
    s.bytes = 0;
    return std::exchange(s.segment, nullptr);
  }
  return ::operator new(bytes);
}

void give_segment(std::size_t k, std::size_t bytes, void* segment) noexcept {
  Spare& s = t_spares[k];
  if (t_closed || bytes > kSpareMaxBytes || s.segment != nullptr) {
    ::operator delete(segment);
    return;
  }
  t_cleanup.armed = true;
  s = {bytes, segment};
}

}  // namespace nuxo::ql::segmented_table_detail
