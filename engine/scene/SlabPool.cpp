// Slab pools for components and scene objects, one per 16-byte size class up
// to 512 bytes; larger or over-aligned ones go to the global heap. Freed
// slots go on a per-class free list and are reused first, so a scene that
// keeps making and destroying objects stays in the same memory, and objects
// made together lie together however scattered the heap has become. Main
// thread only, like the rest of the scene.
#include "engine/core/Sanitizers.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/detail/SlabPool.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace Engine {

namespace {

// Under AddressSanitizer every piece is an allocation of its own.
constexpr bool POOLED = !ADDRESS_SANITIZER;

constexpr std::size_t GRANULE = 16;
constexpr std::size_t MAX_POOLED = 512;
constexpr std::size_t SLAB_BYTES = 64 * 1024;

struct FreeSlot {
    FreeSlot* next;
};

struct SizeClass {
    FreeSlot* free = nullptr;
    char* cursor = nullptr;
    char* end = nullptr;
};

struct Pools {
    std::array<SizeClass, MAX_POOLED / GRANULE> classes;
    std::vector<std::unique_ptr<char[]>> slabs;
};

// Never destroyed: components may be released while statics are torn down.
Pools& ThePools()
{
    static Pools* pools = new Pools;
    return *pools;
}

std::size_t ClassOf(std::size_t size) { return (size + GRANULE - 1) / GRANULE - 1; }

} // namespace

void* detail::SlabAllocate(std::size_t size)
{
    if (!POOLED || size == 0 || size > MAX_POOLED)
        return ::operator new(size);
    auto& pools = ThePools();
    SizeClass& c = pools.classes[ClassOf(size)];
    if (c.free) {
        FreeSlot* slot = c.free;
        c.free = slot->next;
        return slot;
    }
    const std::size_t slotBytes = (ClassOf(size) + 1) * GRANULE;
    if (c.cursor == nullptr || std::size_t(c.end - c.cursor) < slotBytes) {
        // new char[] is aligned for any fundamental type, so every slot,
        // a multiple of 16 bytes from the start, is too.
        pools.slabs.emplace_back(new char[SLAB_BYTES]);
        c.cursor = pools.slabs.back().get();
        c.end = c.cursor + SLAB_BYTES;
    }
    void* p = c.cursor;
    c.cursor += slotBytes;
    return p;
}

void detail::SlabRelease(void* p, std::size_t size) noexcept
{
    if (!p)
        return;
    if (!POOLED || size == 0 || size > MAX_POOLED) {
        ::operator delete(p);
        return;
    }
    SizeClass& c = ThePools().classes[ClassOf(size)];
    auto* slot = static_cast<FreeSlot*>(p);
    slot->next = c.free;
    c.free = slot;
}

void* Component::operator new(std::size_t size) { return detail::SlabAllocate(size); }

void* Component::operator new(std::size_t size, std::align_val_t alignment)
{
    return ::operator new(size, alignment);
}

void Component::operator delete(void* p, std::size_t size) noexcept { detail::SlabRelease(p, size); }

void Component::operator delete(void* p, std::size_t size, std::align_val_t alignment) noexcept
{
    ::operator delete(p, size, alignment);
}

static_assert(alignof(SceneObject) <= GRANULE, "pool slots are aligned to 16 bytes");

void* SceneObject::operator new(std::size_t size) { return detail::SlabAllocate(size); }

void SceneObject::operator delete(void* p, std::size_t size) noexcept { detail::SlabRelease(p, size); }

} // namespace Engine
