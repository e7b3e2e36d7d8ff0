#include "ql/support/box.h"

namespace nuxo::ql::box_detail {
namespace {

struct Deferred {
  CellHeader* head = nullptr;
  bool draining = false;
};

// Trivially destructible: nothing to do at thread exit, and the list is always
// empty between two frees.
thread_local Deferred t_deferred;

}  // namespace

void release(CellHeader* cell) noexcept {
  Deferred& d = t_deferred;
  if (d.draining) {
    cell->next = d.head;
    d.head = cell;
    return;
  }
  d.draining = true;
  cell->destroy(cell);
  while (d.head != nullptr) {
    CellHeader* c = d.head;
    d.head = c->next;
    c->destroy(c);
  }
  d.draining = false;
}

}  // namespace nuxo::ql::box_detail
