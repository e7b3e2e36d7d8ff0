#pragma once
// One call at a time per database handle. A database handle and every handle
// opened from it (transactions, savepoints, streams, result tables, row
// cursors) share one HandleBorrow; each call marks it borrowed for its
// length, and a call that finds it borrowed is refused with NUXO_ESTATE at
// once: no lock, no waiting. Calls that overlap are a host error, so the
// refusal only keeps them from running on one connection together.
//
// A call nested inside another on the same thread (a host callback such as
// an embedder calling back into the database) is refused the same way: the
// outer call is mid-statement on the connection. The outer call itself never
// meets its callback's borrow, since callbacks are not C API calls.
//
// A close that finds the handle borrowed is not dropped and does not wait
// (a callback of the borrowing call may be the one closing): it is queued and
// carried out by the call holding the borrow, as that call returns.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace nuxo::capi {

inline constexpr const char* kHandleInUse = "database handle is in use by another call";

class HandleBorrow {
 public:
  HandleBorrow() = default;
  HandleBorrow(const HandleBorrow&) = delete;
  HandleBorrow& operator=(const HandleBorrow&) = delete;
  ~HandleBorrow() {
    run_deferred();
    for (std::atomic<void*>& spare : spares_) ::operator delete(spare.load(std::memory_order_relaxed));
  }

  // Marks the handle borrowed; false when another call holds it.
  bool try_acquire() noexcept {
    bool expected = false;
    return borrowed_.compare_exchange_strong(expected, true, std::memory_order_seq_cst);
  }

  // Ends a borrow taken with try_acquire(): runs the closes queued meanwhile,
  // then frees the handle. A close queued between the two is run by whoever
  // holds the borrow next (this thread again when nobody took it).
  void release() noexcept {
    do {
      run_deferred();
      borrowed_.store(false, std::memory_order_seq_cst);
    } while (deferred_.load(std::memory_order_seq_cst) != nullptr && try_acquire());
  }

  // Runs `close(handle)` now when the handle is free, else queues it for the
  // call holding the borrow. `close` must not throw. A queue entry that
  // cannot be allocated is closed now: a host that closes a handle in use
  // has broken the one-thread rule, and out of memory leaves no better road.
  void close_when_free(void (*close)(void*), void* handle) noexcept {
    // Free: closed now, under the borrow, without a queue entry.
    if (try_acquire()) {
      close(handle);
      release();
      return;
    }
    auto* entry = new (std::nothrow) Deferred{close, handle, nullptr};
    if (entry == nullptr) {
      close(handle);
      return;
    }
    Deferred* head = deferred_.load(std::memory_order_relaxed);
    do {
      entry->next = head;
    } while (!deferred_.compare_exchange_weak(head, entry, std::memory_order_seq_cst));
    if (try_acquire()) release();
  }

  // The freed record of a handle kind that the host opens and closes on
  // every lookup (a result table and its cursor), kept for the next open on
  // this database: one of each kind, taken by make_handle(). The slots are
  // atomic since a close can run outside the borrow (see close_when_free).
  static constexpr std::size_t kSpareKinds = 2;
  void* take_spare(std::size_t kind) noexcept { return spares_[kind].exchange(nullptr, std::memory_order_acquire); }
  void give_spare(std::size_t kind, void* record) noexcept {
    ::operator delete(spares_[kind].exchange(record, std::memory_order_acq_rel));
  }

 private:
  struct Deferred {
    void (*close)(void*);
    void* handle;
    Deferred* next;
  };

  // Runs every queued close, oldest first. REQUIRES: the borrow is held (or
  // the last owner is gone).
  void run_deferred() noexcept {
    Deferred* list = deferred_.exchange(nullptr, std::memory_order_seq_cst);
    Deferred* oldest_first = nullptr;
    while (list != nullptr) {
      Deferred* next = list->next;
      list->next = oldest_first;
      oldest_first = list;
      list = next;
    }
    while (oldest_first != nullptr) {
      Deferred* next = oldest_first->next;
      oldest_first->close(oldest_first->handle);
      delete oldest_first;
      oldest_first = next;
    }
  }

  std::atomic<bool> borrowed_{false};
  std::atomic<Deferred*> deferred_{nullptr};
  std::array<std::atomic<void*>, kSpareKinds> spares_{};
};

// The borrow of one call, held from construction to the end of the scope.
// It keeps the shared record alive itself: a close it runs on release may
// free the handle that led to it.
class CallBorrow {
 public:
  explicit CallBorrow(std::shared_ptr<HandleBorrow> borrow) : borrow_(std::move(borrow)) {
    held_ = borrow_->try_acquire();
  }
  CallBorrow(const CallBorrow&) = delete;
  CallBorrow& operator=(const CallBorrow&) = delete;
  ~CallBorrow() {
    if (held_) borrow_->release();
  }

  // False when another call holds the handle.
  explicit operator bool() const { return held_; }

 private:
  std::shared_ptr<HandleBorrow> borrow_;
  bool held_ = false;
};

// A handle kind whose freed records are kept for reuse names its spare slot
// in HandleBorrow as `kSpareKind`.
template <class Handle>
concept RecycledHandle = requires { Handle::kSpareKind; };

// A new handle record, in `borrow`'s spare record of its kind when there is
// one. REQUIRES: for a recycled kind, `borrow` is the one the handle holds.
template <class Handle, class... Args>
Handle* make_handle(HandleBorrow& borrow, Args&&... args) {
  if constexpr (RecycledHandle<Handle>) {
    static_assert(Handle::kSpareKind < HandleBorrow::kSpareKinds);
    if (void* spare = borrow.take_spare(Handle::kSpareKind)) {
      try {
        return new (spare) Handle{std::forward<Args>(args)...};
      } catch (...) {
        ::operator delete(spare);
        throw;
      }
    }
  }
  return new Handle{std::forward<Args>(args)...};
}

// Frees a handle record, or keeps it as its borrow's spare record.
template <class Handle>
void free_handle(Handle* handle) noexcept {
  if constexpr (RecycledHandle<Handle>) {
    // The caller holds the borrow record: it outlives the handle's share.
    HandleBorrow* borrow = handle->borrow.get();
    handle->~Handle();
    borrow->give_spare(Handle::kSpareKind, handle);
  } else {
    delete handle;
  }
}

// Closes `handle` (frees it) now or when the call holding its borrow ends.
template <class Handle>
void close_handle(Handle* handle) noexcept {
  if (handle == nullptr) return;
  // The record outlives the handle it is reached through.
  std::shared_ptr<HandleBorrow> borrow = handle->borrow;
  borrow->close_when_free([](void* h) noexcept { free_handle(static_cast<Handle*>(h)); }, handle);
}

}  // namespace nuxo::capi
