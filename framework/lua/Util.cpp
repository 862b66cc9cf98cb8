#include "framework/lua/Util.h"

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/io/Application.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/Main.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/lua/LuaManager.h"

// MD5() is marked deprecated in favour of the digest interface; see Md5Hex.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace KWFramework {

namespace {

// Accepts a text only if everything between the outer blanks is one finite number: " +12.5\n"
// gives 12.5, while "12abc", an empty text, "inf" and "nan" all throw std::invalid_argument.
// Parsing does not depend on the process locale, so the decimal separator is always a point.
double ParseNumber(const std::string& text, const char* what)
{
    std::size_t b = text.find_first_not_of(" \t\r\n");
    std::size_t e = text.find_last_not_of(" \t\r\n");
    if (b == std::string::npos)
        throw std::invalid_argument(std::string(what) + ": not a number: \"" + text + "\"");
    const char* first = text.data() + b;
    const char* last = text.data() + e + 1;
    // std::from_chars takes a leading minus but no leading plus, so the plus is stepped over by
    // hand.
    if (*first == '+')
        ++first;
    double v = 0;
    auto [p, ec] = std::from_chars(first, last, v);
    // Three separate refusals: no number or one too large for a double (ec), characters left over
    // after the number (p != last), and the spelled-out infinities and NaN that from_chars itself
    // accepts.
    if (ec != std::errc() || p != last || !std::isfinite(v))
        throw std::invalid_argument(std::string(what) + ": not a number: \"" + text + "\"");
    return v;
}

template <typename I>
I RoundTo(double v, const char* what)
{
    const double r = std::nearbyint(v); // the default rounding: halves to even
    // The limit above is the first power of two past the maximum: a 64-bit
    // maximum has no double, and the nearest one is already out of range.
    const double above = -2.0 * double(std::numeric_limits<I>::min() / 2);
    if (!(r >= double(std::numeric_limits<I>::min()) && r < above))
        throw std::out_of_range(std::string(what) + ": out of range");
    return I(r);
}

// Returns a reference so that SetRouteTables can assign through it; any family other than 4
// selects the IPv6 path.
std::string& RouteTable(int family)
{
    static std::string v4 = "/proc/net/route", v6 = "/proc/net/ipv6_route";
    return family == 4 ? v4 : v6;
}

// The interface of a default route, or empty.
std::string DefaultRouteInterface()
{
    std::ifstream v4(RouteTable(4));
    std::string line;
    std::getline(v4, line); // header
    // A table that cannot be opened simply yields no lines, so the search moves on to IPv6. The
    // line cap bounds the time spent on a huge table.
    for (int lines = 0; lines < 10'000 && std::getline(v4, line); ++lines) {
        std::istringstream in(line);
        std::string iface, destination, gateway;
        unsigned flags = 0;
        in >> iface >> destination >> gateway >> std::hex >> flags;
        constexpr unsigned RTF_UP = 0x1;
        // A destination of all zeros marks the default route, and it counts only while its up bit
        // is set. The flags column is hexadecimal without a prefix, hence std::hex above: "0003"
        // has bit 0x1 set and qualifies.
        if (in && destination == "00000000" && (flags & RTF_UP))
            return iface;
    }
    std::ifstream v6(RouteTable(6));
    for (int lines = 0; lines < 10'000 && std::getline(v6, line); ++lines) {
        std::istringstream in(line);
        std::string dest, destLen, src, srcLen, next, metric, ref, use, flags, iface;
        in >> dest >> destLen >> src >> srcLen >> next >> metric >> ref >> use >> flags >> iface;
        // This table has no header line and gives addresses as 32 hexadecimal digits, so the
        // default route is all zeros with prefix length "00". Loopback is skipped because the
        // kernel can list a default entry on it even without a network.
        if (in && destLen == "00" && dest == std::string(32, '0') && iface != "lo")
            return iface;
    }
    return {};
}

} // namespace

std::int32_t Util::Int(double value) { return RoundTo<std::int32_t>(value, "Util.Int"); }
std::int32_t Util::Int(const std::string& text) { return RoundTo<std::int32_t>(ParseNumber(text, "Util.Int"), "Util.Int"); }
std::int64_t Util::Long(double value) { return RoundTo<std::int64_t>(value, "Util.Long"); }
std::int64_t Util::Long(const std::string& text)
{
    // A whole number in decimal keeps every digit; anything else goes
    // through a double as a number would.
    const std::size_t b = text.find_first_not_of(" \t\r\n");
    const std::size_t e = text.find_last_not_of(" \t\r\n");
    if (b != std::string::npos) {
        const char* first = text.data() + b;
        const char* last = text.data() + e + 1;
        if (*first == '+')
            ++first;
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(first, last, v);
        if (p == last && ec == std::errc())
            return v;
        if (p == last && ec == std::errc::result_out_of_range)
            throw std::out_of_range("Util.Long: out of range: \"" + text + "\"");
    }
    return RoundTo<std::int64_t>(ParseNumber(text, "Util.Long"), "Util.Long");
}

