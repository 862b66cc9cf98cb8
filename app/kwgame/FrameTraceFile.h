#pragma once
// kwgame run --trace FILE.json: records the engine's frame trace for the
// whole run and writes it when the run ends (also when the boot failed), in
// the trace event format.
#include <string>

namespace KWGame {

class FrameTraceFile {
public:
    // Throws std::runtime_error when the file cannot be written.
    explicit FrameTraceFile(std::string path);
    // Writes the file once; the destructor does it if nobody did. False
    // (and logged) when it could not be written.
    bool Finish();
    ~FrameTraceFile();

private:
    std::string m_Path;
    bool m_Done = false;
    bool m_Written = false;
};

} // namespace KWGame
