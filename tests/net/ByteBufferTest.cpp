/*
 * Tests ByteBuffer through its pool, its growth and its two indexes, then the byte-order helpers
 * Bits and Converter on their own. A buffer taken with GetFromPool goes back through Dispose,
 * which parts the object from its array: the object enters a pool, and an array of a cached size
 * enters the cache for that size. The tests share this state, so those that predict which object
 * or array comes next first empty it with PoolDrain. Expected contents are spelled out as literal
 * bytes, which pins the layout as well as the values.
 */
#include "net/Bits.h"
#include "net/ByteBuffer.h"
#include "net/Converter.h"
#include "net/L.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace OrrinFramework;

namespace {

// Copies what lies below the write index, read or not, so a test can compare exact bytes without
// the unused rest of the storage.
Bytes Stored(const ByteBuffer& buffer)
{
    const Bytes& all = buffer.GetBuffer();
    return Bytes(all.begin(), all.begin() + buffer.GetWriterIndex());
}

// Empties the pool and the cache of one size class so that the next buffers
// are predictable, holding what it takes until destroyed.
class PoolDrain {
public:
    explicit PoolDrain(int32_t size)
    {
        // Each buffer held keeps its array out of the cache, so the count falls until the class is
        // empty. If the pool has no object, one is put there first, so that the take has a pooled
        // object to reuse.
        while (ByteBuffer::CachedCount(size) > 0) {
            if (ByteBuffer::PooledCount() == 0)
                ByteBuffer::GetFromPool(300)->Dispose(); // an object whose array is never cached
            m_Held.push_back(ByteBuffer::GetFromPool(size));
        }
        // Takes the objects that are left. A request for 300 rounds up to 512, a size that is not
        // cached, so this loop does not disturb the array caches.
        while (ByteBuffer::PooledCount() > 0)
            m_Held.push_back(ByteBuffer::GetFromPool(300));
    }
    ~PoolDrain()
    {
        for (auto* buffer : m_Held)
            buffer->Dispose();
    }

private:
    std::vector<ByteBuffer*> m_Held;
};

} // namespace

TEST(ByteBufferPool, SizesFollowTheGrowthRuleAndOnlySizeClassesAreCached)
{
    PoolDrain drain(16);
    int32_t cached16 = ByteBuffer::CachedCount(16);
    // The 32-byte class is not drained, yet its count must end one above this baseline. That holds
    // only if the take for 17 does not itself use up a cached array.
    int32_t cached32 = ByteBuffer::CachedCount(32);
    struct Case {
        int32_t asked, capacity;
    };
    std::vector<ByteBuffer*> taken;
    for (Case c : {Case{0, 16}, Case{16, 16}, Case{17, 32}, Case{300, 512}}) {
        ByteBuffer* buffer = ByteBuffer::GetFromPool(c.asked);
        EXPECT_EQ(buffer->GetCapacity(), c.capacity) << c.asked;
        EXPECT_TRUE(buffer->IsPooled());
        EXPECT_EQ(buffer->GetReadIndex(), 0);
        EXPECT_EQ(buffer->GetWriterIndex(), 0);
        taken.push_back(buffer);
    }
    for (auto* buffer : taken)
        buffer->Dispose();
    EXPECT_EQ(ByteBuffer::CachedCount(16), cached16 + 2);
    EXPECT_EQ(ByteBuffer::CachedCount(32), cached32 + 1);
    EXPECT_EQ(ByteBuffer::CachedCount(512), 0);
    // One more than 2^30, the largest power of two an int32_t can hold, so there is no capacity
    // left to round up to.
    EXPECT_THROW(ByteBuffer::GetFromPool((1 << 30) + 1), std::length_error);
}

