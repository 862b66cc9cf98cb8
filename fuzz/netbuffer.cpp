// The networking byte buffers: a pooled buffer filled with the input and
// read back through the operations a message decoder uses, as the input's
// first bytes choose them.
#include "net/ByteBuffer.h"

#include <cstdint>
#include <exception>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using OrrinFramework::ByteBuffer;
    if (size < 1)
        return 0;
    const std::uint8_t* ops = data;
    const std::size_t opCount = std::min<std::size_t>(data[0], size - 1);
    ByteBuffer* buffer = ByteBuffer::GetFromPool(int32_t(size));
    try {
        buffer->WriteBytes(std::span<const std::uint8_t>(data + 1 + opCount, size - 1 - opCount));
        for (std::size_t i = 1; i <= opCount; ++i) {
            switch (ops[i] % 10) {
            case 0: buffer->ReadByte(); break;
            case 1: buffer->ReadBoolean(); break;
            case 2: buffer->ReadShort(); break;
            case 3: buffer->ReadChar(); break;
            case 4: buffer->ReadInt(); break;
            case 5: buffer->ReadLong(); break;
            case 6: buffer->ReadUTF8String(); break;
            case 7: buffer->ReadBytes(int32_t(ops[i] >> 4)); break;
            case 8: buffer->DiscardReadBytes(); break;
            default: buffer->MarkReaderIndex(); buffer->ResetReaderIndex(); break;
            }
        }
    } catch (const std::exception&) {
    }
    buffer->Dispose();
    return 0;
}
