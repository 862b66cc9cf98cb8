#pragma once
// A line of text in the UI. Headless, the label only keeps what it shows.
#include "engine/core/Math.h"
#include "engine/scene/Component.h"

#include <string>

namespace Engine {

class TextLabel : public Component {
public:
    static constexpr const char* TYPE_NAME = "TextLabel";
    static void Declare(ComponentDeclaration<TextLabel>& d);

    std::string text;
    int fontSize = 14;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace Engine
