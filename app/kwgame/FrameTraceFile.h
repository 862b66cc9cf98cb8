#pragma once
// kwgame run --trace FILE.json: records the engine's frame trace for the
// whole run and writes it when the run ends (also when the boot failed), in
// the trace event format.
#include <string>

namespace KWGame {

class FrameTraceFile {
public:
    explicit FrameTraceFile(std::string path);
    // Writes the file once; the destructor does it if nobody did.
    void Finish();
    ~FrameTraceFile();

private:
    std::string m_Path;
    bool m_Done = false;
};

} // namespace KWGame
