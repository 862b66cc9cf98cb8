#pragma once
// The readers of the app's packed content that the boot uses: the data file
// "data.kestrowin" and the build numbers of "patch_info.json" and the patch
// record "patch_info.r" (docs/formats.md). Their input is outside input:
// each is checked whole and a fault is a std::runtime_error naming the file.
#include "framework/lua/ByteBuffer.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace KWFramework {

struct PackedEntry {
    std::string name;
    std::span<const std::uint8_t> data; // into the reader's bytes
};

// Every entry of the data file, checked before anything is written: a count
// that is negative or differs from the entries there, an entry cut short, a
// name outside the build folder or given twice is an error.
std::vector<PackedEntry> ReadPackedEntries(ByteBuffer& reader);

struct BuildNumbers {
    int first;
    int second;
};

// A JSON object with two members read through their text forms as 32-bit
// integers (12 and "12" are both 12); within 1 MiB and 32 levels of nesting.
BuildNumbers ReadBuildNumbers(const std::string& text, const char* file, const char* first, const char* second);

} // namespace KWFramework
