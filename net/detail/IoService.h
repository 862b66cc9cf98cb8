#pragma once
// The socket layer's completion thread: one process-wide io_context run by one
// worker thread. It is never destroyed, so a connection that outlives static
// destruction still has a live context.
#include <asio/io_context.hpp>

namespace OrrinFramework::detail {

asio::io_context& IoContext();

} // namespace OrrinFramework::detail
