/*
 * Replaces the global operator new and delete so that requested sizes add up in one atomic total,
 * which bytes_allocated reads. Deletes never lower it, so a caller measures a stretch of code by
 * subtracting two readings.
 */
#include "tests/readers/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> g_allocated{0};

void* allocate(std::size_t size) {
  g_allocated.fetch_add(size, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like exhaustion here.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace pp::test {

uint64_t bytes_allocated() { return g_allocated.load(std::memory_order_relaxed); }

}  // namespace pp::test
