# kw_include_root(TARGET PATH...)
# Includes are written from the repository root ("engine/core/Log.h"), but a
# target must not see the whole repository: that would let a lower layer
# include an upper one's header and only fail at link time, or not at all for
# inline code. So each target gets a root of its own under the build folder
# that holds links to its own folders (or single headers) only, published to
# whoever links the target. A target sees its own root and, through
# target_link_libraries, the roots of the layers below it; an include of a
# layer above is "file not found".
function(kw_include_root name)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${name})
  foreach(path ${ARGN})
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
    # The layer check includes one header of each layer.
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${path})
      file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${path}/*.h)
      list(SORT headers)
    else()
      set(headers ${path})
    endif()
    if(headers)
      list(GET headers 0 header)
      set_property(TARGET ${name} PROPERTY KW_LAYER_HEADER ${header})
    endif()
  endforeach()
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${root})
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${name} PRIVATE ${root})
  else()
    target_include_directories(${name} PUBLIC ${root})
  endif()
endfunction()

# kw_add_library(NAME [DEPS ...])
# One library per source folder; every .cpp below the current folder is part
# of it, so new files need no CMake edit. Its include root holds the current
# folder alone (kw_include_root).
function(kw_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  kw_include_root(${name} ${folder})
endfunction()

# kw_use_builtin_fonts(TARGET DEPS...): a program of the tree that draws text
# (it links the engine) reads the built-in fonts from the build's copy.
function(kw_use_builtin_fonts name)
  set(drawing kw_engine kw_ui kw_luart kw_cutscene kw_character kw_framework kw_util)
  foreach(dep ${ARGN})
    if(dep IN_LIST drawing)
      target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/BuiltinFonts.cpp)
      target_compile_definitions(${name} PRIVATE KW_BINARY_DIR="${PROJECT_BINARY_DIR}")
      add_dependencies(${name} kw_builtin_fonts)
      return()
    endif()
  endforeach()
endfunction()

# kw_add_test_suite(NAME [DEPS ...]): one GoogleTest executable of every .cpp in
# the current folder, registered with CTest test by test.
function(kw_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  kw_use_builtin_fonts(${name} ${ARG_DEPS})
  # Test files are small and their headers large (GoogleTest, the standard
  # library, the engine's scene): parsed once per suite, not once per file.
  set(pch <gtest/gtest.h> <gmock/gmock.h> <filesystem> <fstream> <functional> <map> <memory> <string> <vector>)
  if(kw_engine IN_LIST ARG_DEPS OR kw_framework IN_LIST ARG_DEPS OR kw_ui IN_LIST ARG_DEPS)
    list(APPEND pch [["engine/scene/SceneObject.h"]])
  endif()
  target_precompile_headers(${name} PRIVATE ${pch})
  # KW_UNDER_EMULATOR lets a test that cannot run under a cross build's
  # emulator skip itself there with its reason.
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(emulated 1)
  else()
    set(emulated 0)
  endif()
  target_compile_definitions(${name} PRIVATE
    KW_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KW_BINARY_DIR="${PROJECT_BINARY_DIR}" KW_UNDER_EMULATOR=${emulated})
  # Test names carry their folder ("net.TcpSocket.Split") so a run can pick one.
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  gtest_discover_tests(${name} TEST_PREFIX "${folder}." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# kw_add_bench(NAME [DEPS ...]): one Google Benchmark executable of every .cpp
# in the current folder.
function(kw_add_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  kw_use_builtin_fonts(${name} ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE KW_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# kw_add_java_classes(TARGET APP_SOURCE): the Java side of the native bridge
# for an executable that starts a Java VM in its own process: the engine's
# message door and the given app class, compiled into the build folder, which
# reaches the program as KW_JAVA_CLASSES (and the JDK as KW_JDK_HOME).
function(kw_add_java_classes target app_source)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/java)
  set(sources ${PROJECT_SOURCE_DIR}/framework/bridge/java/com/kestrowin/engine/EngineMessages.java ${app_source})
  add_custom_command(
    OUTPUT ${out}/com/kestrowin/common/KWHostBridge.class
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${Java_JAVAC_EXECUTABLE} --release 17 -d ${out} ${sources}
    DEPENDS ${sources}
    VERBATIM)
  add_custom_target(${target}_java DEPENDS ${out}/com/kestrowin/common/KWHostBridge.class)
  add_dependencies(${target} ${target}_java)
  target_compile_definitions(${target} PRIVATE KW_JAVA_CLASSES="${out}" KW_JDK_HOME="${KW_JDK_HOME}")
endfunction()

# kw_program_command(VAR TARGET): the path a test script or a test's shell
# command uses to start one of the project's programs. Natively it is the
# program itself. In a cross build (CMAKE_CROSSCOMPILING_EMULATOR set) it is a
# small launcher script under bin/emulated/ that starts the program under the
# emulator: the scripts and the shells they open can then run it exactly as
# they would natively, with no binfmt registration on the build machine.
function(kw_program_command var target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(emulator "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND emulator "'${word}' ")
  endforeach()
  set(launcher ${PROJECT_BINARY_DIR}/bin/emulated/${target})
  file(GENERATE OUTPUT ${launcher}
    CONTENT "#!/bin/sh\nexec ${emulator}'$<TARGET_FILE:${target}>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${var} ${launcher} PARENT_SCOPE)
endfunction()
