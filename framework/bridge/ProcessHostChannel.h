#pragma once
// A command standing in for the app's Java side on a desktop: the command
// runs under /bin/sh with its standard input and output connected to the
// channel. Each text sent is one line on its standard input; each line it
// prints comes back as a text for the receiver that setReceiver named.
//
// What comes back is checked: a line that is not UTF-8 text (or holds a NUL
// byte), or is longer than the native message limit, is dropped with an
// error. A text with a line break cannot be one line and is refused. Lines
// printed before setReceiver have nowhere to go and are dropped with a
// warning. A text is never sent in part: when the command's input has room
// for only the start of a line, the rest goes before the next text, and
// texts that find no room at all are refused while the command does not read. When the command ends, its exit status is logged and later sends
// fail with an error; the game goes on.
#include "framework/bridge/HostChannel.h"

#include <atomic>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace KWFramework {

class ProcessHostChannel final : public HostChannel {
public:
    explicit ProcessHostChannel(std::string command);
    ~ProcessHostChannel() override;

    // Starts the command on first use; later calls keep it running.
    bool Open(std::string& error) override;
    // The command keeps running: a new Init talks to the same process.
    void Close() override {}
    bool SetReceiver(const std::string& objectName, const std::string& methodName, std::string& error) override;
    bool ReceiveFromHost(const std::string& text, std::string& error) override;

    bool Running() const { return m_Running; }

private:
    void ReadLines();
    // Writes what the command's input has room for and leaves the rest in
    // bytes; false, with the reason, when the command cannot be written.
    bool Send(std::string& bytes, std::string& error);

    std::string m_Command;
    pid_t m_Pid = -1;
    int m_Socket = -1;
    std::thread m_Reader;
    std::atomic<bool> m_Running{false};
    std::mutex m_Mutex; // guards the receiver
    std::string m_Object, m_Method;
    std::string m_Unsent; // the end of a line sent in part
};

} // namespace KWFramework
