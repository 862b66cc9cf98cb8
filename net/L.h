#pragma once
// The logging class of the network layer. The library stands alone, so its
// lines go to a sink the host sets (the client points it at the engine log);
// until one is set they go to standard error.
#include <functional>
#include <string_view>

namespace OrrinFramework {

enum class LogLevel { Info, Warning, Error };

class L {
public:
    // Called from any thread, possibly from several at once; a sink must not
    // log through L or set the sink.
    using Sink = std::function<void(LogLevel, std::string_view)>;

    // An empty sink restores the standard-error default. Returns once no
    // thread is still inside the previous sink.
    static void SetSink(Sink sink);

    static void Debug(std::string_view msg);
    // Information lines carry the prefix "[info]".
    static void Info(std::string_view msg);
    static void Warn(std::string_view msg);
    static void Error(std::string_view msg);

    static void Write(LogLevel level, std::string_view text);
};

const char* LogLevelName(LogLevel level);

} // namespace OrrinFramework
