// Preloaded into a program by the allocation-fault tests (LD_PRELOAD): the program's C++
// allocations go through this operator new, which fails the n-th one (QUELMO_FAIL_NEW_N=n) as
// a machine out of memory would. With QUELMO_NEW_COUNT_FILE set, the number of allocations the
// run made is written to that file at exit, so that a test knows which n there are.
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

long allocations = 0;

long FailingAllocation() {
  static const long failing = [] {
    const char* n = std::getenv("QUELMO_FAIL_NEW_N");
    return n != nullptr ? std::atol(n) : 0L;
  }();
  return failing;
}

struct CountWriter {
  ~CountWriter() {
    if (const char* path = std::getenv("QUELMO_NEW_COUNT_FILE")) {
      if (std::FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%ld\n", allocations);
        std::fclose(file);
      }
    }
  }
} countWriter;

}  // namespace

void* operator new(std::size_t size) {
  if (++allocations == FailingAllocation()) throw std::bad_alloc();
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
