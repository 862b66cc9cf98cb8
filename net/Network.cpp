/*
 * Moves messages between the frame loop and the sockets. SendTcp has a message write itself into a
 * pooled buffer and queues that as a frame; Update pumps the connection, then decodes each waiting
 * frame and calls the handler registered for its command number. Until StartTcp has run, Connect,
 * SendTcp and Update do nothing useful, and SendUdp likewise needs StartUdp. Two flags mark the
 * held buffers as busy, which tells nested calls to take their own.
 */
#include "net/Network.h"

#include "net/ByteBuffer.h"
#include "net/L.h"
#include "net/TcpSocket.h"
#include "net/UdpSocket.h"
#include "net/detail/TcpCore.h"

#include <asio/ip/address.hpp>

#include <atomic>
#include <bit>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace OrrinFramework {

namespace {

std::atomic<bool> g_EditorMode{false};

struct ServerSetting {
    std::mutex mutex;
    std::string address = NetHelper::DEFAULT_SERVER_ADDRESS;
};

ServerSetting& Server()
{
    static ServerSetting* setting = new ServerSetting;
    return *setting;
}

} // namespace

// Constructor and destructor stand here because destroying the unique_ptr members needs the
// complete socket classes, which the header only declares.
Network::Network() = default;

Network::~Network()
{
    GiveBack();
}

void Network::SetEditorMode(bool editor)
{
    g_EditorMode = editor;
}

bool Network::IsEditorMode()
{
    return g_EditorMode;
}

void Network::AddProtoDecoder(ProtoDecoderDelegate decoder)
{
    m_ProtoDecoder = std::move(decoder);
}

void Network::RegisterCmd(int16_t cmd, IReceiveMsg call)
{
    if (m_Cmds.count(cmd)) {
        L::Warn("the cmd is exists.");
        return;
    }
    m_Cmds.emplace(cmd, std::make_shared<const IReceiveMsg>(std::move(call)));
}

void Network::RemoveCmd(int16_t cmd)
{
    auto found = m_Cmds.find(cmd);
    if (found == m_Cmds.end())
        return;
    // A handler may remove its own registration while it runs; it lives on
    // until the delivery is over.
    if (m_Delivering)
        m_Removed.push_back(std::move(found->second));
    m_Cmds.erase(found);
}

void Network::StartTcp(const std::string& ip, int32_t port)
{
    if (m_TcpSocket) {
        L::Warn("TCP Socket has been started.");
        return;
    }
    if (IsEditorMode())
        L::Debug("Try " + ip + ":" + std::to_string(port));
    m_ServerIp = ip;
    m_ServerPort = port;
    m_TcpSocket = std::make_unique<TcpSocket>();
}

void Network::Connect()
{
    L::Debug("---> Connect...");
    if (m_TcpSocket)
        m_TcpSocket->SendConnect(m_ServerIp, m_ServerPort, 0);
}

void Network::Disconnect()
{
    L::Debug("---> Disconnect...");
    if (m_TcpSocket)
        m_TcpSocket->Shutdown();
}

bool Network::IsConnected() const
{
    return m_TcpSocket && m_TcpSocket->IsConnected();
}

namespace {

// Marks a held buffer in use for the length of one call.
class InUse {
public:
    explicit InUse(bool& flag) : m_Flag(flag) { m_Flag = true; }
    // Runs on an exception too. It sets false rather than the earlier value, so make one only
    // while the flag is false.
    ~InUse() { m_Flag = false; }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    bool& m_Flag;
};

} // namespace

ByteBuffer& Network::Ready(ByteBuffer*& held, int32_t n)
{
    // The pool's size for n: its growth rule, raised to 16; beyond 2^30 none,
    // and GetFromPool says so.
    const int32_t size = n <= 16 ? 16 : n > (1 << 30) ? -1 : int32_t(std::bit_ceil(uint32_t(n)));
    // For n = 100 the size is 128, so a held 128-byte buffer serves n from 65 to 128, while n =
    // 200 needs 256. Storage is compared as well, since GetBuffer lets a user of the buffer
    // replace it.
    if (held && held->GetCapacity() == size && held->GetBuffer().size() == size_t(size)) {
        held->Clear();
        return *held;
    }
    // Taken before the held buffer goes back: if this throws, held still points to a buffer this
    // object owns.
    ByteBuffer* fresh = ByteBuffer::GetFromPool(n);
    if (held)
        held->Dispose();
    held = fresh;
    return *fresh;
}

void Network::GiveBack()
{
    for (ByteBuffer** held : {&m_SendBuffer, &m_RecvBuffer}) {
        if (*held) {
            (*held)->Dispose();
            *held = nullptr;
        }
    }
}

