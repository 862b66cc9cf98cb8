#pragma once
// The slab pools behind components and scene objects (see SlabPool.cpp).
#include <cstddef>

namespace Engine::detail {

void* SlabAllocate(std::size_t size);
// size must be the one the memory was allocated with.
void SlabRelease(void* p, std::size_t size) noexcept;

} // namespace Engine::detail
