#pragma once
// The files of the page (app/liveview/page/), built into the program so the
// runner serves them wherever it is installed.
#include <string_view>

namespace KWLiveView {

struct PageFile {
    std::string_view name; // "index.html", "liveview.js", ...
    std::string_view contentType;
    std::string_view body;
};

// Null for a name that is not one of them.
const PageFile* FindPageFile(std::string_view name);

} // namespace KWLiveView
