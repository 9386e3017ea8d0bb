#include "lib/large_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vt {

namespace {

constexpr std::size_t kHuge = 2u << 20;

}  // namespace

void advise_huge_pages(void* data, std::size_t size) {
  if (size < 2 * kHuge) return;
#ifdef MADV_HUGEPAGE
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size + page - 1) & ~(page - 1);
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  // An allocator writes its header before the advice, so the first huge
  // page's worth has 4 KiB pages already and would be faulted in 4 KiB at a
  // time: it is made one huge page now (MADV_COLLAPSE, Linux 6.1; an older
  // system refuses it, and those first pages are faulted in as before).
  constexpr int kCollapse = 25;
  const std::uintptr_t first = begin & ~(kHuge - 1);
  if (first == begin && first + kHuge <= end) (void)::madvise(reinterpret_cast<void*>(first), kHuge, kCollapse);
#endif
}

void reserve_large(std::string& buffer, std::size_t bytes) {
  const std::size_t want = buffer.size() + bytes;
  if (want < 2 * kHuge || want > buffer.max_size() - 2 * kHuge) {
    buffer.reserve(want);
    return;
  }
  if (buffer.capacity() >= want) return;
  // A whole number of huge pages, less a little for the allocator's own
  // header: a block this large is mapped on its own, and the system puts a
  // mapping of whole huge pages on a huge-page boundary, so all of it, its
  // first and last pages too, can be huge pages. Otherwise up to two huge
  // pages' worth at the ends would be faulted in 4 KiB at a time.
  constexpr std::size_t kAllocatorRoom = 64;
  buffer.reserve((want + kAllocatorRoom + kHuge - 1) / kHuge * kHuge - kAllocatorRoom);
  advise_huge_pages(buffer.data(), buffer.capacity());
}

void resize_for_reading(std::string& s, std::size_t n) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  s.resize_and_overwrite(n, [](char*, std::size_t size) { return size; });
#else
  s.resize(n);
#endif
}

}  // namespace vt
