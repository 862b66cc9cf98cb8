#pragma once
// An IP address in text form (dotted IPv4 or IPv6 notation) and a port, as
// the network layer hands endpoints across its public headers.
#include <cstdint>
#include <string>

namespace OrrinFramework {

struct IPEndPoint {
    std::string address;
    uint16_t port = 0;

    bool operator==(const IPEndPoint&) const = default;
    std::string ToString() const;
};

} // namespace OrrinFramework
