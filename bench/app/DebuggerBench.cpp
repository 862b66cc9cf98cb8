// A frame of 10,000 Lua behaviours with a debugger client attached and no
// breakpoint set, against the same frame with no debugger.
#include "kwbench.h"
#include "LuaBehaviourFrame.h"

#include "app/kwgame/LuaDebugger.h"

#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/Main.h"
#include "framework/lua/LuaBehaviour.h"
#include "framework/lua/LuaManager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace {

using KWFramework::LuaManager;
using namespace KWBench;

void Send(int fd, const std::string& body)
{
    // The debug adapter framing: the header gives the body's length in bytes, so the
    // configurationDone message below goes out as "Content-Length: 56", a blank line and its 56
    // bytes.
    const std::string bytes = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the whole benchmark.
    [[maybe_unused]] auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void FrameWithDebugger(benchmark::State& st)
{
    Engine::Log::SetConsoleEnabled(false);
    LuaManager& manager = NewBehaviours();
    manager.StartLooper();
    Engine::FrameLoop::Step(1.0 / 30); // the first frame starts the components
    // Port 0 lets the system pick a free port, which is why the address below asks debugger.Port()
    // for it.
    KWGame::LuaDebugger debugger({"127.0.0.1:0", false, ""});
    // A client that has finished its configuration, as an editor attached.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(debugger.Port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        st.SkipWithError("cannot connect to the debugger");
        return;
    }
    Send(fd, R"({"seq":1,"type":"request","command":"initialize","arguments":{}})");
    Send(fd, R"({"seq":2,"type":"request","command":"attach","arguments":{}})");
    Send(fd, R"({"seq":3,"type":"request","command":"configurationDone"})");
    // No reply is read to tell when the three requests are done, so about 100 ms of polling (50
    // times 2 ms) goes by before the timing starts.
    for (int i = 0; i < 50; ++i) {
        debugger.Poll();
        ::usleep(2000);
    }
    debugger.Attach(*manager.lua);
    // Taken after the untimed first step, so only timed frames count: 300 iterations should add
    // 3,000,000 updates, or 10,000 a frame.
    const std::uint64_t before = Updates(manager);
    for (auto _ : st) {
        Engine::FrameLoop::Step(1.0 / 30);
        // Inside the timed loop, so a frame's figure includes the debugger's polling.
        debugger.Poll();
    }
    st.SetItemsProcessed(st.iterations() * BEHAVIOURS);
    CheckFrameUpdates(st, "app.LuaBehaviourFrame10000DebuggerAttached", Updates(manager) - before);
    if (!AllUpdated(manager))
        st.SkipWithError("a behaviour was not updated");
    debugger.Detach(*manager.lua);
    ::close(fd);
}

void FrameWithoutDebugger(benchmark::State& st) { PlainFrames(st, "app.LuaBehaviourFrame10000DebuggerAttached"); }

KW_COMPARE("app.LuaBehaviourFrame10000DebuggerAttached", FrameWithDebugger, FrameWithoutDebugger);

} // namespace
