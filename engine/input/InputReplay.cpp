/*
 * Reads a text script of input events and plays it into Input frame by frame. Load checks the file
 * and passes its text to Parse, which turns event lines into InputEvents and throws InputFileError
 * with file and line at the first bad one. Attach puts the replay in a process-wide slot and
 * installs a frame source that calls Feed, which hands on the events that have come due. The slot
 * holds a plain pointer, so moving, assigning and destroying a replay keep it up to date.
 */
#include "engine/input/InputReplay.h"

#include "engine/input/Input.h"
#include "engine/io/Application.h"
#include "engine/runtime/Time.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace Engine {

namespace {

InputReplay*& Attached()
{
    static InputReplay* replay = nullptr;
    return replay;
}

// The words are views into the caller's text, so what must outlive parsing has to be copied, as
// Parse does with names.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// One line split into words: 0 is the frame, 1 the event, and arguments start at 2. Number and
// Integer index the words unchecked, so Count has to run before them.
struct LineParser {
    std::string_view file;
    int line;
    std::vector<std::string_view> words;

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw InputFileError(fmt::format("{}:{}: {}", file, line, what));
    }

    float Number(std::size_t i, const char* what) const
    {
        const std::string_view w = words[i];
        float v = 0;
        auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        if (ec == std::errc::result_out_of_range && end == w.data() + w.size())
            Fail(fmt::format("{} is out of range, not '{}' (a number lies within about -3.4e38 and 3.4e38)", what, w));
        // from_chars stops at the first character it cannot use, so the whole word must be
        // consumed: '12px' fails. It also accepts 'inf' and 'nan', which isfinite turns away.
        if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(v))
            Fail(fmt::format("{} must be a number, not '{}'", what, w));
        return v;
    }

    int Integer(std::size_t i, const char* what) const
    {
        const std::string_view w = words[i];
        int v = 0;
        auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        if (ec == std::errc::result_out_of_range && end == w.data() + w.size() && w[0] != '-')
            Fail(fmt::format("{} is out of range, not '{}' (at most {})", what, w, std::numeric_limits<int>::max()));
        if (ec != std::errc() || end != w.data() + w.size() || v < 0)
            Fail(fmt::format("{} must be a whole number of at least 0, not '{}'", what, w));
        return v;
    }

    // min and max count the frame and the event too: '5 down 10 20 right' has five words, three of
    // them arguments.
    void Count(std::size_t min, std::size_t max, const char* usage) const
    {
        if (words.size() < min || words.size() > max)
            Fail(fmt::format("'{}' takes {}", words[1], usage));
    }

    int Button(std::size_t i) const
    {
        // A button left out means left; a move never has this word and also gets 0.
        if (i >= words.size())
            return 0;
        const std::string_view w = words[i];
        if (w == "left")
            return 0;
        if (w == "right")
            return 1;
        if (w == "middle")
            return 2;
        Fail(fmt::format("unknown mouse button '{}' (left, right or middle)", w));
    }
};

} // namespace

