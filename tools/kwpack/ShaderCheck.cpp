/*
 * Compiles both stages of every pass by writing prelude and code to a scratch file, running
 * glslangValidator on it as a child process and turning a nonzero exit status into an exception.
 * Runs go one after another and share the log name, so the log quoted in an error is the one the
 * failed run just wrote. The first failure ends the check, and the scratch folder is removed as
 * the exception unwinds.
 */
#include "tools/kwpack/ShaderCheck.h"

#include "engine/render/Shader.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace KWPack {

namespace {

// A scratch folder of its own, removed on the way out.
struct Scratch {
    fs::path folder;
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "kwpack-shader-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so it needs a writable string that ends in
        // them.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error(std::string("cannot make a scratch folder: ") + std::strerror(errno));
        folder = pattern;
    }
    ~Scratch()
    {
        // The error_code overload keeps a failed removal from throwing, which would end the
        // program if the destructor runs during unwinding.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// Runs the front end on one stage's file; its exit status and what it said.
int RunValidator(const fs::path& source, const fs::path& log, std::string& failure)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child applies these actions in order: stdout must already be the log when stderr is
    // duplicated from it, or stderr would go to the parent's stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string program = "glslangValidator";
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(source.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns the error number itself, so the code tests spawned
    // and not errno.
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        failure = spawned == ENOENT ? "glslangValidator, which checks shaders, is not installed (Debian's glslang-tools)"
                                    : std::string("cannot run glslangValidator: ") + std::strerror(spawned);
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            failure = std::string("cannot wait for glslangValidator: ") + std::strerror(errno);
            return -1;
        }
    // A child killed by signal 9 gives 137; no result here is negative, so -1 always means the run
    // itself failed and failure is set.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The front end's error lines, with its "0:LINE" made "line LINE" (the
// prelude ends in #line 1, so lines count from the pass's own first line).
std::string Errors(const fs::path& log)
{
    std::ifstream in(log);
    std::string line, out;
    int kept = 0;
    while (std::getline(in, line)) {
        if (!line.starts_with("ERROR: ") || line.find("compilation errors") != std::string::npos)
            continue;
        line.erase(0, 7);
        if (line.starts_with("0:"))
            line = "line " + line.substr(2);
        // Five errors are kept; a sixth only adds "; ..." and stops the reading.
        if (kept++ == 5) {
            out += "; ...";
            break;
        }
        out += (out.empty() ? "" : "; ") + line;
    }
    return out.empty() ? "the compiler gave no reason" : out;
}

} // namespace

void CheckShaderCompiles(const Engine::Shader& shader, const fs::path& file)
{
    Scratch scratch;
    // The variant with skinning and fog and the one with neither: code
    // that reads the variant macros is compiled both ways.
    constexpr int variants[] = {Engine::ShaderPass::VARIANT_COUNT - 1, 0};
    for (std::size_t i = 0; i < shader.passes.size(); ++i) {
        for (const int variant : variants) {
            const Engine::ShaderPass& pass = shader.passes[i];
            const struct {
                const char* stage;
                const char* extension;
                std::string_view prelude;
                const std::string& code;
            } stages[] = {{"vertex", ".vert", Engine::Shader::VertexPrelude(variant), pass.vertex},
                          {"fragment", ".frag", Engine::Shader::FragmentPrelude(variant), pass.fragment}};
            for (const auto& s : stages) {
                // glslangValidator picks the stage from the extension, .vert or .frag.
                const fs::path source = scratch.folder / (std::string("pass") + s.extension);
                const fs::path log = scratch.folder / "log.txt";
                // The temporary stream closes at the end of this statement, so the text is on file
                // before the child opens it.
                std::ofstream(source, std::ios::binary) << s.prelude << s.code << '\n';
                std::string failure;
                const int status = RunValidator(source, log, failure);
                if (status < 0)
                    throw std::runtime_error(file.string() + ": " + failure);
                // Passes count from 0, and variant 0 is the one reported as "without skinning and
                // fog".
                if (status != 0)
                    throw std::runtime_error(fmt::format("{}: the {} code of pass {}{}{} does not compile: {}", file.string(),
                                                         s.stage, i, pass.name.empty() ? "" : " (" + pass.name + ")",
                                                         variant ? "" : " without skinning and fog", Errors(log)));
            }
        }
    }
}

} // namespace KWPack
