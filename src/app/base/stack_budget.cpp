#include "app/base/stack_budget.h"

#include <pthread.h>

#include <algorithm>

namespace zeb {

namespace {

struct TThreadStack {
  bool known = false;
  std::uintptr_t low = 0;  // the lowest address of the stack
  std::size_t size = 0;
};

// The calling thread's stack, asked once per thread (for the main thread the C library reads the
// process's memory map).
const TThreadStack& ThisThreadStack() {
  thread_local const TThreadStack stack = [] {
    TThreadStack s;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return s;
    void* addr = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && size > 0) {
      s.known = true;
      s.low = reinterpret_cast<std::uintptr_t>(addr);
      s.size = size;
    }
    pthread_attr_destroy(&attr);
    return s;
  }();
  return stack;
}

// When the stack cannot be asked for: the smallest stack a thread of this program is given.
constexpr std::size_t kAssumedStack = 512 * 1024;

}  // namespace

std::size_t TStackBudget::Reserve(std::size_t stackSize) {
  return std::clamp<std::size_t>(stackSize / 4, 64 * 1024, 1024 * 1024);
}

TStackBudget TStackBudget::OfThisThread() {
  TStackBudget b;
  const std::uintptr_t here = ZEB_STACK_POSITION();
  const TThreadStack& s = ThisThreadStack();
  std::uintptr_t low;
  std::size_t size;
  if (s.known && here > s.low && here - s.low <= s.size) {
    low = s.low;
    size = s.size;
  } else {  // unknown, or a frame on another stack (a signal handler's): assume the least
    size = kAssumedStack;
    low = here - std::min<std::uintptr_t>(here, size);
  }
  const std::size_t reserve = Reserve(size);
  b.floor_ = here - low > reserve ? low + reserve : here;
  return b;
}

}  // namespace zeb