void Network::SendTcp(ProtoBase& proto)
{
    if (!m_TcpSocket)
        return;
    int32_t n = proto.getSerializedSize();
    // True when a writeTo further up the stack is sending another message; clearing the held
    // buffer now would lose its half-written bytes.
    if (m_Writing) {
        ByteBuffer* buffer = ByteBuffer::GetFromPool(n);
        try {
            proto.writeTo(*buffer);
        } catch (...) {
            buffer->Dispose();
            throw;
        }
        m_TcpSocket->SendMessage(buffer);
        return;
    }
    InUse writing(m_Writing);
    ByteBuffer& buffer = Ready(m_SendBuffer, n);
    proto.writeTo(buffer);
    // The next send may reuse this buffer, so QueueFrame must be done with its bytes on return.
    m_TcpSocket->m_Core->QueueFrame(buffer);
}

void Network::Update()
{
    if (!m_TcpSocket)
        return;
    m_TcpSocket->Update();
    detail::TcpCore& core = *m_TcpSocket->m_Core;
    if (m_Delivering) {
        // A handler pumps: its frames go through buffers of their own.
        for (int32_t n; (n = core.NextFrameLength()) > 0;) {
            ByteBuffer* buffer = ByteBuffer::GetFromPool(n);
            core.TakeFrame(*buffer, n);
            Receive(*buffer);
            buffer->Dispose();
        }
        // m_Removed is left alone, as the outer delivery may be inside a handler it keeps alive.
        return;
    }
    {
        InUse delivering(m_Delivering);
        // The length is asked for anew each round because a handler that pumps may have taken the
        // waiting frames itself.
        for (int32_t n; (n = core.NextFrameLength()) > 0;) {
            ByteBuffer& buffer = Ready(m_RecvBuffer, n);
            core.TakeFrame(buffer, n);
            Receive(buffer);
        }
    }
    m_Removed.clear();
    // An Update called from inside a writeTo must leave the buffer being written; a later Update
    // gives it back.
    if (!m_Writing)
        GiveBack();
}

void Network::Receive(ByteBuffer& buffer)
{
    // Declared outside the try so that the log lines can name the command, or -1 when decoding
    // gave no message. Catching here keeps one bad message from ending the loop in Update.
    std::shared_ptr<ProtoBase> proto;
    try {
        if (!m_ProtoDecoder)
            throw std::runtime_error("no proto decoder set");
        proto = m_ProtoDecoder(buffer);
        if (!proto)
            throw std::runtime_error("the proto decoder returned no message");
        auto found = m_Cmds.find(proto->protoType);
        if (found != m_Cmds.end()) {
            // RemoveCmd keeps it alive until the delivery is over.
            const IReceiveMsg& handler = *found->second;
            handler(proto);
        }
    } catch (const std::exception& e) {
        L::Error(std::string(e.what()) + " protoType:" + std::to_string(proto ? proto->protoType : -1));
    } catch (...) {
        L::Error("unknown exception protoType:" + std::to_string(proto ? proto->protoType : -1));
    }
}

void Network::StartUdp(const std::string& ip, int32_t port)
{
    if (m_UdpSocket) {
        L::Warn("UDP Socket has been started.");
        return;
    }
    // Checked first because the cast to uint16_t below would turn 65536 into 0.
    if (port < 0 || port > 65535)
        throw std::out_of_range("Network.StartUdp: port " + std::to_string(port) + " outside 0..65535");
    // The peer's address decides the family; the local end takes any address
    // and a free port of that family, so the endpoint can reach the peer
    // wherever it is.
    // An address that does not parse raises std::system_error to the caller.
    auto address = asio::ip::make_address(ip);
    auto socket = std::make_unique<UdpSocket>(address.is_v6() ? "::" : "0.0.0.0", 0);
    m_RemoteIP = IPEndPoint{address.to_string(), uint16_t(port)};
    // Set last: if an earlier step throws, no endpoint exists and StartUdp can be called again.
    m_UdpSocket = std::move(socket);
}

void Network::SendUdp(std::vector<uint8_t> data)
{
    if (!m_UdpSocket) {
        L::Error("Network.SendUdp: UDP Socket is not started.");
        return;
    }
    m_UdpSocket->Send(std::move(data), m_RemoteIP);
}

Network& NetHelper::network()
{
    static Network* shared = new Network;
    return *shared;
}

void NetHelper::SetServerAddress(std::string address)
{
    auto& setting = Server();
    std::lock_guard lock(setting.mutex);
    setting.address = std::move(address);
}

std::string NetHelper::GetServerAddress()
{
    auto& setting = Server();
    std::lock_guard lock(setting.mutex);
    // The copy is made under the lock, so a concurrent SetServerAddress cannot change it halfway.
    return setting.address;
}

void NetHelper::Connect()
{
    network().StartTcp(GetServerAddress(), SERVER_PORT);
    network().Connect();
}

bool NetHelper::IsConnected()
{
    return network().IsConnected();
}

void NetHelper::Update()
{
    network().Update();
}

} // namespace OrrinFramework