float Util::Float(double value)
{
    // Narrowing comes first because it decides which side of a half the value falls on; the
    // scaling then runs in double. An exact half goes to the even neighbour: 0.125 becomes 12.5,
    // then 12, and gives 0.12, while 0.375 gives 0.38.
    const double single = double(float(value));
    return float(std::nearbyint(single * 100.0) / 100.0);
}

float Util::Float(const std::string& text) { return Float(ParseNumber(text, "Util.Float")); }

int Util::Random(int min, int max) { return Engine::Random::Range(min, max); }

double Util::Random(double min, double max)
{
    if (std::floor(min) == min && std::floor(max) == max) {
        constexpr double LOW = double(std::numeric_limits<int>::min()), HIGH = double(std::numeric_limits<int>::max());
        if (!(min >= LOW && min <= HIGH && max >= LOW && max <= HIGH))
            throw std::out_of_range("Util.Random: whole bounds must lie in the 32-bit integer range");
        return Random(int(min), int(max));
    }
    return Random(float(min), float(max));
}
float Util::Random(float min, float max) { return Engine::Random::Range(min, max); }

std::string Util::Uid(const std::string& text)
{
    // "hero_skin_12" gives "12", and a text ending in "_" gives an empty string.
    const std::size_t i = text.find_last_of('_');
    return i == std::string::npos ? text : text.substr(i + 1);
}

// Reads the system clock, which can jump when the device's time is set, so differences between two
// calls are not a reliable duration.
std::int64_t Util::GetTime()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Engine::SceneObject* Util::Child(Engine::Transform& from, const std::string& path)
{
    Engine::Transform* t = from.Find(path);
    return t ? &t->GetSceneObject() : nullptr;
}

Engine::SceneObject* Util::Peer(Engine::Transform& from, const std::string& path)
{
    Engine::Transform* parent = from.Parent();
    if (!parent)
        throw std::runtime_error("Util.Peer: '" + from.GetSceneObject().Name() + "' has no parent");
    return Child(*parent, path);
}

// Fills all 32 characters and writes no terminator, so callers must pass the length along, as md5
// and md5Byte do with sizeof.
void Util::Md5Hex(const void* data, std::size_t n, char (&out)[32]) noexcept
{
    // OpenSSL's own MD5 call, not the digest interface: on a 1 KiB text the
    // provider dispatch of an EVP context costs about a twentieth of the
    // hash itself, and MD5 here is a content fingerprint with no choice of
    // algorithm or provider to make. It cannot fail.
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(static_cast<const unsigned char*>(data), n, digest);
    // Two digits per byte from one table entry.
    static constexpr auto PAIRS = [] {
        constexpr char HEX[] = "0123456789abcdef";
        std::array<char, 512> t{};
        for (int i = 0; i < 256; ++i) {
            // The digits of byte b sit at 2b and 2b + 1: byte 0x3a is 58, so '3' is at 116 and 'a'
            // at 117.
            t[std::size_t(2 * i)] = HEX[i >> 4];
            t[std::size_t(2 * i + 1)] = HEX[i & 15];
        }
        return t;
    }();
    for (int i = 0; i < MD5_DIGEST_LENGTH; ++i)
        std::memcpy(out + 2 * i, &PAIRS[std::size_t(2 * digest[i])], 2);
}

std::string Util::md5(const std::string& text)
{
    char hex[32];
    Md5Hex(text.data(), text.size(), hex);
    return std::string(hex, sizeof hex);
}

std::string Util::md5Byte(std::span<const std::uint8_t> bytes)
{
    char hex[32];
    Md5Hex(bytes.data(), bytes.size(), hex);
    return std::string(hex, sizeof hex);
}

std::string Util::md5file(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("md5file() fail, error:cannot open " + file + ": " + std::strerror(errno));
    // Hashed through the digest of its bytes, read whole: md5file serves
    // small files (manifests, chunks), never media.
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (ec || size > MAX_FILE)
        throw std::runtime_error("md5file() fail, error:" + file + " is not a readable file of at most " +
                                 std::to_string(MAX_FILE) + " bytes");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A short read sets the stream's fail state, so a file that shrank after it was measured
    // throws instead of being hashed with a zero-filled tail.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        throw std::runtime_error("md5file() fail, error:cannot read " + file);
    return RuntimeEnv::md5Byte(bytes);
}

