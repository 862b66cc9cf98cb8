# cmake -DOUT=FILE.cpp -DFUNCTION=NAME -DNAMESPACE=NS "-DFILES=a|b" -P KwEmbedText.cmake
# Writes a source file defining NS::NAME(): the files' names (without their
# folder) and texts, in the order given, as raw string literals.
set(body "")
string(REPLACE "|" ";" FILES "${FILES}")
foreach(file ${FILES})
  file(READ ${file} text)
  get_filename_component(name ${file} NAME)
  string(FIND "${text}" ")kwtext\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the literal's end marker")
  endif()
  string(APPEND body "        {\"${name}\", R\"kwtext(${text})kwtext\"},\n")
endforeach()
file(WRITE ${OUT}.new "// Made by cmake/KwEmbedText.cmake from the files it names; do not edit.
#include <span>
#include <utility>

namespace ${NAMESPACE} {

std::span<const std::pair<const char*, const char*>> ${FUNCTION}()
{
    static const std::pair<const char*, const char*> files[] = {
${body}    };
    return files;
}

} // namespace ${NAMESPACE}
")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
