// The debugger's message framing on byte streams as a socket delivers them.
#include "app/kwgame/DapReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using KWGame::DapLimits;
using KWGame::DapReader;
using Item = DapReader::Item;

// Content-Length counts the bytes of the body alone: Frame("[1, 2]") announces 6.
std::string Frame(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

// Everything the reader makes of the input fed in pieces of step bytes.
std::vector<Item> ReadAll(const std::string& input, std::size_t step, DapLimits limits = {})
{
    DapReader reader(limits);
    std::vector<Item> out;
    // Next is drained after each piece, since one piece may complete several messages. step must
    // not be 0, or the loop would never advance; substr cuts the last piece to what is left.
    for (std::size_t at = 0; at < input.size(); at += step) {
        reader.Feed(std::string_view(input).substr(at, step));
        while (auto item = reader.Next())
            out.push_back(std::move(*item));
    }
    return out;
}

} // namespace

TEST(DapReader, MessagesSplitAnywhereComeWhole)
{
    const std::string input = Frame(R"({"seq":1,"type":"request","command":"initialize"})") +
                              "Content-Type: application/json\r\ncontent-length:  7 \r\n\r\n{\"a\":1}";
    // Step 1 splits each line end and number, while 1000 delivers both messages in a single Feed.
    for (std::size_t step : {std::size_t(1), std::size_t(3), std::size_t(1000)}) {
        const auto items = ReadAll(input, step);
        ASSERT_EQ(items.size(), 2u) << step;
        EXPECT_EQ(items[0].kind, Item::Message);
        EXPECT_EQ(items[0].message["command"], "initialize");
        EXPECT_EQ(items[1].message["a"], 1);
    }
}

TEST(DapReader, BadInputIsTold)
{
    DapLimits small;
    small.maxHeaderBytes = 64;
    small.maxBodyBytes = 100;
    small.maxDepth = 4;
    // The kinds differ in what can follow. A bad body still has a known length, so the reader can
    // step over it; after a bad header nobody knows where the next message starts. The nesting
    // case has one object and four arrays, 5 levels against the limit of 4.
    const struct {
        std::string input;
        Item::Kind kind;
        const char* error;
        bool nextStillRead; // a good message after it is still read
    } cases[] = {
        {Frame("not json"), Item::BadMessage, "a message that is not JSON", true},
        {Frame("[1, 2]"), Item::BadMessage, "a message that is not a JSON object", true},
        {Frame("{\"a\":[[[[1]]]]}"), Item::BadMessage, "a message nested deeper than 4 levels", true},
        {Frame("{\"a\":\"[[[[[[\"}"), Item::Message, "", true}, // brackets in a string are text
        {"Content-Length: 1073741824\r\n\r\n", Item::Fatal, "a message of 1073741824 bytes, beyond the 100-byte limit", false},
        {"Content-Length: 99999999999999999999999\r\n\r\n", Item::Fatal, "beyond the 100-byte limit", false},
        {"Content-Length: -3\r\n\r\n", Item::Fatal, "not a number", false},
        {"Content-Length: 2x\r\n\r\n{}", Item::Fatal, "not a number", false},
        {"Content-Type: json\r\n\r\n{}", Item::Fatal, "without Content-Length", false},
        {"no colon here\r\n\r\n", Item::Fatal, "without ':'", false},
        {std::string(100, 'x'), Item::Fatal, "a message header longer than 64 bytes", false},
    };
    for (const auto& c : cases) {
        const auto items = ReadAll(c.input + Frame("{\"ok\":true}"), 7, small);
        ASSERT_FALSE(items.empty()) << c.input;
        EXPECT_EQ(items[0].kind, c.kind) << c.input;
        // The empty text expected for the good message is found in any string, so that row checks
        // no error text.
        EXPECT_NE(items[0].error.find(c.error), std::string::npos) << items[0].error;
        // After a Fatal item the remaining pieces are still fed, and the reader must return
        // nothing more for them.
        EXPECT_EQ(items.size(), c.nextStillRead ? 2u : 1u) << c.input;
    }
}
