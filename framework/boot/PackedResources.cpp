#include "framework/boot/PackedResources.h"

#include "engine/core/Json.h"
#include "framework/boot/AppConst.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <unordered_set>

namespace KWFramework {

namespace {

// A member's value as the 32-bit integer its text form spells: 12 and "12"
// are both 12; 12.5, "x" or a missing member are errors.
int ReadNumber(const nlohmann::json& object, const char* member, const char* file)
{
    auto it = object.find(member);
    if (it == object.end())
        throw std::runtime_error(fmt::format("{}: missing \"{}\"", file, member));
    const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw std::runtime_error(fmt::format("{}: \"{}\" is not a 32-bit integer: {}", file, member, text));
    return value;
}

nlohmann::json ParseObject(const std::string& text, const char* file)
{
    nlohmann::json json;
    try {
        json = Engine::ParseJson(text, Engine::SMALL_JSON);
    } catch (const Engine::JsonError& e) {
        throw std::runtime_error(fmt::format("{}: not a JSON object: {}", file, e.what()));
    }
    if (!json.is_object())
        throw std::runtime_error(fmt::format("{}: not a JSON object", file));
    return json;
}

// An entry name may only name a file below the build folder: no absolute
// names, no drive letters, no ".." steps. The packed file comes from the app
// package, but a damaged or tampered one must not write elsewhere.
bool IsSafeEntryName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        const std::string_view part(name.data() + start, end - start);
        if (part == ".." || (part.empty() && end == name.size()))
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

// The whole data file checked before anything is written: a count that is
// negative or differs from the entries there, an entry cut short, a name
// outside the build folder or given twice is an error naming the file, and
// nothing of it is unpacked (so nothing half-unpacked passes for complete).
std::vector<PackedEntry> ReadPackedEntries(ByteBuffer& reader)
{
    const char* file = AppConst::FinalSingleFile;
    const int count = reader.ReadInt();
    if (count < 0)
        throw std::runtime_error(fmt::format("{}: negative entry count {}", file, count));
    std::vector<PackedEntry> entries;
    // Each entry takes at least 6 bytes, which bounds what a forged count
    // can make us reserve.
    entries.reserve(std::min<std::size_t>(std::size_t(count), reader.Remaining() / 6));
    std::unordered_set<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string name = reader.ReadStringExact();
        std::string normal = name;
        std::replace(normal.begin(), normal.end(), '\\', '/');
        if (!IsSafeEntryName(name))
            throw std::runtime_error(fmt::format("{}: entry {} has a name outside the build folder: \"{}\"", file, i, name));
        if (!names.insert(normal).second)
            throw std::runtime_error(fmt::format("{}: entry {} repeats the name \"{}\"", file, i, name));
        entries.push_back({std::move(name), reader.ReadBytesExactView()});
    }
    if (reader.Remaining() != 0)
        throw std::runtime_error(fmt::format("{}: {} bytes after the last of its {} entries (the count is wrong)", file,
                                             reader.Remaining(), count));
    return entries;
}


BuildNumbers ReadBuildNumbers(const std::string& text, const char* file, const char* first, const char* second)
{
    const auto object = ParseObject(text, file);
    const int a = ReadNumber(object, first, file);
    const int b = ReadNumber(object, second, file);
    return {a, b};
}

} // namespace KWFramework
