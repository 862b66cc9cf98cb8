/*
 * Starts the engine's trace on construction and stops and writes it in Finish, whose result is
 * kept for later calls.
 */
#include "app/kwgame/FrameTraceFile.h"

#include "engine/core/Log.h"
#include "engine/core/Trace.h"

#include <fmt/format.h>

#include <fstream>
#include <stdexcept>

namespace KWGame {

FrameTraceFile::FrameTraceFile(std::string path) : m_Path(std::move(path))
{
    // Told now rather than after a long run.
    if (!std::ofstream(m_Path, std::ios::app))
        throw std::runtime_error("--trace: cannot write '" + m_Path + "'");
    Engine::Trace::Start();
}

bool FrameTraceFile::Finish()
{
    if (m_Done)
        return m_Written;
    // Set before the write, so an exception from it does not make the destructor try again.
    m_Done = true;
    Engine::Trace::Stop();
    std::string error;
    m_Written = Engine::Trace::Write(m_Path, &error);
    if (m_Written)
        Engine::Log::Info(fmt::format("kwgame: frame trace of {} events written to {}", Engine::Trace::EventCount(),
                                      m_Path));
    else
        Engine::Log::Error("kwgame: the frame trace was not written: " + error);
    return m_Written;
}

FrameTraceFile::~FrameTraceFile()
{
    // An exception leaving a destructor would end the program.
    try {
        Finish();
    } catch (...) {
    }
}

} // namespace KWGame
