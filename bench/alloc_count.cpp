// The replaced operators live in a file of their own: where g++ sees them
// inlined next to the standard containers it warns, wrongly, that free()
// releases memory from new.
#include "bench/alloc_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace qor {
namespace {

// Each operator new below goes through one of two helpers, which add one to this counter and then
// take the block from malloc or aligned_alloc. The delete forms only call free, so the value is a
// running total of requests, not of live blocks, and a caller measures a stretch of code by
// subtracting two readings. Relaxed order is enough because the counter guards no other data.
std::atomic<uint64_t> Allocations{0};

void* CountedAllocate(std::size_t Size) {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which the throwing forms would take for exhausted memory, so an
  // empty request asks for one byte.
  return std::malloc(Size == 0 ? 1 : Size);
}

void* CountedAllocateAligned(std::size_t Size, std::align_val_t Alignment) {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  const auto Align = static_cast<std::size_t>(Alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t Rounded = ((Size == 0 ? 1 : Size) + Align - 1) / Align * Align;
  // For example, 100 bytes at alignment 64 become (100 + 63) / 64 * 64 = 128, and 0 bytes become
  // 64.
  return std::aligned_alloc(Align, Rounded);
}

}  // namespace

uint64_t AllocationCount() { return Allocations.load(std::memory_order_relaxed); }

}  // namespace qor

void* operator new(std::size_t Size) {
  if (void* Block = qor::CountedAllocate(Size)) return Block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t Size) {
  if (void* Block = qor::CountedAllocate(Size)) return Block;
  throw std::bad_alloc();
}
// The nothrow forms pass a null result on to the caller instead of throwing.
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
  return qor::CountedAllocate(Size);
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
  return qor::CountedAllocate(Size);
}
void* operator new(std::size_t Size, std::align_val_t Alignment) {
  if (void* Block = qor::CountedAllocateAligned(Size, Alignment)) return Block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t Size, std::align_val_t Alignment) {
  if (void* Block = qor::CountedAllocateAligned(Size, Alignment)) return Block;
  throw std::bad_alloc();
}
void* operator new(std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept {
  return qor::CountedAllocateAligned(Size, Alignment);
}
void* operator new[](std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept {
  return qor::CountedAllocateAligned(Size, Alignment);
}
// free accepts blocks from both malloc and aligned_alloc, so every delete form can ignore its size
// and alignment arguments.
void operator delete(void* Block) noexcept { std::free(Block); }
void operator delete[](void* Block) noexcept { std::free(Block); }
void operator delete(void* Block, std::size_t) noexcept { std::free(Block); }
void operator delete[](void* Block, std::size_t) noexcept { std::free(Block); }
// A new-expression calls the nothrow deletes itself when the constructor throws after a nothrow
// allocation.
void operator delete(void* Block, const std::nothrow_t&) noexcept { std::free(Block); }
void operator delete[](void* Block, const std::nothrow_t&) noexcept { std::free(Block); }
void operator delete(void* Block, std::align_val_t) noexcept { std::free(Block); }
void operator delete[](void* Block, std::align_val_t) noexcept { std::free(Block); }
void operator delete(void* Block, std::size_t, std::align_val_t) noexcept { std::free(Block); }
void operator delete[](void* Block, std::size_t, std::align_val_t) noexcept { std::free(Block); }
void operator delete(void* Block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(Block);
}
void operator delete[](void* Block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(Block);
}
