/*
 * Maps the error codes that asio and the operating system report onto the library's own
 * SocketError values and renders them for the logs. The category of a code is examined first and
 * its number second, because different categories reuse the same numbers. System codes go on
 * through an errno table, resolver and stream codes are handled directly, and whatever has no
 * counterpart becomes the general SocketError value. The log text joins the translated name and
 * number with the message of the untranslated code. Nothing here keeps state, so the functions can
 * be called from several threads at once.
 */
#include "net/detail/SocketErrors.h"

#include <asio/error.hpp>

#include <cerrno>

namespace OrrinFramework {

// Returns string literals, so the pointer stays valid for the life of the program and is never
// null. The switch has no default, which lets a compiler warn when an enumerator is added without
// a name.
const char* SocketErrorName(SocketError code)
{
    switch (code) {
    case SocketError::SocketError: return "SocketError";
    case SocketError::Success: return "Success";
    case SocketError::OperationAborted: return "OperationAborted";
    case SocketError::Interrupted: return "Interrupted";
    case SocketError::AccessDenied: return "AccessDenied";
    case SocketError::Fault: return "Fault";
    case SocketError::InvalidArgument: return "InvalidArgument";
    case SocketError::TooManyOpenSockets: return "TooManyOpenSockets";
    case SocketError::WouldBlock: return "WouldBlock";
    case SocketError::InProgress: return "InProgress";
    case SocketError::AlreadyInProgress: return "AlreadyInProgress";
    case SocketError::NotSocket: return "NotSocket";
    case SocketError::DestinationAddressRequired: return "DestinationAddressRequired";
    case SocketError::MessageSize: return "MessageSize";
    case SocketError::ProtocolType: return "ProtocolType";
    case SocketError::ProtocolOption: return "ProtocolOption";
    case SocketError::ProtocolNotSupported: return "ProtocolNotSupported";
    case SocketError::SocketNotSupported: return "SocketNotSupported";
    case SocketError::OperationNotSupported: return "OperationNotSupported";
    case SocketError::ProtocolFamilyNotSupported: return "ProtocolFamilyNotSupported";
    case SocketError::AddressFamilyNotSupported: return "AddressFamilyNotSupported";
    case SocketError::AddressAlreadyInUse: return "AddressAlreadyInUse";
    case SocketError::AddressNotAvailable: return "AddressNotAvailable";
    case SocketError::NetworkDown: return "NetworkDown";
    case SocketError::NetworkUnreachable: return "NetworkUnreachable";
    case SocketError::NetworkReset: return "NetworkReset";
    case SocketError::ConnectionAborted: return "ConnectionAborted";
    case SocketError::ConnectionReset: return "ConnectionReset";
    case SocketError::NoBufferSpaceAvailable: return "NoBufferSpaceAvailable";
    case SocketError::IsConnected: return "IsConnected";
    case SocketError::NotConnected: return "NotConnected";
    case SocketError::Shutdown: return "Shutdown";
    case SocketError::TimedOut: return "TimedOut";
    case SocketError::ConnectionRefused: return "ConnectionRefused";
    case SocketError::HostDown: return "HostDown";
    case SocketError::HostUnreachable: return "HostUnreachable";
    case SocketError::TypeNotFound: return "TypeNotFound";
    case SocketError::HostNotFound: return "HostNotFound";
    case SocketError::TryAgain: return "TryAgain";
    case SocketError::NoRecovery: return "NoRecovery";
    case SocketError::NoData: return "NoData";
    }
    // Reached by a number that was cast to SocketError without matching an enumerator.
    return "Unknown";
}

namespace detail {

namespace {

// The mapping loses detail where several errno values share one result, so it cannot be reversed:
// EACCES and EPERM both become AccessDenied.
SocketError FromErrno(int value)
{
    switch (value) {
    case 0: return SocketError::Success;
    case EINTR: return SocketError::Interrupted;
    case EACCES:
    case EPERM: return SocketError::AccessDenied;
    case EFAULT: return SocketError::Fault;
    case EINVAL: return SocketError::InvalidArgument;
    case EMFILE:
    case ENFILE: return SocketError::TooManyOpenSockets;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so a separate label for it would be a
    // duplicate case and fail to compile.
    case EAGAIN: return SocketError::WouldBlock;
    case EINPROGRESS: return SocketError::InProgress;
    case EALREADY: return SocketError::AlreadyInProgress;
    // A descriptor that is not open and one that is open but no socket are reported alike.
    case EBADF:
    case ENOTSOCK: return SocketError::NotSocket;
    case EDESTADDRREQ: return SocketError::DestinationAddressRequired;
    case EMSGSIZE: return SocketError::MessageSize;
    case EPROTOTYPE: return SocketError::ProtocolType;
    case ENOPROTOOPT: return SocketError::ProtocolOption;
    case EPROTONOSUPPORT: return SocketError::ProtocolNotSupported;
    case ESOCKTNOSUPPORT: return SocketError::SocketNotSupported;
    case EOPNOTSUPP: return SocketError::OperationNotSupported;
    case EPFNOSUPPORT: return SocketError::ProtocolFamilyNotSupported;
    case EAFNOSUPPORT: return SocketError::AddressFamilyNotSupported;
    case EADDRINUSE: return SocketError::AddressAlreadyInUse;
    case EADDRNOTAVAIL: return SocketError::AddressNotAvailable;
    case ENETDOWN: return SocketError::NetworkDown;
    case ENETUNREACH: return SocketError::NetworkUnreachable;
    case ENETRESET: return SocketError::NetworkReset;
    case ECONNABORTED: return SocketError::ConnectionAborted;
    case ECONNRESET: return SocketError::ConnectionReset;
    case ENOBUFS: return SocketError::NoBufferSpaceAvailable;
    case EISCONN: return SocketError::IsConnected;
    case ENOTCONN: return SocketError::NotConnected;
    // Writing to a stream that can no longer send gives EPIPE. It shares its result with the end
    // of stream that ToSocketError handles, so a closed connection looks the same from the sending
    // and the receiving side.
    case EPIPE:
    case ESHUTDOWN: return SocketError::Shutdown;
    case ETIMEDOUT: return SocketError::TimedOut;
    case ECONNREFUSED: return SocketError::ConnectionRefused;
    case EHOSTDOWN: return SocketError::HostDown;
    case EHOSTUNREACH: return SocketError::HostUnreachable;
    // The value asio uses for operation_aborted on POSIX systems, as when a socket is closed with
    // a receive pending.
    case ECANCELED: return SocketError::OperationAborted;
    default: return SocketError::SocketError;
    }
}

} // namespace

// The number alone is ambiguous: 1 is host_not_found in the netdb category and gives HostNotFound,
// but EPERM in the system category, where it gives AccessDenied.
SocketError ToSocketError(const std::error_code& ec)
{
    // An error_code tests false when its value is 0, whatever its category, so success needs no
    // category check.
    if (!ec)
        return SocketError::Success;
    const auto& category = ec.category();
    // Categories compare by identity, not by name, so each test matches only asio's own category
    // object.
    if (category == asio::error::get_netdb_category()) {
        switch (ec.value()) {
        case asio::error::host_not_found: return SocketError::HostNotFound;
        case asio::error::host_not_found_try_again: return SocketError::TryAgain;
        case asio::error::no_recovery: return SocketError::NoRecovery;
        case asio::error::no_data: return SocketError::NoData;
        default: return SocketError::SocketError;
        }
    }
    // Besides service_not_found, asio defines only an unsupported socket type here; an unknown
    // host arrives through the netdb category above.
    if (category == asio::error::get_addrinfo_category()) {
        if (ec.value() == asio::error::service_not_found)
            return SocketError::TypeNotFound;
        return SocketError::SocketNotSupported;
    }
    if (category == asio::error::get_misc_category()) {
        // A stream the peer has closed.
        if (ec.value() == asio::error::eof)
            return SocketError::Shutdown;
        return SocketError::SocketError;
    }
    // The generic category is accepted as well because codes made from std::errc carry errno
    // values under it.
    if (category == asio::error::get_system_category() || category == std::generic_category())
        return FromErrno(ec.value());
    return SocketError::SocketError;
}

// The message comes from the original code, so a cause without a counterpart stays readable:
// ENOENT is named SocketError, yet its own system text still follows. For ECONNREFUSED the steps
// give ConnectionRefused, then 10061, then the system's message.
std::string ErrorText(const std::error_code& ec)
{
    SocketError code = ToSocketError(ec);
    return std::string(SocketErrorName(code)) + " (" + std::to_string(int32_t(code)) + "): " + ec.message();
}

} // namespace detail

} // namespace OrrinFramework
