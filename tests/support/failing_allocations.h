// The global allocation functions of a test that makes memory run out: on
// the thread that sets `failFrom`, the allocations from the n-th on (counted
// in `allocations`) raise std::bad_alloc. Include it in one file of a test.
#pragma once

#include <cstdlib>
#include <new>

namespace failing {
inline thread_local long failFrom = -1;
inline thread_local long allocations = 0;
}  // namespace failing

void *operator new(std::size_t size)
{
    if (failing::failFrom >= 0 && failing::allocations++ >= failing::failFrom) throw std::bad_alloc();
    if (void *block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
