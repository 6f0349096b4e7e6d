// Counts heap allocations by replacing every form of the global operator new
// (alloc_count.cpp). malloc is not counted: replacing it reliably is hard,
// and the library allocates only through new (containers, strings,
// std::function, make_shared); it calls malloc nowhere itself.
#pragma once

#include <cstdint>

namespace qor {

// Allocations through operator new since the program started.
uint64_t AllocationCount();

}  // namespace qor
