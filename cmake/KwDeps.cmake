# Every third-party dependency is found here once, as an imported target, so
# folders link by name and never repeat the lookup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(fmt REQUIRED)
find_package(glm REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CLI11 REQUIRED)
find_package(Protobuf REQUIRED)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# Image decoders made for untrusted input (textures come from bundles).
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)

if(NOT TARGET kw::asio)
  add_library(kw::asio INTERFACE IMPORTED)
  find_path(KW_ASIO_INCLUDE_DIR asio.hpp REQUIRED)
  target_include_directories(kw::asio INTERFACE ${KW_ASIO_INCLUDE_DIR})
  target_compile_definitions(kw::asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
  target_link_libraries(kw::asio INTERFACE Threads::Threads)
endif()

# stb ships headers only; kept for tools that write images. It decodes no
# outside input: textures go through libspng and libjpeg-turbo.
if(NOT TARGET kw::stb)
  add_library(kw::stb INTERFACE IMPORTED)
  find_path(KW_STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
  target_include_directories(kw::stb INTERFACE ${KW_STB_INCLUDE_DIR})
endif()

# The JNI headers of the JDK whose javac is on the path: the native bridge
# compiles against them, and its tests build their Java classes with it and
# start that JDK's VM in the test process.
find_package(Java 17 REQUIRED COMPONENTS Development)
get_filename_component(KW_JAVAC_REAL "${Java_JAVAC_EXECUTABLE}" REALPATH)
get_filename_component(KW_JDK_HOME "${KW_JAVAC_REAL}/../.." ABSOLUTE)
if(NOT TARGET kw::jni)
  add_library(kw::jni INTERFACE IMPORTED)
  target_include_directories(kw::jni INTERFACE ${KW_JDK_HOME}/include ${KW_JDK_HOME}/include/linux)
endif()

# Rendering: OpenGL ES 3 on EGL (Mesa, headless surfaceless, or an EGL window
# surface on an X11 window), FreeType and HarfBuzz for text. GLFW is only a
# second way to a window (a desktop without an X display): KW_GLFW is off
# when libglfw3-dev is missing, and the build still draws headless and in X11
# windows; KW_X11 likewise for libx11-dev.
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)
option(KW_GLFW "Windows through GLFW as well (needs libglfw3-dev)" ON)
option(KW_X11 "Windows on X11 through EGL's X11 platform (needs libx11-dev)" ON)
if(KW_GLFW)
  pkg_check_modules(GLFW3 IMPORTED_TARGET glfw3)
  if(NOT GLFW3_FOUND)
    message(STATUS "No libglfw3-dev: built without GLFW windows")
    set(KW_GLFW OFF)
  endif()
endif()
if(KW_X11)
  pkg_check_modules(X11 IMPORTED_TARGET x11)
  if(NOT X11_FOUND)
    message(STATUS "No libx11-dev: built without X11 windows")
    set(KW_X11 OFF)
  endif()
endif()
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
# The built-in fonts every app ships in its resources (Engine::Font::
# BuiltinFiles names them; kwpack packs them from the build's bin/resources/
# fonts/, with their licences): pairs of the Debian file and its name there.
set(KW_BUILTIN_FONT_FILES
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf DejaVuSans.ttf
  /usr/share/doc/fonts-dejavu-core/copyright DejaVuSans.copyright
  /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf DroidSansFallbackFull.ttf
  /usr/share/doc/fonts-droid-fallback/copyright DroidSansFallbackFull.copyright
  /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf NotoColorEmoji.ttf
  /usr/share/doc/fonts-noto-color-emoji/copyright NotoColorEmoji.copyright
  /usr/share/common-licenses/Apache-2.0 Apache-2.0.txt)
set(KW_BUILTIN_FONT_SOURCES "")
set(KW_BUILTIN_FONT_OUTPUTS "")
set(kw_font_list ${KW_BUILTIN_FONT_FILES})
while(kw_font_list)
  list(POP_FRONT kw_font_list kw_font_from kw_font_to)
  if(NOT EXISTS ${kw_font_from})
    message(FATAL_ERROR "${kw_font_from} is missing: scripts/setup.sh installs the built-in fonts")
  endif()
  list(APPEND KW_BUILTIN_FONT_SOURCES ${kw_font_from})
  list(APPEND KW_BUILTIN_FONT_OUTPUTS ${PROJECT_BINARY_DIR}/bin/resources/fonts/${kw_font_to})
endwhile()
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
# Sound: OpenAL Soft plays the mix (its loopback device renders it into a
# file); libsndfile decodes WAV, Ogg Vorbis and Opus clips.
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