InputReplay InputReplay::Parse(std::string_view text, std::string_view fileName)
{
    InputReplay replay;
    int lineNo = 0;
    std::uint64_t lastFrame = 0;
    std::size_t pos = 0;
    // The <= lets an empty text, or the empty rest after a final line end, pass through once; both
    // leave at the break for a line without words.
    while (pos <= text.size()) {
        // A line ends in LF, CR LF or CR alone.
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // For CR LF this lands on the LF, which the next test skips so that the pair counts as one
        // line.
        pos = end + 1;
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
            ++pos;
        ++lineNo;
        LineParser p{fileName, lineNo, {}};
        if (line.size() > MAX_LINE_BYTES)
            p.Fail(fmt::format("the line is longer than {} bytes", MAX_LINE_BYTES));
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        p.words = Words(line);
        if (p.words.empty()) {
            if (end == text.size())
                break;
            continue;
        }
        if (p.words.size() < 2)
            p.Fail("expected a frame number and an event");
        InputEvent e;
        e.line = lineNo;
        {
            const std::string_view w = p.words[0];
            auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), e.frame);
            // Counting starts at 1, the lowest number the source installed by Attach passes to
            // Feed.
            if (ec != std::errc() || ptr != w.data() + w.size() || e.frame == 0)
                p.Fail(fmt::format("the frame must be a whole number of at least 1, not '{}'", w));
        }
        // Feed walks the list once from front to back and relies on this order; several events may
        // share a frame.
        if (e.frame < lastFrame)
            p.Fail(fmt::format("frame {} comes after frame {}; frames must not go back", e.frame, lastFrame));
        lastFrame = e.frame;
        const std::string_view cmd = p.words[1];
        using K = InputEvent::Kind;
        if (cmd == "down" || cmd == "move" || cmd == "up") {
            p.Count(4, cmd == "move" ? 4 : 5, cmd == "move" ? "X Y" : "X Y [left|right|middle]");
            e.kind = cmd == "down" ? K::Down : (cmd == "up" ? K::Up : K::Move);
            e.x = p.Number(2, "X");
            e.y = p.Number(3, "Y");
            e.button = p.Button(4);
        } else if (cmd == "scroll") {
            p.Count(4, 4, "DX DY");
            e.kind = K::Scroll;
            e.x = p.Number(2, "DX");
            e.y = p.Number(3, "DY");
        } else if (cmd == "touch") {
            p.Count(6, 6, "ID down|move|up X Y");
            e.button = p.Integer(2, "the touch id");
            const std::string_view phase = p.words[3];
            if (phase == "down")
                e.kind = K::TouchDown;
            else if (phase == "move")
                e.kind = K::TouchMove;
            else if (phase == "up")
                e.kind = K::TouchUp;
            else
                p.Fail(fmt::format("unknown touch phase '{}' (down, move or up)", phase));
            e.x = p.Number(4, "X");
            e.y = p.Number(5, "Y");
        } else if (cmd == "axis") {
            p.Count(4, 4, "NAME VALUE");
            e.kind = K::Axis;
            e.name = std::string(p.words[2]);
            e.x = p.Number(3, "the axis value");
            // SetAxis would clamp such a value silently; here the file is rejected instead.
            if (e.x < -1.0f || e.x > 1.0f)
                p.Fail("the axis value must lie between -1 and 1");
        } else if (cmd == "button") {
            p.Count(4, 4, "NAME down|up");
            e.name = std::string(p.words[2]);
            if (p.words[3] == "down")
                e.kind = K::ButtonDown;
            else if (p.words[3] == "up")
                e.kind = K::ButtonUp;
            else
                p.Fail(fmt::format("a button is 'down' or 'up', not '{}'", p.words[3]));
        } else if (cmd == "gyro") {
            p.Count(6, 6, "X Y Z W (an attitude quaternion)");
            e.kind = K::Gyro;
            e.x = p.Number(2, "X");
            e.y = p.Number(3, "Y");
            e.z = p.Number(4, "Z");
            e.w = p.Number(5, "W");
            // The squared length is compared, so anything shorter than 0.001 is refused; Input
            // normalises the attitude and needs a length to divide by.
            if (e.x * e.x + e.y * e.y + e.z * e.z + e.w * e.w < 1e-6f)
                p.Fail("the attitude quaternion must not be zero");
        } else if (cmd == "focus") {
            p.Count(3, 3, "on|off");
            e.kind = K::Focus;
            if (p.words[2] == "on")
                e.button = 1;
            else if (p.words[2] != "off")
                p.Fail(fmt::format("focus is 'on' or 'off', not '{}'", p.words[2]));
        } else {
            p.Fail(fmt::format("unknown event '{}' (down, move, up, scroll, touch, axis, button, gyro, focus)", cmd));
        }
        if (replay.m_Events.size() >= MAX_EVENTS)
            p.Fail(fmt::format("more than {} events", MAX_EVENTS));
        replay.m_Events.push_back(std::move(e));
        if (end == text.size())
            break;
    }
    return replay;
}

