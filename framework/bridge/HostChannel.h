#pragma once
// The way to the app's native side: on a phone the Java class reached
// through JNI (JniHostChannel), on a desktop a command standing in for it
// (ProcessHostChannel). Whatever the channel, texts coming back are posted to
// the engine's native message queue (engine/io/NativeMessages.h), addressed
// as setReceiver asked, and delivered on the main thread.
#include <string>

namespace KWFramework {

class HostChannel {
public:
    virtual ~HostChannel() = default;
    // Takes a handle to the native side's bridge class. False, with the
    // reason in error, when there is none.
    virtual bool Open(std::string& error) = 0;
    // Lets go of the handle taken by Open.
    virtual void Close() = 0;
    // The native side's static setReceiver(objectName, methodName).
    virtual bool SetReceiver(const std::string& objectName, const std::string& methodName, std::string& error) = 0;
    // The native side's static receiveFromHost(text).
    virtual bool ReceiveFromHost(const std::string& text, std::string& error) = 0;
};

} // namespace KWFramework