void Util::ClearChild(Engine::Transform* t)
{
    if (!t)
        return;
    // Counting down keeps the remaining indices valid even if a destroyed child leaves the list at
    // once. The test comes before the decrement, so the unsigned index ends at 0 without wrapping:
    // three children are visited as 2, 1, 0.
    for (std::size_t i = t->ChildCount(); i-- > 0;)
        if (Engine::Transform* c = t->GetChild(i))
            Engine::Destroy(&c->GetSceneObject());
}

void Util::ClearMemory()
{
    if (LuaManager* m = Main::luaMgr.Get())
        m->LuaGC();
}

std::string Util::GetRelativePath()
{
    // The editor test comes first, so an editor that also reports a mobile platform still gets its
    // working folder.
    if (Engine::Application::IsEditor()) {
        std::string cwd = std::filesystem::current_path().string();
        std::replace(cwd.begin(), cwd.end(), '\\', '/');
        return "file://" + cwd + "/Assets/PublishAssets/";
    }
    if (Engine::Application::IsMobile())
        return "file:///" + RuntimeEnv::PatchDataPath();
    return "file://" + AppConst::PublishAssetsPath();
}

std::string Util::GetFileText(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        throw std::runtime_error("Util.GetFileText: cannot read " + path + ": " + ec.message());
    if (size > MAX_FILE)
        throw std::runtime_error("Util.GetFileText: " + path + " is larger than " + std::to_string(MAX_FILE) + " bytes");
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    // Also catches a file that could not be opened, since reading from a failed stream fails. An
    // empty file passes and gives an empty text.
    if (!in.read(text.data(), std::streamsize(text.size())))
        throw std::runtime_error("Util.GetFileText: cannot read " + path);
    return text;
}

std::optional<std::vector<std::uint8_t>> Util::ReadZipBytes(const std::string& pathRoot,
                                                            const std::string& relativeFileName)
{
    int err = 0;
    zip_t* archive = zip_open(pathRoot.c_str(), ZIP_RDONLY, &err);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        // Copied into a string first, because the message belongs to the error object released on
        // the next line.
        const std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw std::runtime_error("Util.ReadZipBytes: cannot open " + pathRoot + ": " + text);
    }
    std::optional<std::vector<std::uint8_t>> result;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive, relativeFileName.c_str(), 0, &st) != 0) {
        zip_close(archive);
        return std::nullopt;
    }
    try {
        // Throwing here happens before the result is filled, so the caller gets none, just as for
        // a missing entry; only the log tells them apart.
        if (!(st.valid & ZIP_STAT_SIZE) || st.size > MAX_FILE)
            throw std::runtime_error(relativeFileName + " has no size or is larger than " + std::to_string(MAX_FILE) +
                                     " bytes");
        result.emplace(static_cast<std::size_t>(st.size));
        zip_file_t* f = zip_fopen_index(archive, st.index, 0);
        if (!f)
            throw std::runtime_error(std::string("cannot open ") + relativeFileName + ": " + zip_strerror(archive));
        std::size_t done = 0;
        std::string failure;
        while (done < result->size()) {
            const zip_int64_t n = zip_fread(f, result->data() + done, result->size() - done);
            if (n < 0) {
                failure = std::string("cannot read ") + relativeFileName + ": " + zip_file_strerror(f);
                break;
            }
            // Zero bytes before the declared size is reached must end the loop, or it would spin
            // forever without progress.
            if (n == 0) {
                failure = relativeFileName + " ended early";
                break;
            }
            done += std::size_t(n);
        }
        // The entry is closed before any failure is thrown, because the handler below has no
        // access to it.
        zip_fclose(f);
        if (!failure.empty()) {
            // Drops the unread, zero-filled tail: with 1000 bytes declared and 600 read, the
            // caller gets 600.
            result->resize(done);
            throw std::runtime_error(failure);
        }
    } catch (const std::exception& e) {
        Engine::Log::Error(std::string("Util.ReadZipBytes: ") + e.what());
    }
    zip_discard(archive);
    return result;
}

bool Util::NetAvailable() { return !DefaultRouteInterface().empty(); }

// Compares the start of the interface name, so "rmnet_data0" counts as mobile while "wlan0" and
// "eth0" do not. "v4-rmnet" needs its own entry because it does not begin with "rmnet". Without a
// default route the answer is false.
bool Util::IsWifi()
{
    const std::string iface = DefaultRouteInterface();
    if (iface.empty())
        return false;
    // The names phones give their cellular data interfaces.
    for (const char* mobile : {"rmnet", "ccmni", "pdp", "ppp", "wwan", "v4-rmnet"})
        if (iface.rfind(mobile, 0) == 0)
            return false;
    return true;
}

void Util::SetRouteTables(std::string ipv4, std::string ipv6)
{
    RouteTable(4) = std::move(ipv4);
    RouteTable(6) = std::move(ipv6);
}

} // namespace KWFramework
