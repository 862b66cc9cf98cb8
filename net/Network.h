#pragma once
// The front end of the network layer: one TCP connection, one UDP endpoint,
// and a handler per command number for received messages. Messages derive
// from ProtoBase and serialize themselves into a ByteBuffer; the user supplies
// the message classes, the decoder and the handlers. Everything here runs on
// the frame loop; decoders and handlers are called inside Update.
//
// Wire format of the TCP connection, both directions: frames of a signed
// 16-bit big-endian payload length N and N payload bytes, nothing between
// them. Senders produce N from 0 to 10238; receivers deliver N from 1 to 10238.
// UDP datagrams carry the bytes handed to SendUdp as they are.
#include "net/IPEndPoint.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace OrrinFramework {

class ByteBuffer;
class TcpSocket;
class UdpSocket;

class ProtoBase {
public:
    explicit ProtoBase(int32_t type) : protoType(int16_t(type)) {}
    virtual ~ProtoBase() = default;

    // The exact number of bytes writeTo will write.
    virtual int32_t getSerializedSize() = 0;
    virtual void readFrom(ByteBuffer& buff) = 0;
    virtual void writeTo(ByteBuffer& buff) = 0;

    // The message's command number.
    int16_t protoType;
};

// Reads one payload and returns the message. The payload buffer is disposed
// after the handler ran, so whatever is kept of it must be copied; the message
// object itself may be kept.
using ProtoDecoderDelegate = std::function<std::shared_ptr<ProtoBase>(ByteBuffer& buffer)>;
using IReceiveMsg = std::function<void(const std::shared_ptr<ProtoBase>& proto)>;

struct NetAction {
    NetAction(std::shared_ptr<ProtoBase> p, int32_t _type) : proto(std::move(p)), type(_type) {}

    std::shared_ptr<ProtoBase> proto;
    int32_t type;
    int16_t index = 0;
};

class Network {
public:
    Network();
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    void AddProtoDecoder(ProtoDecoderDelegate decoder);
    // A number that already has a handler keeps it ("the cmd is exists.").
    void RegisterCmd(int16_t cmd, IReceiveMsg call);
    void RemoveCmd(int16_t cmd);

    // Makes the connection object once; later calls change nothing.
    void StartTcp(const std::string& ip, int32_t port);
    void Connect();
    void Disconnect();
    bool IsConnected() const;
    // Raises BufferFullExcpetion when the message does not fit the send buffer.
    void SendTcp(ProtoBase& proto);
    void Update();

    // Makes the UDP endpoint once; receiving stays off.
    void StartUdp(const std::string& ip, int32_t port);
    void SendUdp(std::vector<uint8_t> data);

    // The connection object, once StartTcp made it.
    TcpSocket* GetTcpSocket() const { return m_TcpSocket.get(); }

    // Running in the editor adds a "Try ip:port" line to StartTcp. The host
    // sets it from its runtime environment.
    static void SetEditorMode(bool editor);
    static bool IsEditorMode();

private:
    // Decodes one payload and calls its handler; failures are logged.
    void Receive(ByteBuffer& buffer);
    // A buffer for a message of n bytes, as the pool would hand it out: the
    // held one, emptied, while its storage has the size the pool gives n;
    // otherwise it goes back and another comes from the pool.
    static ByteBuffer& Ready(ByteBuffer*& held, int32_t n);
    void GiveBack();

    std::unordered_map<int16_t, std::shared_ptr<const IReceiveMsg>> m_Cmds;
    // Handlers removed while messages are delivered, kept until it is over.
    std::vector<std::shared_ptr<const IReceiveMsg>> m_Removed;
    std::unique_ptr<TcpSocket> m_TcpSocket;
    std::string m_ServerIp;
    int32_t m_ServerPort = 0;
    std::unique_ptr<UdpSocket> m_UdpSocket;
    IPEndPoint m_RemoteIP;
    ProtoDecoderDelegate m_ProtoDecoder;
    // A steady stream of messages would take a buffer from the pool and give
    // it back for every message, twice under the pool's lock. Instead one
    // buffer serves every message sent and one every message delivered until
    // the end of the next Update, which gives both back: between pumps the
    // front end holds no buffer. A nested call (a writeTo that sends, a
    // handler that pumps) takes its own from the pool.
    ByteBuffer* m_SendBuffer = nullptr;
    ByteBuffer* m_RecvBuffer = nullptr;
    bool m_Writing = false;
    bool m_Delivering = false;
};

// One shared Network and a three-call entry to it.
class NetHelper {
public:
    static constexpr int32_t SERVER_PORT = 50001;
    static constexpr const char* DEFAULT_SERVER_ADDRESS = "127.0.0.1";

    // Lives for the whole process.
    static Network& network();

    // The server Connect uses; DEFAULT_SERVER_ADDRESS until set.
    static void SetServerAddress(std::string address);
    static std::string GetServerAddress();

    static void Connect();
    static bool IsConnected();
    static void Update();
};

class ProtoUtil {
public:
    static int32_t GetUTF8Length(std::string_view str);
    static std::vector<uint8_t> Proto2Bytes(ProtoBase& proto);
    // Base64, standard alphabet with padding.
    static std::string Proto2String(ProtoBase& proto);
    static void Bytes2Proto(std::vector<uint8_t> data, ProtoBase& proto);
    // An absent text leaves proto untouched; text that is not Base64 raises
    // std::invalid_argument.
    static void String2Proto(const std::optional<std::string>& str, ProtoBase& proto);

    static std::string ToBase64(const std::vector<uint8_t>& data);
    static std::vector<uint8_t> FromBase64(std::string_view text);
};

} // namespace OrrinFramework
