#pragma once
// The socket layer's error codes translated into this library's codes, and the
// text the logs show for them.
#include "net/SocketError.h"

#include <string>
#include <system_error>

namespace OrrinFramework::detail {

SocketError ToSocketError(const std::error_code& ec);

// "ConnectionRefused (10061): Connection refused": the code's name and number,
// then the socket layer's own message.
std::string ErrorText(const std::error_code& ec);

} // namespace OrrinFramework::detail
