/*
 * Answers questions about the processor and memory from sysconf, /proc/cpuinfo and uname. Each
 * public method keeps its answer in a function-local static, so the first call does the reading,
 * concurrent first callers wait for it, and later changes go unseen.
 */
#include "engine/io/SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <thread>

namespace Engine {

namespace {

std::string Trim(std::string_view s)
{
    // The key comparisons below rely on this: "model name\t" becomes "model name".
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
}

std::string ReadProcessorType()
{
    // x86 names the model in "model name"; Arm kernels give "Hardware" or
    // "Processor" (older) or only the implementer's numbers.
    std::ifstream in("/proc/cpuinfo");
    std::string line, hardware, processor;
    // The cap bounds the scan; a file that failed to open ends it at once, leaving uname to
    // answer.
    for (int lines = 0; lines < 4096 && std::getline(in, line); ++lines) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = Trim(std::string_view(line).substr(0, colon));
        const std::string value = Trim(std::string_view(line).substr(colon + 1));
        if (value.empty())
            continue;
        if (key == "model name")
            return value;
        if (key == "Hardware" && hardware.empty())
            hardware = value;
        if (key == "Processor" && processor.empty())
            processor = value;
    }
    // Decided after the loop, so "Processor" wins over "Hardware" whichever came first.
    if (!processor.empty())
        return processor;
    if (!hardware.empty())
        return hardware;
    utsname u{};
    if (uname(&u) == 0 && u.machine[0])
        return u.machine;
    return "unknown";
}

} // namespace

int SystemInfo::ProcessorCount()
{
    static const int count = [] {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        const unsigned hw = std::thread::hardware_concurrency();
        // Either source may give no count (-1 or 0); the floor of 1 covers both failing.
        return std::max(1, online > 0 ? int(online) : int(hw));
    }();
    return count;
}

std::string SystemInfo::ProcessorType()
{
    static const std::string type = ReadProcessorType();
    return type;
}

int SystemInfo::SystemMemorySize()
{
    static const int megabytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || size <= 0)
            return 0;
        // Widened before multiplying, as long may have 32 bits: 2097152 pages of 4096 bytes give
        // 8192.
        return int((static_cast<long long>(pages) * size) >> 20);
    }();
    return megabytes;
}

} // namespace Engine
