#pragma once
// kwgame run --inspect [HOST:]PORT: the running game seen and changed from a
// browser. A page of the project's own (page/, built into the program) talks
// JSON over HTTP to the server here: the scene tree, an object's components
// with their declared fields (edits apply before the next frame), the log,
// the frame times and the frame trace, the last frame as a PNG picture, and a
// console that runs Lua in the game's state.
//
// Every request must carry the token made at start, as the first step of its
// path (http://HOST:PORT/TOKEN/...): the page, its files and every call. The
// token is 128 random bits, compared in constant time, and printed once, in
// the line that tells where the page is; it is never logged. The server
// listens on the loopback address unless the user names another host.
//
// The server's thread only reads and writes sockets; every request is
// answered on the game's thread in Poll, between frames, so what a request
// reads or changes is the game between two frames.
#include "app/liveview/HttpServer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace LuaRT {
class State;
}

namespace KWLiveView {

class LiveView {
public:
    static constexpr std::size_t LOG_LINES = 5000;  // kept for the page
    static constexpr std::size_t FRAMES = 600;      // frame times kept
    static constexpr std::size_t MAX_CHILDREN = 500; // children or scene roots listed per request
    static constexpr std::size_t MAX_SPANS = 2000;   // of the last traced frame
    // JSON bodies of requests.
    static constexpr std::size_t MAX_BODY_BYTES = 256 * 1024;
    static constexpr int MAX_BODY_DEPTH = 16;

    // Listens at [HOST:]PORT; throws std::invalid_argument for a bad
    // address and std::runtime_error when it cannot listen.
    explicit LiveView(const std::string& endpoint);
    ~LiveView();
    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;

    int Port() const { return m_Server->Port(); }
    // The page's address, token included: for the user alone.
    const std::string& Url() const { return m_Url; }

    // The game's Lua state, for the console.
    void Attach(LuaRT::State& state) { m_State = &state; }
    void Detach(LuaRT::State& state);

    // Between frames: notes the frame just run and answers what came.
    void Poll();

    // What a request is answered with (the token already checked); the
    // server's requests come here, and tests call it directly.
    HttpResponse Handle(const HttpRequest& request);

    // Whether path starts with the token step, "/TOKEN/" (or is "/TOKEN"),
    // compared in constant time.
    static bool HasToken(std::string_view path, std::string_view token);

private:
    struct LogLine {
        std::uint64_t seq;
        int level;
        std::uint64_t frame;
        std::string text;
    };
    struct FrameRecord {
        std::uint64_t frame;
        double ms;
        std::vector<std::pair<std::string, double>> phases; // while the trace records
    };
    std::optional<HttpResponse> Gate(const HttpRequest& request) const;
    HttpResponse Route(const std::string& path, const HttpRequest& request);
    HttpResponse Static(const std::string& name) const;
    HttpResponse Scenes() const;
    HttpResponse Children(const HttpRequest& request) const;
    HttpResponse Object(const HttpRequest& request) const;
    HttpResponse SetField(const nlohmann::json& body);
    HttpResponse Log(const HttpRequest& request) const;
    HttpResponse Frames(const HttpRequest& request) const;
    HttpResponse Trace() const;
    HttpResponse SetTrace(const nlohmann::json& body);
    HttpResponse Picture() const;
    HttpResponse Eval(const nlohmann::json& body);
    void NoteFrame();

    std::string m_Token;
    std::string m_Url;
    std::unique_ptr<HttpServer> m_Server;
    LuaRT::State* m_State = nullptr;
    int m_LogSink = -1;
    mutable std::mutex m_LogMutex;
    std::deque<LogLine> m_Log; // guarded by m_LogMutex
    std::uint64_t m_LogSeq = 0; // the same
    std::deque<FrameRecord> m_Frames;
    std::uint64_t m_NotedFrame = 0;
    // The trace, while the page records it: started here unless the run
    // already traces (--trace), in which case it is only read.
    bool m_Recording = false;
    bool m_OwnTrace = false;
    std::size_t m_TraceMark = 0;
    nlohmann::json m_LastTrace = nlohmann::json::array();
};

} // namespace KWLiveView
