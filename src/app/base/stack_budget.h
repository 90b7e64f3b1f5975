#pragma once
// How deep recursive code may go: by the machine stack of the thread it runs on, measured, never by a
// count of one kind of call alone. A recursive evaluator (the script engine's compiler and runner)
// takes a budget when its work starts and asks it at every place its recursion can repeat; when the
// budget is spent it stops with an error of its own while a reserve of the stack is still free for
// unwinding, the error's report and whatever a host routine called at the edge needs (a dialog's
// event loop). The bound follows the thread: the main (window) thread's 8 MiB as well as a worker
// thread's smaller stack.
#include <cstddef>
#include <cstdint>

namespace zeb {

// The position of the caller's frame on the stack (the stack grows down on every supported machine).
#if defined(__GNUC__) || defined(__clang__)
#define ZEB_STACK_POSITION() (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)))
#else
#error "ZEB_STACK_POSITION needs __builtin_frame_address"
#endif

class TStackBudget {
 public:
  // No bound (Exceeded is never true).
  TStackBudget() = default;
  // The calling thread's stack below the caller's frame, less the reserve.
  static TStackBudget OfThisThread();

  // True when the caller's frame lies past the budget.
  bool Exceeded() const { return ZEB_STACK_POSITION() < floor_; }
  // Bytes of the budget still free at the caller's frame (0 when spent).
  std::size_t Left() const {
    const std::uintptr_t here = ZEB_STACK_POSITION();
    return here > floor_ ? std::size_t(here - floor_) : 0;
  }

  // The part of a thread's stack that is never spent: a quarter of it, at least 64 KiB and at most 1 MiB.
  static std::size_t Reserve(std::size_t stackSize);

 private:
  std::uintptr_t floor_ = 0;  // the lowest frame address allowed
};

}  // namespace zeb
