#include "framework/bridge/ProcessHostChannel.h"

#include "engine/core/Log.h"
#include "engine/io/NativeMessages.h"
#include "util/Utf8.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KWFramework {

ProcessHostChannel::ProcessHostChannel(std::string command) : m_Command(std::move(command)) {}

// The order matters: shutdown wakes the reader and ends the command's input, up to 50 waits of 10
// ms give it half a second to exit, and SIGTERM follows if it has not. The socket is closed only
// after the join, because the reader still uses the descriptor until then.
ProcessHostChannel::~ProcessHostChannel()
{
    if (m_Socket >= 0)
        ::shutdown(m_Socket, SHUT_RDWR); // the command sees the end of its input; the reader wakes
    if (m_Pid > 0 && m_Running) {
        // A command that ignores the end of its input is asked to stop after
        // a short grace period.
        for (int i = 0; i < 50 && m_Running; ++i)
            ::usleep(10'000);
        if (m_Running)
            ::kill(m_Pid, SIGTERM);
    }
    if (m_Reader.joinable())
        m_Reader.join();
    if (m_Socket >= 0)
        ::close(m_Socket);
}

bool ProcessHostChannel::Open(std::string& error)
{
    // The command is started at most once per channel, since m_Pid keeps its value after a
    // successful fork.
    if (m_Pid > 0)
        return true;
    int fds[2];
    // Close-on-exec keeps both original descriptors out of the command. A copy of the parent's end
    // there would stop it from ever seeing the end of its input.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        error = std::string("cannot make the host command's connection: ") + std::strerror(errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("cannot start the host command: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    // The duplicates made by dup2 do not carry the close-on-exec flag, so they survive as standard
    // input and output. _exit leaves without running the parent's exit handlers in the child.
    if (pid == 0) {
        ::dup2(fds[1], STDIN_FILENO);
        ::dup2(fds[1], STDOUT_FILENO);
        ::execl("/bin/sh", "sh", "-c", m_Command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // With the parent's copy of the command's end closed, recv reports the end once the command's
    // side is gone. The members are set before the thread starts because ReadLines uses them.
    m_Socket = fds[0];
    m_Pid = pid;
    m_Running = true;
    m_Reader = std::thread([this] { ReadLines(); });
    Engine::Log::Infof("Host bridge command started: {}", m_Command);
    return true;
}

bool ProcessHostChannel::SetReceiver(const std::string& objectName, const std::string& methodName, std::string& error)
{
    // Both names change under one lock, so the reader never pairs a new object with an old method.
    std::lock_guard lock(m_Mutex);
    m_Object = objectName;
    m_Method = methodName;
    return true;
}

bool ProcessHostChannel::ReceiveFromHost(const std::string& text, std::string& error)
{
    if (!m_Running) {
        error = "the host command has exited";
        return false;
    }
    if (text.find_first_of("\r\n") != std::string::npos) {
        error = "a text with a line break cannot be sent as one line";
        return false;
    }
    // The rest of a line the command's input had no room for goes first, so
    // the command never reads two texts run together.
    if (!m_Unsent.empty()) {
        if (!Send(m_Unsent, error))
            return false;
        if (!m_Unsent.empty()) {
            error = "the host command is not reading its input";
            return false;
        }
    }
    std::string line = (Utf8::IsValid(text) ? text : Utf8::Sanitize(text)) + "\n";
    const std::size_t whole = line.size();
    if (!Send(line, error))
        return false;
    if (line.size() == whole) {
        error = "the host command is not reading its input";
        return false;
    }
    // A line begun is finished before the next: the rest waits for room.
    m_Unsent = std::move(line);
    return true;
}

bool ProcessHostChannel::Send(std::string& bytes, std::string& error)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Never blocks the frame: what does not fit now stays in bytes.
        const ssize_t n = ::send(m_Socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0) {
            error = std::string("cannot write to the host command: ") + std::strerror(errno);
            return false;
        }
        done += std::size_t(n);
    }
    bytes.erase(0, done);
    return true;
}

// Body of the reader thread. A line may be spread over several blocks, so line and overlong live
// outside the receive loop and are reset only by deliver.
void ProcessHostChannel::ReadLines()
{
    std::string line;
    bool overlong = false;
    char buf[4096];
    auto deliver = [&] {
        if (overlong) {
            Engine::Log::Errorf("Host bridge: dropped a line longer than {} bytes", Engine::NativeMessages::MAX_TEXT);
        } else if (line.find('\0') != std::string::npos || !Utf8::IsValid(line)) {
            Engine::Log::Error("Host bridge: dropped a line that is not UTF-8 text");
        } else {
            std::string object, method;
            {
                // The names are copied so that the lock is not held while posting.
                std::lock_guard lock(m_Mutex);
                object = m_Object;
                method = m_Method;
            }
            if (object.empty())
                Engine::Log::Warning("Host bridge: a line came before setReceiver and was dropped");
            else
                Engine::NativeMessages::Post(object, method, line);
        }
        line.clear();
        overlong = false;
    };
    for (;;) {
        const ssize_t n = ::recv(m_Socket, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the other end was closed or the destructor shut the socket down; both end the
        // loop, as does an error.
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                deliver();
            } else if (line.size() < Engine::NativeMessages::MAX_TEXT) {
                // Bytes past the limit are not stored but only mark the line, so endless output
                // without a line break cannot grow the buffer.
                line.push_back(buf[i]);
            } else {
                overlong = true;
            }
        }
    }
    // Output that ends without a line break still counts as a last line.
    if (!line.empty() || overlong)
        deliver();
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(m_Pid, &status, 0);
    while (r < 0 && errno == EINTR);
    // Cleared only after waitpid, so the destructor's grace period waits for the command's real
    // exit and not just for the end of its output.
    m_Running = false;
    if (r == m_Pid && WIFEXITED(status))
        Engine::Log::Warningf("Host bridge command exited with status {}", WEXITSTATUS(status));
    else if (r == m_Pid && WIFSIGNALED(status))
        Engine::Log::Warningf("Host bridge command ended by signal {}", WTERMSIG(status));
}

} // namespace KWFramework
