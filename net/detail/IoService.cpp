#include "net/detail/IoService.h"

#include "net/L.h"

#include <asio/executor_work_guard.hpp>

#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace OrrinFramework::detail {

namespace {

// One thread runs the reactor and the completions itself. A second one only
// adds a hand-over between the two for every completion, which costs a busy
// connection more than it gains: completions here are a few dozen instructions.
constexpr int WORKER_THREADS = 1;

struct IoService {
    asio::io_context context{WORKER_THREADS};
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::vector<std::thread> workers;

    IoService()
    {
        for (int i = 0; i < WORKER_THREADS; ++i)
            workers.emplace_back([this] { Run(); });
    }

    void Run()
    {
        // Completions contain their own failures; anything that still escapes
        // must not end the thread that every connection depends on.
        for (;;) {
            try {
                context.run();
                return;
            } catch (const std::exception& e) {
                L::Error(std::string("socket completion failed: ") + e.what());
            } catch (...) {
                L::Error("socket completion failed: unknown exception");
            }
        }
    }
};

} // namespace

asio::io_context& IoContext()
{
    static IoService* service = new IoService;
    return service->context;
}

} // namespace OrrinFramework::detail
