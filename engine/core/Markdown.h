#pragma once

#include <string>
#include <string_view>

namespace Engine {

// Text for one cell of a Markdown table, as the generated references write
// them: a bar would end the cell and a line break the row.
inline std::string MarkdownCell(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '|')
            out += "\\|";
        else if (c == '\n')
            out += ' ';
        else
            out += c;
    }
    return out;
}

} // namespace Engine
