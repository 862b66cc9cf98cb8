#pragma once
// A recording of input, replayed frame by frame into the input service
// (docs/formats.md, "Input file"). Each line is one event of one frame:
//
//   # a tap at the centre of a 720x1280 screen
//   10 down 360 640
//   12 up 360 640
//   20 scroll 0 -1
//   30 axis Horizontal 1
//   40 gyro 0 0 0.3827 0.9239
//   50 focus off
//
// Parsing checks everything before the first frame runs; a bad line is an
// InputFileError whose message starts "FILE:LINE: ".
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class InputFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct InputEvent {
    enum class Kind { Down, Move, Up, Scroll, TouchDown, TouchMove, TouchUp, Axis, ButtonDown, ButtonUp, Gyro, Focus };
    std::uint64_t frame = 0;
    Kind kind = Kind::Move;
    int button = 0;       // mouse button, finger id for touches, 1/0 for focus on/off
    float x = 0, y = 0;   // position, wheel delta, axis value (x)
    float z = 0, w = 1;   // gyro attitude: x, y, z, w
    std::string name;     // axis or button name
    int line = 0;
};

class InputReplay {
public:
    // Limits on what a file may hold, so that a damaged or hostile file
    // cannot exhaust memory.
    static constexpr std::size_t MAX_FILE_BYTES = 16u << 20;
    static constexpr std::size_t MAX_LINE_BYTES = 1024;
    static constexpr std::size_t MAX_EVENTS = 1'000'000;

    static InputReplay Parse(std::string_view text, std::string_view fileName);
    static InputReplay Load(const std::filesystem::path& file);

    const std::vector<InputEvent>& Events() const { return m_Events; }
    // The last frame with an event; 0 for an empty file.
    std::uint64_t LastFrame() const { return m_Events.empty() ? 0 : m_Events.back().frame; }
    // How many events have been fed, in order.
    std::size_t Fed() const { return m_Next; }

    // Feeds the events of the given frame (and any earlier ones not yet fed)
    // into the input service.
    void Feed(std::uint64_t frame);
    // From now on, each frame's events are fed at the start of that frame,
    // counting frames after origin (the frame count at which frame 0 was).
    // The replay must outlive the frames it runs in; Detach stops it.
    void Attach(std::uint64_t origin = 0);
    void Detach();
    ~InputReplay();
    InputReplay() = default;
    InputReplay(InputReplay&& other) noexcept;
    InputReplay& operator=(InputReplay&& other) noexcept;

private:
    std::vector<InputEvent> m_Events;
    std::uint64_t m_Origin = 0;
    std::size_t m_Next = 0;
};

} // namespace Engine
