// Programs built with the tree (test suites, benchmarks) read the built-in
// fonts where the build puts them for kwpack, as an app's client reads them
// from the app's resources.
#include "engine/render/Font.h"

namespace {

const bool g_FontsGiven = [] {
    Engine::Font::SetBuiltinFolder(KW_BINARY_DIR "/bin/resources/fonts");
    return true;
}();

} // namespace
