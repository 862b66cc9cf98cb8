/*
 * Buffers posts in one process-wide queue behind a mutex, so producers on other threads touch only
 * that queue and never the scene. Post appends at the back, and DeliverPending empties the queue
 * in one step and then calls the receivers in order without the lock.
 */
#include "engine/io/NativeMessages.h"

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"

#include <deque>
#include <mutex>

namespace Engine {

namespace {

struct Message {
    std::string object, method, text;
};

struct Queue {
    std::mutex mutex;
    std::deque<Message> items;
};

Queue& TheQueue()
{
    static auto* q = new Queue; // posts may come from threads outliving static destruction
    return *q;
}

} // namespace

bool NativeMessages::Post(std::string objectName, std::string method, std::string text)
{
    // Checked before the lock is taken. A text of exactly 1 << 20 = 1048576 bytes still passes.
    if (text.size() > MAX_TEXT) {
        Log::Errorf("A native message to '{}' of {} bytes exceeds the limit of {} and was dropped", objectName,
                    text.size(), MAX_TEXT);
        return false;
    }
    auto& q = TheQueue();
    std::lock_guard lock(q.mutex);
    if (q.items.size() >= MAX_PENDING) {
        Log::Errorf("{} native messages are waiting; the one to '{}' was dropped", MAX_PENDING, objectName);
        return false;
    }
    q.items.push_back({std::move(objectName), std::move(method), std::move(text)});
    return true;
}

void NativeMessages::DeliverPending()
{
    std::deque<Message> batch;
    {
        auto& q = TheQueue();
        std::lock_guard lock(q.mutex);
        if (q.items.empty())
            return;
        // The swap lets receivers run unlocked: one that calls Post would otherwise deadlock on
        // this mutex. Its message waits for the next call.
        batch.swap(q.items);
    }
    for (const Message& m : batch) {
        // Caught per message, because the rest of the batch has already left the queue and would
        // be lost.
        try {
            SceneObject::SendMessageTo(m.object, m.method, m.text);
        } catch (const std::exception& e) {
            Log::Errorf("Exception in the message {} to '{}': {}", m.method, m.object, e.what());
        }
    }
}

std::size_t NativeMessages::PendingCount()
{
    auto& q = TheQueue();
    std::lock_guard lock(q.mutex);
    return q.items.size();
}

void NativeMessages::Clear()
{
    auto& q = TheQueue();
    std::lock_guard lock(q.mutex);
    q.items.clear();
}

} // namespace Engine
