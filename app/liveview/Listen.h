#pragma once
// Listening sockets of the runner's servers (the debugger, the live view in
// the browser): an address given as "[HOST:]PORT", loopback unless a host is
// named.
#include <string>
#include <utility>

namespace KWLiveView {

// "[HOST:]PORT" (HOST defaults to the loopback address; "[::1]:PORT" for an
// IPv6 one); throws std::invalid_argument for anything else.
std::pair<std::string, int> ParseEndpoint(const std::string& text);

struct Listener {
    int fd = -1;
    int port = 0; // the one bound (port 0 asks for any free one)
};

// A TCP socket listening at host:port (close-on-exec, address reuse);
// throws std::runtime_error saying why it cannot.
Listener ListenTcp(const std::string& host, int port, int backlog = 8);

// Whether host names only this machine (127.0.0.0/8, ::1, "localhost").
bool IsLoopbackHost(const std::string& host);

} // namespace KWLiveView
