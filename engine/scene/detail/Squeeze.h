#pragma once
// The lazily squeezed lists of the scene: a transform's children and a
// scene's roots. An entry that left through destruction only counts as
// unlinked; the list drops such entries on its next read or at the end of the
// frame, so destroying many siblings costs each one once instead of a search
// of the list each.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Engine::detail {

// Keeps, in order, the entries whose `owner` field still names `self`.
// Every entry counted in `unlinked` is a distinct gone one, so when they are
// as many as the entries nothing needs reading: a frame that destroyed them
// all does not touch each once more. Otherwise each entry is read from the
// object itself, which a big frame of destruction has long pushed out of the
// cache, so it is asked for ahead.
template <class T, class Owner>
void SqueezeGone(std::vector<T*>& list, std::uint32_t& unlinked, Owner* T::*owner, const Owner* self)
{
    if (unlinked >= list.size()) {
        list.clear();
        unlinked = 0;
        return;
    }
    constexpr std::size_t AHEAD = 8;
    const std::size_t n = list.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + AHEAD < n)
            __builtin_prefetch(&(list[i + AHEAD]->*owner));
        T* entry = list[i];
        if (entry->*owner == self)
            list[kept++] = entry;
    }
    list.resize(kept);
    unlinked = 0;
}

} // namespace Engine::detail
