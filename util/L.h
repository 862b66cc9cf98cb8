#pragma once
// The client's four log levels over the engine log: Debug and Info are both
// information lines, Info marked with the prefix "[info]".
#include <string_view>

namespace KWFramework {

class L {
public:
    static void Debug(std::string_view msg);
    static void Info(std::string_view msg);
    static void Warn(std::string_view msg);
    static void Error(std::string_view msg);
};

} // namespace KWFramework
