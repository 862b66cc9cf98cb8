/*
 * Pins down the byte layout of StreamByteBuffer and its two directions. A buffer built from bytes
 * only reads, one built without them only writes; reading back in the order of writing returns the
 * values, with shorts coming back unsigned.
 */
#include "net/StreamByteBuffer.h"

#include <gtest/gtest.h>

#include <stdexcept>

using OrrinFramework::StreamByteBuffer;
using Bytes = std::vector<uint8_t>;

TEST(StreamByteBuffer, EncodesIntegersLittleEndianAndFloatsBigEndian)
{
    StreamByteBuffer writer;
    writer.WriteInt(1);
    // 1.0f is 0x3F800000 and goes out high byte first, unlike the integer.
    writer.WriteFloat(1.0f);
    EXPECT_EQ(writer.ToBytes(), (Bytes{0x01, 0x00, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00}));

    StreamByteBuffer strings;
    strings.WriteString("ab");
    strings.WriteBytes(Bytes{7, 8, 9});
    // A string carries a 2-byte length, a byte array a 4-byte one, both little-endian.
    EXPECT_EQ(strings.ToBytes(), (Bytes{0x02, 0x00, 0x61, 0x62, 0x03, 0x00, 0x00, 0x00, 7, 8, 9}));

    StreamByteBuffer shorts(Bytes{0xFF, 0xFF});
    EXPECT_EQ(shorts.ReadShort(), 65535);
}

TEST(StreamByteBuffer, EveryValueReadsBackAsWritten)
{
    StreamByteBuffer writer;
    writer.WriteByte(0xAB);
    writer.WriteShort(-2);
    writer.WriteInt(-123456789);
    writer.WriteLong(-1234567890123456789LL);
    writer.WriteFloat(-2.5f);
    writer.WriteDouble(3.141592653589793);
    writer.WriteString("h\xC3\xA9llo");
    writer.WriteBytes(Bytes{1, 2, 3});
    writer.Flush();

    StreamByteBuffer reader(writer.ToBytes());
    EXPECT_EQ(reader.ReadByte(), 0xAB);
    // ReadShort does not sign-extend: -2 is stored as 0xFFFE and returns as 65534.
    EXPECT_EQ(reader.ReadShort(), 65534);
    EXPECT_EQ(reader.ReadInt(), -123456789);
    EXPECT_EQ(reader.ReadLong(), -1234567890123456789LL);
    EXPECT_EQ(reader.ReadFloat(), -2.5f);
    EXPECT_EQ(reader.ReadDouble(), 3.141592653589793);
    EXPECT_EQ(reader.ReadString(), "h\xC3\xA9llo");
    EXPECT_EQ(reader.ReadBytes(), (Bytes{1, 2, 3}));
    EXPECT_THROW(reader.ReadByte(), std::out_of_range);
}

TEST(StreamByteBuffer, WrongDirectionAndShortDataFail)
{
    StreamByteBuffer reader(Bytes{0x05, 0x00, 'a', 'b'});
    EXPECT_THROW(reader.WriteInt(1), std::logic_error);
    // The announced five bytes are cut short: what remains comes back.
    EXPECT_EQ(reader.ReadString(), "ab");
    EXPECT_THROW(reader.ReadInt(), std::out_of_range);

    // Passing nullopt makes a writer, as the default constructor does; after Close, writing fails
    // like a wrong-direction call.
    StreamByteBuffer writer(std::nullopt);
    EXPECT_THROW(writer.ReadInt(), std::logic_error);
    writer.Close();
    EXPECT_THROW(writer.WriteInt(1), std::logic_error);
}
