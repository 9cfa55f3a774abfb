// The program's global allocation functions. Blocks of 2 MiB and more, the
// editor's document buffers first among them, are mapped on their own and
// ask the kernel for transparent huge pages before they are first touched: a
// first touch of ordinary 4 KiB pages takes a fault each, the larger part of
// filling a big buffer. Such a block goes back to the system when freed, so
// huge pages never linger under smaller blocks. Where the kernel offers no
// huge pages the advice is ignored. Smaller blocks go to malloc as before,
// and a failure calls the new-handler and raises std::bad_alloc exactly as
// the standard functions do.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <sys/mman.h>

namespace {

constexpr std::size_t hugePage = std::size_t(2) << 20;
constexpr std::size_t defaultAlignment = alignof(std::max_align_t);

// The large blocks handed out, so that a freed pointer is known for one of
// them. A block's start lies just past a huge-page boundary, which tells
// nearly every other pointer apart without a look at the table.
struct Mapping {
    void *block;
    void *start;
    std::size_t length;
};
constexpr std::size_t blockOffset = 64;
constexpr std::size_t mappingSlots = 4096;
Mapping mappings[mappingSlots];
std::mutex mappingsLock;

bool mayBeMapped(const void *block, std::size_t alignment)
{
    return (uintptr_t(block) & (hugePage - 1)) == std::max(blockOffset, alignment) % hugePage;
}

// Answers null when the system has no room for the block, or sets `tableFull`
// when it has but the table of mapped blocks is full.
void *mapLarge(std::size_t size, std::size_t alignment, bool &tableFull)
{
    const std::size_t offset = std::max(blockOffset, alignment);
    const std::size_t boundary = std::max(hugePage, alignment);
    if (size > SIZE_MAX / 2 - offset - 2 * boundary) return nullptr;
    const std::size_t length = (offset + size + hugePage - 1) & ~(hugePage - 1);
    // Mapped with room to spare, then trimmed to start on the boundary.
    void *mapped = ::mmap(nullptr, length + boundary, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    char *start = reinterpret_cast<char *>((uintptr_t(mapped) + boundary - 1) & ~uintptr_t(boundary - 1));
    if (start > mapped) ::munmap(mapped, std::size_t(start - static_cast<char *>(mapped)));
    if (std::size_t tail = boundary - std::size_t(start - static_cast<char *>(mapped))) ::munmap(start + length, tail);
    (void)::madvise(start, length, MADV_HUGEPAGE);

    void *block = start + offset;
    std::lock_guard<std::mutex> lock(mappingsLock);
    for (Mapping &m : mappings)
        if (!m.block) {
            m = {block, start, length};
            return block;
        }
    ::munmap(start, length);
    tableFull = true;
    return nullptr;
}

// Unmaps the block if it is one of the mapped ones.
bool unmapLarge(void *block, std::size_t alignment)
{
    if (!block || !mayBeMapped(block, alignment)) return false;
    Mapping found{};
    {
        std::lock_guard<std::mutex> lock(mappingsLock);
        for (Mapping &m : mappings)
            if (m.block == block) {
                found = m;
                m = {};
                break;
            }
    }
    if (!found.block) return false;
    ::munmap(found.start, found.length);
    return true;
}

void *allocateOnce(std::size_t size, std::size_t alignment)
{
    if (size == 0) size = 1;
    bool tableFull = false;
    if (size >= hugePage) {
        void *block = mapLarge(size, alignment, tableFull);
        // Where the system refuses the mapping, malloc, which maps large
        // blocks too, would be refused as well.
        if (block || !tableFull) return block;
    }
    if (alignment <= defaultAlignment) return std::malloc(size);
    const std::size_t rounded = (size + alignment - 1) & ~(alignment - 1);
    return rounded < size ? nullptr : std::aligned_alloc(alignment, rounded);
}

void *allocate(std::size_t size, std::size_t alignment = defaultAlignment)
{
    for (;;) {
        if (void *block = allocateOnce(size, alignment)) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void *allocateOrNull(std::size_t size, std::size_t alignment = defaultAlignment) noexcept
{
    try {
        return allocate(size, alignment);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void release(void *block, std::size_t alignment = defaultAlignment) noexcept
{
    if (!unmapLarge(block, alignment)) std::free(block);
}

}  // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocateOrNull(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocateOrNull(size); }
void *operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, std::size_t(alignment)); }
void *operator new[](std::size_t size, std::align_val_t alignment) { return allocate(size, std::size_t(alignment)); }
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    return allocateOrNull(size, std::size_t(alignment));
}
void *operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    return allocateOrNull(size, std::size_t(alignment));
}

void operator delete(void *block) noexcept { release(block); }
void operator delete[](void *block) noexcept { release(block); }
void operator delete(void *block, std::size_t) noexcept { release(block); }
void operator delete[](void *block, std::size_t) noexcept { release(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { release(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { release(block); }
void operator delete(void *block, std::align_val_t alignment) noexcept { release(block, std::size_t(alignment)); }
void operator delete[](void *block, std::align_val_t alignment) noexcept { release(block, std::size_t(alignment)); }
void operator delete(void *block, std::size_t, std::align_val_t alignment) noexcept
{
    release(block, std::size_t(alignment));
}
void operator delete[](void *block, std::size_t, std::align_val_t alignment) noexcept
{
    release(block, std::size_t(alignment));
}
void operator delete(void *block, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    release(block, std::size_t(alignment));
}
void operator delete[](void *block, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    release(block, std::size_t(alignment));
}
