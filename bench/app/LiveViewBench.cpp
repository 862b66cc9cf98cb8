// A frame of 10,000 Lua behaviours with the inspector's page open (a client
// making the page's calls at the page's pace: frame times, log, scene roots,
// an object's fields) against the same frame with no inspector.
#include "kwbench.h"
#include "LuaBehaviourFrame.h"

#include "app/liveview/LiveView.h"

#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace KWBench;

// The page's calls on one kept-alive connection, as the page makes them:
// the frames and log lines after the last it has every 500 ms, the tree and
// the selected object every second. Counts the answers that came back 200
// OK.
class PagePoller {
public:
    PagePoller(int port, std::string prefix, std::uint64_t objectId) : m_Fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        m_Thread = std::thread([=, this] { Run(port, prefix, objectId); });
    }
    // The game's thread no longer answers: the socket is shut so that a
    // call waiting for its answer returns.
    ~PagePoller()
    {
        m_Stop = true;
        ::shutdown(m_Fd, SHUT_RDWR);
        m_Thread.join();
        ::close(m_Fd);
    }
    int Answered() const { return m_Answered; }
    bool Failed() const { return m_Failed; }

private:
    // One response: its head up to the empty line, then Content-Length
    // bytes; the number after "key": in its body, if asked.
    bool ReadResponse(int fd, std::string& buffer, const char* key = nullptr, std::uint64_t* value = nullptr)
    {
        for (;;) {
            const std::size_t head = buffer.find("\r\n\r\n");
            if (head != std::string::npos) {
                const std::size_t at = buffer.find("Content-Length: ");
                const std::size_t length = at < head ? std::stoul(buffer.substr(at + 16)) : 0;
                if (buffer.size() >= head + 4 + length) {
                    const bool ok = buffer.rfind("HTTP/1.1 200 OK", 0) == 0;
                    if (key) {
                        const std::size_t at = buffer.find(key, head);
                        if (at != std::string::npos && at < head + 4 + length)
                            *value = std::stoull(buffer.substr(at + std::strlen(key), 24));
                    }
                    buffer.erase(0, head + 4 + length);
                    return ok;
                }
            }
            char piece[65536];
            const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
            if (n <= 0)
                return false;
            buffer.append(piece, std::size_t(n));
        }
    }

    void Run(int port, const std::string& prefix, std::uint64_t objectId)
    {
        const int fd = m_Fd;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(std::uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            m_Failed = true;
            return;
        }
        std::uint64_t frame = 0, line = 0, round = 0;
        std::string buffer;
        while (!m_Stop) {
            const struct {
                std::string call;
                const char* key;
                std::uint64_t* last;
            } calls[] = {{"frames?after=" + std::to_string(frame), "{\"frame\":", &frame},
                         {"log?level=info&after=" + std::to_string(line), "{\"last\":", &line},
                         {"scenes", nullptr, nullptr},
                         {"object?id=" + std::to_string(objectId), nullptr, nullptr}};
            for (const auto& c : calls) {
                if (c.key == nullptr && round % 2 == 1)
                    continue; // the tree and the object: every other round
                const std::string request = "GET " + prefix + "api/" + c.call + " HTTP/1.1\r\nHost: x\r\n\r\n";
                if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0 ||
                    !ReadResponse(fd, buffer, c.key, c.last)) {
                    m_Failed = !m_Stop;
                    return;
                }
                ++m_Answered;
            }
            ++round;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }

    int m_Fd;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Answered{0};
    std::atomic<bool> m_Failed{false};
};

void FrameWithInspector(benchmark::State& st)
{
    Engine::Log::SetConsoleEnabled(false);
    LuaManager& manager = NewBehaviours();
    manager.StartLooper();
    Engine::FrameLoop::Step(1.0 / 30);
    KWLiveView::LiveView view("127.0.0.1:0");
    view.Attach(*manager.lua);
    const std::string& url = view.Url();
    const std::string prefix = url.substr(url.find('/', 7));
    const std::uint64_t object = Engine::SceneObject::Find("b")->InstanceId();
    const std::uint64_t before = Updates(manager);
    int answered = 0;
    {
        PagePoller page(view.Port(), prefix, object);
        // The share of the game's thread the inspector takes (its Poll:
        // noting the frame, answering the calls), a figure that the
        // machine's load moves less than the two sides' times.
        std::chrono::steady_clock::duration polling{}, total{};
        for (auto _ : st) {
            const auto start = std::chrono::steady_clock::now();
            Engine::FrameLoop::Step(1.0 / 30);
            const auto stepped = std::chrono::steady_clock::now();
            view.Poll();
            const auto end = std::chrono::steady_clock::now();
            polling += end - stepped;
            total += end - start;
        }
        KwFigure(st, "app.InspectorShareOfFrame", 100.0 * double(polling.count()) / double(std::max<std::int64_t>(total.count(), 1)), "%");
        // The last round's answers.
        for (int i = 0; i < 200 && page.Answered() == 0; ++i) {
            view.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        answered = page.Answered();
        if (page.Failed())
            st.SkipWithError("the page's client lost its connection");
    }
    st.SetItemsProcessed(st.iterations() * BEHAVIOURS);
    CheckFrameUpdates(st, "app.LuaBehaviourFrame10000InspectorOpen", Updates(manager) - before);
    if (answered == 0)
        st.SkipWithError("the page's calls got no answer");
    if (!AllUpdated(manager))
        st.SkipWithError("a behaviour was not updated");
    view.Detach(*manager.lua);
}

void FrameWithoutInspector(benchmark::State& st) { PlainFrames(st, "app.LuaBehaviourFrame10000InspectorOpen"); }

KW_COMPARE("app.LuaBehaviourFrame10000InspectorOpen", FrameWithInspector, FrameWithoutInspector);

} // namespace
