#pragma once
// Buffers of tens of megabytes: backed by huge pages where the system offers
// them, and sized without being filled first.
#include <cstddef>
#include <string>

namespace vt {

// Asks for huge pages for the memory of [data, data + size), all of it from
// its first byte; smaller regions are left alone. The advice covers whole
// pages: those outside the region that share its first or last page get the
// same hint.
void advise_huge_pages(void* data, std::size_t size);

// Reserves room for `bytes` more bytes of a large text, backed by huge pages
// (see above), so filling tens of megabytes does not take one page fault per
// 4 KiB; the room of a large text may be rounded up to whole huge pages.
void reserve_large(std::string& buffer, std::size_t bytes);

// Makes the string n bytes long without writing the new bytes first: the
// caller overwrites all of them at once.
void resize_for_reading(std::string& s, std::size_t n);

}  // namespace vt
