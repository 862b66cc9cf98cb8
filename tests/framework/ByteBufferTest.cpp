/*
 * Checks the byte layout that ByteBuffer writes, that a reader built from those bytes returns the
 * same values, and how misuse fails. A default-constructed buffer writes and one constructed from
 * bytes reads, so a round trip hands ToBytes to a second buffer. Failure tests also look at
 * Remaining or ToBytes afterwards, because a refused call must leave the buffer as it was.
 */
#include "framework/lua/ByteBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using KWFramework::ByteBuffer;
using KWFramework::EndOfDataError;

namespace {
using Bytes = std::vector<uint8_t>;
}

// Integers and counts go out low byte first, but float and double high byte first: 1.0f gives 3F
// 80 00 00 while the int 1 gives 01 00 00 00. A string's two-byte count is of UTF-8 bytes, not
// characters, so the two characters of "h\xC3\xA9" count as 3.
TEST(ByteBufferTest, Encodings)
{
    struct Case {
        const char* what;
        std::function<void(ByteBuffer&)> write;
        Bytes bytes;
    } cases[] = {
        {"byte", [](ByteBuffer& b) { b.WriteByte(0xAB); }, {0xAB}},
        {"short", [](ByteBuffer& b) { b.WriteShort(0x1234); }, {0x34, 0x12}},
        {"int", [](ByteBuffer& b) { b.WriteInt(1); }, {0x01, 0x00, 0x00, 0x00}},
        {"negative int", [](ByteBuffer& b) { b.WriteInt(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"long", [](ByteBuffer& b) { b.WriteLong(0x0102030405060708LL); },
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {"float", [](ByteBuffer& b) { b.WriteFloat(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
        {"double", [](ByteBuffer& b) { b.WriteDouble(-2.5); }, {0xC0, 0x04, 0, 0, 0, 0, 0, 0}},
        {"string", [](ByteBuffer& b) { b.WriteString("h\xC3\xA9"); }, {0x03, 0x00, 'h', 0xC3, 0xA9}},
        {"bytes", [](ByteBuffer& b) { b.WriteBytes(Bytes{7, 8}); }, {0x02, 0x00, 0x00, 0x00, 7, 8}},
        {"int then float", [](ByteBuffer& b) { b.WriteInt(1); b.WriteFloat(1.0f); },
         {0x01, 0x00, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteBuffer writer;
        c.write(writer);
        writer.Flush();
        EXPECT_EQ(writer.ToBytes(), c.bytes);
    }
}

// The bytes carry no type tags, so the reads must repeat the order of the writes. 255 and 65535
// would come back as -1 from a signed read.
TEST(ByteBufferTest, MixedValuesReadBack)
{
    ByteBuffer writer;
    writer.WriteInt(3);
    writer.WriteString("lua/main.lua");
    writer.WriteBytes(Bytes{1, 2, 3});
    writer.WriteByte(255);
    writer.WriteShort(65535);
    writer.WriteLong(-1234567890123LL);
    writer.WriteFloat(3.25f);
    // 1e-300 is below the range of float, so a detour through float would return 0.
    writer.WriteDouble(1e-300);
    writer.WriteString("");

    ByteBuffer reader(writer.ToBytes());
    EXPECT_TRUE(reader.IsReader());
    EXPECT_EQ(reader.ReadInt(), 3);
    EXPECT_EQ(reader.ReadString(), "lua/main.lua");
    EXPECT_EQ(reader.ReadBytes(), (Bytes{1, 2, 3}));
    EXPECT_EQ(reader.ReadByte(), 255);
    EXPECT_EQ(reader.ReadShort(), 65535);
    EXPECT_EQ(reader.ReadLong(), -1234567890123LL);
    EXPECT_EQ(reader.ReadFloat(), 3.25f);
    EXPECT_EQ(reader.ReadDouble(), 1e-300);
    EXPECT_EQ(reader.ReadString(), "");
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(ByteBufferTest, FixedReadsPastTheEndRaise)
{
    // Each fixed-size case has one byte too few; for the string and the byte array it is the count
    // itself that is cut short.
    struct Case {
        const char* what;
        std::size_t available;
        std::function<void(ByteBuffer&)> read;
    } cases[] = {
        {"byte", 0, [](ByteBuffer& b) { b.ReadByte(); }},
        {"short", 1, [](ByteBuffer& b) { b.ReadShort(); }},
        {"int", 3, [](ByteBuffer& b) { b.ReadInt(); }},
        {"long", 7, [](ByteBuffer& b) { b.ReadLong(); }},
        {"float", 3, [](ByteBuffer& b) { b.ReadFloat(); }},
        {"double", 7, [](ByteBuffer& b) { b.ReadDouble(); }},
        {"string count", 1, [](ByteBuffer& b) { b.ReadString(); }},
        {"bytes count", 3, [](ByteBuffer& b) { b.ReadBytes(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteBuffer reader(Bytes(c.available, 0x11));
        EXPECT_THROW(c.read(reader), EndOfDataError);
        // A failed read takes nothing.
        EXPECT_EQ(reader.Remaining(), c.available);
    }
}

// A count beyond the data is cut down to what remains, unlike the fixed-size reads, which throw.
TEST(ByteBufferTest, CountsLargerThanTheDataReturnWhatRemains)
{
    ByteBuffer strings(Bytes{10, 0, 'a', 'b', 'c'});
    EXPECT_EQ(strings.ReadString(), "abc");
    EXPECT_EQ(strings.Remaining(), 0u);

    ByteBuffer bytes(Bytes{100, 0, 0, 0, 9, 8});
    EXPECT_EQ(bytes.ReadBytes(), (Bytes{9, 8}));
    EXPECT_THROW(bytes.ReadByte(), EndOfDataError);

    // The count is signed: four FF bytes are -1, which is refused instead of being cut down.
    ByteBuffer negative(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1});
    EXPECT_THROW(negative.ReadBytes(), std::invalid_argument);
}

TEST(ByteBufferTest, WrongSideAndClosedBuffersRaise)
{
    ByteBuffer writer;
    EXPECT_THROW(writer.ReadInt(), std::logic_error);
    ByteBuffer reader(Bytes{1, 2, 3, 4});
    EXPECT_THROW(reader.WriteInt(1), std::logic_error);
    EXPECT_THROW(reader.WriteString("x"), std::logic_error);
    EXPECT_EQ(reader.ToBytes(), (Bytes{1, 2, 3, 4}));

    writer.WriteInt(5);
    writer.Close();
    // Closing twice must do nothing the second time.
    writer.Close();
    EXPECT_THROW(writer.WriteInt(1), std::logic_error);
    EXPECT_THROW(writer.ToBytes(), std::logic_error);
    reader.Close();
    EXPECT_THROW(reader.ReadByte(), std::logic_error);
}

// 65535 is the largest length the two-byte count can hold; 65536 would wrap to 0.
TEST(ByteBufferTest, OverlongStringIsRefusedWithoutWriting)
{
    ByteBuffer writer;
    writer.WriteByte(1);
    EXPECT_THROW(writer.WriteString(std::string(65536, 'x')), std::length_error);
    EXPECT_EQ(writer.ToBytes(), (Bytes{1}));
    writer.WriteString(std::string(65535, 'y'));
    ByteBuffer reader(writer.ToBytes());
    // Steps over the leading 1, so that the next two bytes are read as the count.
    reader.ReadByte();
    EXPECT_EQ(reader.ReadString().size(), 65535u);
}
