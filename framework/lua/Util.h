#pragma once
// The helper library's conversions, random numbers, time, child lookups,
// digests, file and zip reads and network reachability (script table "Util").
#include "engine/scene/SceneObject.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace KWFramework {

class Util {
public:
    // Numbers round to the nearest integer, halves to even; texts are parsed
    // (an error when they are not a number).
    static std::int32_t Int(double value);
    static std::int32_t Int(const std::string& text);
    // To single precision, then rounded to two decimals, halves to even:
    // 1.005 gives 1.0, as the float below 1.005 is below the half.
    static float Float(double value);
    static float Float(const std::string& text);
    static std::int64_t Long(double value);
    static std::int64_t Long(const std::string& text);

    // An integer in [min, max), and a number in [min, max].
    static int Random(int min, int max);
    // Scripts' numbers: whole bounds (both) take the integer form, which
    // refuses bounds outside the 32-bit range; others the float form.
    static double Random(double min, double max);
    static float Random(float min, float max);

    // The part after the last "_", the whole text without one.
    static std::string Uid(const std::string& text);
    // Milliseconds since 1970-01-01 00:00 UTC.
    static std::int64_t GetTime();

    // The descendant at path; none when there is no such descendant.
    static Engine::SceneObject* Child(Engine::Transform& from, const std::string& path);
    // The descendant of the parent at path (a sibling or below one). A
    // transform without a parent is an error.
    static Engine::SceneObject* Peer(Engine::Transform& from, const std::string& path);

    static std::string md5(const std::string& text);
    // Errors read "md5file() fail, error:" and the reason.
    static std::string md5file(const std::string& file);
    static std::string GetMD5(const std::string& text) { return md5(text); }
    static std::string md5Byte(std::span<const std::uint8_t> bytes);
    // The 32 hexadecimal digits of the MD5 of n bytes at data, written to
    // out. Scripts hash small texts often: it allocates nothing.
    static void Md5Hex(const void* data, std::size_t n, char (&out)[32]) noexcept;

    // Destroys every child's object, the last child first.
    static void ClearChild(Engine::Transform* t);
    // Full Lua garbage collection through the Lua manager, if there is one.
    static void ClearMemory();
    static std::string GetRelativePath();
    // The whole file; an error when it is missing or larger than MAX_FILE.
    static std::string GetFileText(const std::string& path);
    // One entry of a zip archive, uncompressed. An archive that does not open
    // is an error; a missing entry gives none; a read failure is logged and
    // gives what was read so far.
    static std::optional<std::vector<std::uint8_t>> ReadZipBytes(const std::string& pathRoot,
                                                                 const std::string& relativeFileName);

    // Some default route exists (the machine's routing tables).
    static bool NetAvailable();
    // That route goes through a local network (Wi-Fi or cable) rather than a
    // mobile data interface.
    static bool IsWifi();
    // The routing tables read (for tests): IPv4 and IPv6 in /proc's formats.
    static void SetRouteTables(std::string ipv4, std::string ipv6);

    // Not for scripts: the component of type T on the descendant at path.
    template <typename T>
    static T* Get(Engine::SceneObject* go, const std::string& path)
    {
        if (!go)
            return nullptr;
        Engine::Transform* t = go->GetTransform().Find(path);
        return t ? t->GetSceneObject().GetComponent<T>() : nullptr;
    }
    // Destroys every T on go, then adds a new one.
    template <typename T>
    static T* Add(Engine::SceneObject* go)
    {
        if (!go)
            return nullptr;
        for (T* c : go->GetComponents<T>())
            Engine::DestroyImmediate(c);
        return go->AddComponent<T>();
    }

    static constexpr std::size_t MAX_FILE = 64u << 20;
};

} // namespace KWFramework
