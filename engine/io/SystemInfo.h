#pragma once
// What the device is: its processors and memory, read from the system once
// and kept (the files read are small and fixed for the life of the process).
#include <string>

namespace Engine {

class SystemInfo {
public:
    // Logical processors the process may run on; at least 1.
    static int ProcessorCount();
    // The processor's model as the system names it ("Intel(R) Core(TM)
    // i7-...", "ARMv8 Processor rev 1 (v8l)", ...), else the machine's
    // architecture ("aarch64"); never empty.
    static std::string ProcessorType();
    // Physical memory in megabytes (MiB).
    static int SystemMemorySize();
};

} // namespace Engine
