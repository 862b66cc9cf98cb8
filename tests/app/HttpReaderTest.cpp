// The inspector's request reader on byte streams as a socket delivers them.
#include "app/liveview/HttpReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using KWLiveView::HttpLimits;
using KWLiveView::HttpReader;
using Item = HttpReader::Item;

// Draining Next after each piece matters for pipelined input, where one piece can end several
// requests. A step of 0 would loop forever.
std::vector<Item> ReadAll(const std::string& input, std::size_t step, HttpLimits limits = {})
{
    HttpReader reader(limits);
    std::vector<Item> out;
    for (std::size_t at = 0; at < input.size(); at += step) {
        reader.Feed(std::string_view(input).substr(at, step));
        while (auto item = reader.Next())
            out.push_back(std::move(*item));
    }
    return out;
}

} // namespace

TEST(HttpReader, PipelinedRequestsSplitAnywhereComeWhole)
{
    // Four requests in a row, each with a peculiarity: a query with escapes, an empty line before
    // the request line, bare line feeds, and a list in Connection. The POST body is 13 bytes
    // because its final line feed counts: 12 for the JSON and 1 more. One byte off would shift the
    // start of the third request.
    const std::string input = "GET /t0k/api/log?after=3&text=a%20b+c HTTP/1.1\r\nHost: x\r\n\r\n"
                              "\r\nPOST /t0k/api/eval HTTP/1.1\r\ncontent-length: 13\r\nX-A: 1\r\nx-a: 2\r\n\r\n"
                              "{\"code\":\"1\"}\n"
                              "GET /%74ok HTTP/1.0\nConnection: keep-alive\n\n"
                              "GET / HTTP/1.1\r\nConnection: Upgrade, close\r\n\r\n";
    // Step 1 cuts through escapes and line ends; 4096 holds the whole input, so a single Feed has
    // to give all four.
    for (std::size_t step : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
        const auto items = ReadAll(input, step);
        ASSERT_EQ(items.size(), 4u) << step;
        for (const auto& i : items)
            ASSERT_EQ(i.kind, Item::Request) << i.error;
        EXPECT_EQ(items[0].request.path, "/t0k/api/log");
        // In a query both %20 and + stand for a space.
        EXPECT_EQ(KWLiveView::QueryValue(items[0].request.query, "text"), "a b c");
        EXPECT_EQ(KWLiveView::QueryValue(items[0].request.query, "after"), "3");
        // An absent name gives nullopt, which a caller can tell from a parameter with an empty
        // value.
        EXPECT_EQ(KWLiveView::QueryValue(items[0].request.query, "none"), std::nullopt);
        EXPECT_TRUE(items[0].request.keepAlive);
        EXPECT_EQ(items[1].request.method, "POST");
        EXPECT_EQ(items[1].request.body, "{\"code\":\"1\"}\n");
        // X-A and x-a are one header, since names ignore case; the values are joined in order of
        // arrival.
        EXPECT_EQ(items[1].request.Header("x-a"), "1, 2");
        EXPECT_EQ(items[2].request.path, "/tok"); // bare line feeds, an escaped letter
        EXPECT_TRUE(items[2].request.keepAlive);  // HTTP/1.0 asked for it
        // close counts even as the second entry of the list.
        EXPECT_FALSE(items[3].request.keepAlive);
    }
}

TEST(HttpReader, BadRequestsGetTheirStatus)
{
    HttpLimits small;
    small.maxRequestLine = 64;
    small.maxHeaderBytes = 256;
    small.maxHeaderLines = 4;
    small.maxBodyBytes = 100;
    // Five lines of 6 bytes make 30, far below the 256 allowed, so the limit of 4 lines is the one
    // that trips.
    const std::string many = "A: 1\r\nB: 1\r\nC: 1\r\nD: 1\r\nE: 1\r\n";
    // Limits are checked as bytes arrive: the second row has no line end at all, yet its 85 bytes
    // already exceed 64. A length that fits an integer is quoted in the error, while the long row
    // of nines fits no 64-bit number and is refused without one. An escaped zero byte is treated
    // like a cut-off escape.
    const struct {
        std::string input;
        int status;
        const char* error;
    } cases[] = {
        {"GET /" + std::string(80, 'a') + " HTTP/1.1\r\n\r\n", 414, "a request line longer than 64 bytes"},
        {"GET /" + std::string(80, 'a'), 414, "a request line longer than 64 bytes"}, // still arriving
        {"GET / HTTP/1.1\r\nA: " + std::string(300, 'x'), 431, "request headers longer than 256 bytes"},
        {"GET / HTTP/1.1\r\n" + many + "\r\n", 431, "more than 4 header lines"},
        // A gibibyte announced is refused before any of it is read.
        {"POST / HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n", 413, "a body of 1073741824 bytes, beyond the 100-byte limit"},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413, "a body beyond the 100-byte limit"},
        {"POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400, "a Content-Length of '1x', not a number"},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400, "a Content-Length of '-1', not a number"},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400, "two different Content-Length headers"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501, "a body with a transfer coding (send Content-Length)"},
        {"PUT / HTTP/1.1\r\n\r\n", 501, "the method PUT (GET, HEAD and POST are served)"},
        {"GET / HTTP/2.0\r\n\r\n", 505, "HTTP version HTTP/2.0 (only 1.0 and 1.1 are served)"},
        {"GET / SMTP\r\n\r\n", 400, "a request line without an HTTP version"},
        {"GET  / HTTP/1.1\r\n\r\n", 400, "a request line that is not METHOD TARGET VERSION"},
        {"GET http://evil/ HTTP/1.1\r\n\r\n", 400, "a request target that is not a path from '/'"},
        {"GET /a%2 HTTP/1.1\r\n\r\n", 400, "a request path with a bad percent escape"},
        {"GET /a%00b HTTP/1.1\r\n\r\n", 400, "a request path with a bad percent escape"},
        {"GET / HTTP/1.1\r\nA: 1\r\n folded\r\n\r\n", 400, "a folded header line"},
        {"GET / HTTP/1.1\r\nA B: 1\r\n\r\n", 400, "a header line that is not NAME: VALUE"},
        {"GET / HTTP/1.1\r\nA: \x01\r\n\r\n", 400, "a header value with a control character"},
    };
    for (const auto& c : cases) {
        // A good request behind the bad one is not read: the framing is gone.
        const auto items = ReadAll(c.input + "GET / HTTP/1.1\r\n\r\n", 5, small);
        ASSERT_EQ(items.size(), 1u) << c.input;
        EXPECT_EQ(items[0].kind, Item::Error) << c.input;
        EXPECT_EQ(items[0].status, c.status) << c.input;
        // The whole text is compared, so rewording an error in the reader means changing its row
        // here.
        EXPECT_EQ(items[0].error, c.error) << c.input;
    }
}

TEST(HttpReader, ABodyWithinTheLimitWaitsUntilWhole)
{
    HttpLimits limits;
    limits.maxBodyBytes = 10;
    HttpReader reader(limits);
    // The announced length equals maxBodyBytes, so the limit is inclusive. Five of the ten bytes
    // are here, and Next must hold the request back.
    reader.Feed("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n01234");
    EXPECT_FALSE(reader.Next());
    reader.Feed("56789GET");
    auto item = reader.Next();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->request.body, "0123456789");
    EXPECT_FALSE(reader.Next());
    // The second piece brought the missing five bytes and the start of another request; its "GET"
    // stays buffered.
    EXPECT_EQ(reader.Pending(), 3u);
}
