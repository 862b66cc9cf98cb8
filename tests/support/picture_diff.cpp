// kw_picture_diff NAME ACTUAL.png REFERENCE.png FAILURES: the picture tests'
// comparison for pictures that a test script took (kwgame run
// --screenshot). Exit 0 when they match, 1 (with what differs, and the
// actual and difference pictures left in FAILURES) when not, 2 when ACTUAL
// cannot be read.
#include "PictureCompare.h"

#include <fstream>
#include <iostream>
#include <iterator>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: kw_picture_diff NAME ACTUAL.png REFERENCE.png FAILURES\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::string error;
    auto actual = Engine::Texture::Decode(argv[1], bytes, &error);
    if (!actual) {
        std::cerr << argv[2] << ": not a picture (" << error << ")\n";
        return 2;
    }
    const std::string why = KWTest::ComparePicture(argv[1], *actual, argv[3], argv[4]);
    if (!why.empty()) {
        std::cerr << why << "\n";
        return 1;
    }
    return 0;
}