TEST(ByteBufferPool, DisposedBufferComesBackWithItsCachedArrayUncleared)
{
    // With the pool empty, the object disposed below is the only one in it, so the next take has
    // to return that same object.
    PoolDrain drain32(32);
    ByteBuffer* first = ByteBuffer::GetFromPool(20);
    first->WriteBytes(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    const uint8_t* array = first->GetBuffer().data();
    first->Dispose();
    EXPECT_TRUE(first->GetBuffer().empty());
    // A second Dispose finds no storage and does not enter the pool again.
    int32_t pooled = ByteBuffer::PooledCount();
    first->Dispose();
    EXPECT_EQ(ByteBuffer::PooledCount(), pooled);

    ByteBuffer* again = ByteBuffer::GetFromPool(32);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->GetBuffer().data(), array);
    EXPECT_EQ(again->GetWriterIndex(), 0);
    // The earlier contents are still in the array, so in a reused buffer only the bytes below the
    // write index mean anything.
    EXPECT_EQ(Bytes(again->GetBuffer().begin(), again->GetBuffer().begin() + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    again->Dispose();

    // 512-byte arrays are not cached: the reused object gets a zeroed array.
    PoolDrain drain512(512);
    ByteBuffer* large = ByteBuffer::GetFromPool(300);
    large->WriteBytes(Bytes(300, 0xEE));
    large->Dispose();
    ByteBuffer* fresh = ByteBuffer::GetFromPool(300);
    // The second drain also holds the object used above, which leaves large as the only candidate.
    EXPECT_EQ(fresh, large);
    EXPECT_EQ(fresh->GetBuffer(), Bytes(512, 0));
    fresh->Dispose();
}

TEST(ByteBufferPool, ThreadsTakingAndDisposingNeverShareABuffer)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 5000; ++i) {
                ByteBuffer* buffer = ByteBuffer::GetFromPool(i % 200);
                // The value is unique to a thread and round, 200007 for t = 2 and i = 7, so a
                // buffer handed to two threads at once can show up as a wrong ReadInt. The yield
                // gives the other threads a chance to run between write and read.
                buffer->WriteInt(t * 100000 + i);
                std::this_thread::yield();
                if (buffer->ReadInt() != t * 100000 + i)
                    ++failures;
                buffer->Dispose();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(ByteBuffer, GrowthRule)
{
    // The rounding passes from 2 straight to 8, so 3 gives 8 and not 4; from there the listed
    // results are powers of two.
    for (auto [length, fixed] : std::vector<std::pair<int32_t, int32_t>>{
             {1, 2}, {2, 2}, {3, 8}, {8, 8}, {9, 16}, {1000, 1024}})
        EXPECT_EQ(ByteBuffer::FixLength(length), fixed) << length;

    struct Case {
        int32_t capacity, future, grown;
    };
    // Growth leaves headroom instead of fitting the request: asking 40 of a 16-byte buffer gives
    // 128, not 64. A capacity of 5 counts as 8 and doubles to 16, and a request equal to the
    // capacity changes nothing.
    for (Case c : {Case{16, 17, 32}, Case{16, 40, 128}, Case{5, 6, 16}, Case{2, 3, 4}, Case{16, 16, 16}}) {
        ByteBuffer buffer(c.capacity);
        buffer.FixSize(c.future);
        EXPECT_EQ(buffer.GetCapacity(), c.grown) << c.capacity << " -> " << c.future;
        EXPECT_EQ(int32_t(buffer.GetBuffer().size()), c.grown);
    }
}

TEST(ByteBuffer, FixedWidthWritesAreBigEndianAndDoNotGrow)
{
    ByteBuffer buffer(16);
    // The four writes take 4 + 8 + 2 + 2 bytes and fill the 16 exactly.
    buffer.WriteInt(1);
    buffer.WriteLong(-2);
    buffer.WriteShort(-3);
    buffer.WriteChar(u'\u00E9');
    EXPECT_EQ(Stored(buffer), (Bytes{0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFD, 0x00, 0xE9}));
    EXPECT_EQ(buffer.ReadInt(), 1);
    EXPECT_EQ(buffer.ReadLong(), -2);
    EXPECT_EQ(buffer.ReadShort(), -3);
    EXPECT_EQ(buffer.ReadChar(), u'\u00E9');

    ByteBuffer tight(16);
    tight.WriteBytes(Bytes(13, 0xAA));
    // Four bytes at index 13 would end at 17, past the 16 available. The check comes before any
    // change, so both the index and byte 13 stay as they were.
    EXPECT_THROW(tight.WriteInt(7), std::out_of_range);
    EXPECT_EQ(tight.GetWriterIndex(), 13);
    EXPECT_EQ(tight.GetBuffer()[13], 0);

    ByteBuffer full(16);
    full.WriteBytes(Bytes(16, 1));
    // Single bytes, unlike the fixed-width integers, do make a full buffer grow.
    full.WriteByte(2);
    EXPECT_EQ(full.GetCapacity(), 32);
    EXPECT_EQ(full.GetBuffer()[16], 2);
    full.WriteBoolean(true);
    EXPECT_TRUE(full.GetBuffer()[17] == 1);
}

TEST(ByteBuffer, Utf8StringsCarryA16BitByteCount)
{
    ByteBuffer empty(16);
    empty.WriteUTF8String("");
    EXPECT_EQ(Stored(empty), (Bytes{0x00, 0x00}));

    // One character, but two bytes in UTF-8, and the prefix counts bytes. Prefix and text need
    // four bytes, so the write has to grow the 2-byte buffer itself.
    ByteBuffer accent(2);
    accent.WriteUTF8String("\xC3\xA9");
    EXPECT_EQ(Stored(accent), (Bytes{0x00, 0x02, 0xC3, 0xA9}));
    EXPECT_EQ(accent.ReadUTF8String(), "\xC3\xA9");

    // 0x8000 is -32768 as a signed 16-bit value; neither that nor 32768 can be met by the single
    // byte that follows.
    ByteBuffer negative(Bytes{0x80, 0x00, 'a'});
    EXPECT_THROW(negative.ReadUTF8String(), std::out_of_range);
}

TEST(ByteBuffer, ReadsCheckTheStorageNotTheWritePosition)
{
    ByteBuffer buffer(8);
    buffer.WriteShort(0x0102);
    EXPECT_EQ(buffer.ReadShort(), 0x0102);
    // Past the write position but inside the storage: the zeros that lie there.
    EXPECT_EQ(buffer.ReadInt(), 0);
    // The read index is now 6, and four more bytes would end at 10 in a storage of 8.
    EXPECT_THROW(buffer.ReadInt(), std::out_of_range);
    EXPECT_THROW(buffer.ReadBytes(-1), std::out_of_range);
    EXPECT_THROW(buffer.GetByte(8), std::out_of_range);

    ByteBuffer source(Bytes{1, 2, 3, 4, 5});
    uint8_t dest[8] = {};
    EXPECT_EQ(source.ReadBytes(std::span<uint8_t>(dest, 3)), 3);
    // Reading into a span does not throw when too little is left: it copies the remaining two
    // bytes and returns that count.
    EXPECT_EQ(source.ReadBytes(std::span<uint8_t>(dest)), 2);
    EXPECT_EQ(dest[0], 4);
    EXPECT_EQ(dest[1], 5);
}

TEST(ByteBuffer, WholeBufferOperations)
{
    ByteBuffer buffer(16);
    buffer.WriteBytes(Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    buffer.ReadInt();
    // ToArray starts at index 0, not at the read index, so the four bytes already read are
    // included.
    EXPECT_EQ(buffer.ToArray(), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    buffer.Skip(1);
    // Copy takes only the unread bytes, here those from index 5 on, with a capacity that just fits
    // them.
    ByteBuffer copy = buffer.Copy();
    EXPECT_EQ(copy.GetCapacity(), 5);
    EXPECT_EQ(copy.ToArray(), (Bytes{5, 6, 7, 8, 9}));
    EXPECT_FALSE(copy.IsPooled());

    ByteBuffer drained(Bytes{1, 2});
    drained.Skip(2);
    ByteBuffer emptyCopy = drained.Clone();
    // With nothing unread the copy gets 16 bytes of storage, not an array of length zero.
    EXPECT_EQ(emptyCopy.GetCapacity(), 16);
    EXPECT_EQ(emptyCopy.ReadableBytes(), 0);

    ByteBuffer other(4);
    other.WriteBuffer(buffer);
    EXPECT_EQ(other.ToArray(), (Bytes{5, 6, 7, 8, 9}));
    // WriteBuffer appends the unread bytes of its source without consuming them.
    EXPECT_EQ(buffer.GetReadIndex(), 5);
    other.WriteBuffer(other);
    EXPECT_EQ(other.ToArray(), (Bytes{5, 6, 7, 8, 9, 5, 6, 7, 8, 9}));

    buffer.MarkReaderIndex();
    buffer.ReadByte();
    buffer.ResetReaderIndex();
    EXPECT_EQ(buffer.GetReadIndex(), 5);
}

TEST(ByteBuffer, DiscardReadBytesMovesTheUnreadBytesToTheFront)
{
    ByteBuffer buffer(16);
    buffer.WriteBytes(Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    buffer.ReadBytes(3);
    buffer.MarkReaderIndex();
    buffer.DiscardReadBytes();
    EXPECT_EQ(buffer.GetReadIndex(), 0);
    EXPECT_EQ(buffer.GetWriterIndex(), 7);
    EXPECT_EQ(buffer.ToArray(), (Bytes{3, 4, 5, 6, 7, 8, 9}));

    std::vector<std::string> warnings;
    L::SetSink([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Warning)
            warnings.emplace_back(text);
    });
    ByteBuffer overread(Bytes{1, 2});
    // Skip may carry the read index past the write index. DiscardReadBytes then has no unread
    // bytes to move, so it empties the buffer and warns.
    overread.Skip(5);
    overread.DiscardReadBytes();
    // The sink refers to the local vector, so it is removed before the ASSERT below can leave the
    // test early.
    L::SetSink(nullptr);
    EXPECT_EQ(overread.GetWriterIndex(), 0);
    EXPECT_EQ(overread.GetReadIndex(), 0);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "DiscardReadBytes m_WriteIndex:0 m_ReadIndex:5");
}

TEST(Bits, PutsThatDoNotFitWriteNothing)
{
    Bytes b(6, 0);
    Bits::putInt(b, 2, 0x01020304);
    EXPECT_EQ(b, (Bytes{0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(Bits::getInt(b, 2), 0x01020304);
    // The value -1 is all 0xFF bytes, so even a partial write would show in the comparison that
    // follows.
    EXPECT_THROW(Bits::putInt(b, 3, -1), std::out_of_range);
    EXPECT_THROW(Bits::putLong(b, 0, -1), std::out_of_range);
    EXPECT_THROW(Bits::putShort(b, -1, -1), std::out_of_range);
    EXPECT_EQ(b, (Bytes{0, 0, 1, 2, 3, 4}));
    Bits::putShort(b, 0, -2);
    EXPECT_EQ(Bits::getShort(b, 0), -2);
    // The same two bytes, 0xFF 0xFE, read as -2 when signed and as 0xFFFE when unsigned.
    EXPECT_EQ(Bits::getChar(b, 0), 0xFFFE);
    EXPECT_THROW(Bits::getLong(b, 0), std::out_of_range);
}

TEST(Converter, ReversesOnlyWhereTheHostOrderDiffers)
{
    // The numbers below hold on a little-endian host only, where 1 stored big-endian reads back as
    // 0x01000000, or 16777216.
    ASSERT_EQ(std::endian::native, std::endian::little);
    EXPECT_EQ(Converter::GetBigEndian(int32_t(1)), 16777216);
    EXPECT_EQ(Converter::GetLittleEndian(int32_t(1)), 1);
    EXPECT_EQ(Converter::GetBigEndian(uint16_t(0x0102)), 0x0201);
    EXPECT_EQ(Converter::GetBigEndian(int64_t(1)), int64_t(1) << 56);
    EXPECT_EQ(Converter::swapByteOrder(uint32_t(0x01020304)), 0x04030201u);
    // 1.0f has the bits 0x3F800000. The swapped pattern is compared as an integer because it no
    // longer stands for a useful float value.
    EXPECT_EQ(std::bit_cast<uint32_t>(Converter::GetBigEndian(1.0f)), 0x0000803Fu);
    EXPECT_EQ(Converter::swapByteOrder(Converter::swapByteOrder(2.5)), 2.5);
    EXPECT_EQ(std::bit_cast<uint64_t>(Converter::GetBigEndian(1.0)), 0x000000000000F03Full);
}