InputReplay InputReplay::Load(const std::filesystem::path& file)
{
    // The error_code form keeps file_size from throwing its own exception, so callers get an
    // InputFileError naming the file. The size is tested before anything is read into memory.
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        throw InputFileError(fmt::format("{}: cannot read the input file: {}", file.string(), ec.message()));
    if (size > MAX_FILE_BYTES)
        throw InputFileError(
            fmt::format("{}: the input file is larger than {} bytes", file.string(), MAX_FILE_BYTES));
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw InputFileError(fmt::format("{}: cannot open the input file", file.string()));
    std::ostringstream text;
    // An empty file inserts nothing and sets failbit on text, but str() is still empty and parses
    // to a replay without events.
    text << in.rdbuf();
    return Parse(text.str(), file.string());
}

void InputReplay::Feed(std::uint64_t frame)
{
    using K = InputEvent::Kind;
    // The <= catches up when frames were skipped: if the last call was for 3 and this one is for
    // 6, the events of 4, 5 and 6 all go in now. m_Next only moves forward here, so none is fed
    // twice.
    while (m_Next < m_Events.size() && m_Events[m_Next].frame <= frame) {
        const InputEvent& e = m_Events[m_Next++];
        const Vector2 p{e.x, e.y};
        switch (e.kind) {
        case K::Down:
            Input::SetMousePosition(p);
            Input::SetMouseButton(e.button, true);
            break;
        case K::Move:
            Input::SetMousePosition(p);
            break;
        case K::Up:
            Input::SetMousePosition(p);
            Input::SetMouseButton(e.button, false);
            break;
        case K::Scroll:
            Input::AddScroll(p);
            break;
        case K::TouchDown:
            Input::TouchDown(e.button, p);
            break;
        case K::TouchMove:
            Input::TouchMove(e.button, p);
            break;
        case K::TouchUp:
            Input::TouchUp(e.button, p);
            break;
        case K::Axis:
            Input::SetAxis(e.name, e.x);
            break;
        case K::ButtonDown:
            Input::SetButton(e.name, true);
            break;
        case K::ButtonUp:
            Input::SetButton(e.name, false);
            break;
        case K::Gyro:
            Input::SetGyroEnabled(true);
            Input::SetGyroAttitude(Quaternion(e.w, e.x, e.y, e.z));
            break;
        case K::Focus:
            Application::ReportFocus(e.button != 0);
            break;
        }
    }
}

void InputReplay::Attach(std::uint64_t origin)
{
    m_Origin = origin;
    // Replaces a replay attached earlier; that one's Detach then finds another in the slot and
    // changes nothing. m_Next is left as it is, so attaching again resumes where feeding stopped.
    Attached() = this;
    Input::SetFrameSource([] {
        InputReplay* r = Attached();
        // With an origin of 100 nothing is fed up to frame count 100, and 101 becomes frame 1 of
        // the file. The test also keeps the unsigned difference from wrapping.
        if (r && Time::FrameCount() > r->m_Origin)
            r->Feed(Time::FrameCount() - r->m_Origin);
    });
}

void InputReplay::Detach()
{
    // Only the replay in the slot may clear the source, otherwise destroying an old one would
    // silence its successor.
    if (Attached() == this) {
        Attached() = nullptr;
        Input::SetFrameSource(nullptr);
    }
}

// Without this the frame source would go on calling a destroyed object.
InputReplay::~InputReplay() { Detach(); }

InputReplay::InputReplay(InputReplay&& other) noexcept
    : m_Events(std::move(other.m_Events)), m_Origin(other.m_Origin), m_Next(other.m_Next)
{
    // The source finds the replay through the slot, so pointing the slot here is enough for
    // playback to go on from the same event.
    if (Attached() == &other)
        Attached() = this;
}

InputReplay& InputReplay::operator=(InputReplay&& other) noexcept
{
    if (this != &other) {
        // Ends this replay's own playback before its events are replaced. If other is the attached
        // one, this does nothing and the slot is handed over below.
        Detach();
        m_Events = std::move(other.m_Events);
        m_Origin = other.m_Origin;
        m_Next = other.m_Next;
        if (Attached() == &other)
            Attached() = this;
    }
    return *this;
}

} // namespace Engine
