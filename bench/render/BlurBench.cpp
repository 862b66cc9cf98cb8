// The rapid blur of a 720 x 1280 frame against the same blur written by hand
// in plain GLES 3: a copy down to the 288 x 512 working size, the
// horizontal and vertical passes twice, a copy back up. Both sides blur the
// same picture with the same seven taps; their results are compared before
// anything is timed.
#include "kwbench.h"
#include "engine/HeadlessDevice.h"
#include "PlainGl.h"

#include "engine/assets/Texture.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderTexture.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"
#include "render/ScreenEffects.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace Engine;

// 288 x 512 is 0.4 of the frame in each direction, so the aspect ratio stays 9:16. Only the plain
// side uses these two numbers. The project's effect gets no working size from here, so they have
// to match the size it picks itself or the comparison fails.
constexpr int WIDTH = 720, HEIGHT = 1280, WORK_W = 288, WORK_H = 512;
// Distance between neighbouring taps in texels of the working size. The outermost of the seven
// taps lies three steps away, at 4.5 texels.
constexpr float BLUR_SIZE = 1.5f;

// Builds the picture row by row as cells of 12 x 40 pixels in two alternating colours, with one
// channel of each running along x or y. At x = 312, y = 0 the cell number is 26, even, so red is
// 312 % 256 = 56. The hard edges give the blur something to change.
std::vector<Color32> Pattern()
{
    std::vector<Color32> pixels;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const bool stripe = (x / 12 + y / 40) % 2 == 0;
            pixels.push_back(stripe ? Color32(std::uint8_t(x % 256), 80, 200, 255) : Color32(240, std::uint8_t(y % 256), 30, 255));
        }
    return pixels;
}

// RGBA bytes of each side's blurred frame. They outlive the benchmark functions, so whichever side
// runs second finds the other's result.
std::vector<std::uint8_t> g_Project, g_Plain;

// Does nothing until both sides have stored a frame. A channel counts as differing when it is off
// by more than 2, which leaves room for rounding between the two pipelines.
void CompareResults(benchmark::State& state)
{
    if (g_Project.empty() || g_Plain.empty())
        return;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < g_Project.size() && i < g_Plain.size(); ++i)
        if (std::abs(int(g_Project[i]) - int(g_Plain[i])) > 2)
            ++differing;
    KwFigure(state, "rapid_blur_channels_differing", double(differing), "channels");
    // A frame has 3,686,400 channels, so up to 3686 may differ. The loop above stops at the
    // shorter buffer, which is why unequal sizes are tested separately. After SkipWithError the
    // caller's timing loop runs no iterations.
    if (g_Project.size() != g_Plain.size() || differing > g_Project.size() / 1000)
        state.SkipWithError("the two blurred frames differ");
}

void RapidBlurProject(benchmark::State& state)
{
    if (!kwbench_render::UseHeadlessDevice(state, WIDTH, HEIGHT))
        return;
    FrameLoop::Reset();
    auto picture = std::make_shared<Texture>("pattern", WIDTH, HEIGHT, Pattern());
    // Picture and source have the same size, so point sampling carries each texel over unchanged.
    picture->filterMode = FilterMode::Point;
    auto source = std::make_shared<RenderTexture>(WIDTH, HEIGHT, 0);
    auto destination = std::make_shared<RenderTexture>(WIDTH, HEIGHT, 0);
    Graphics::Blit(picture, source);
    auto* blur = SceneObject::Create("Camera")->AddComponent<KWFramework::RapidBlurEffect>();
    // A disabled effect would leave nothing worth timing, so the run ends with an error instead.
    if (!blur->Enabled()) {
        state.SkipWithError("the blur switched itself off");
        return;
    }
    blur->BlurSize = BLUR_SIZE;
    blur->OnRenderImage(source, destination);
    auto result = destination->ReadPixels();
    // Each pixel is read as four bytes, the layout in which the plain side's result arrives.
    g_Project.assign(reinterpret_cast<const std::uint8_t*>(result->Pixels().data()),
                     reinterpret_cast<const std::uint8_t*>(result->Pixels().data()) + result->Pixels().size() * 4);
    CompareResults(state);
    GraphicsDevice& device = GraphicsDevice::Current();
    for (auto _ : state) {
        blur->OnRenderImage(source, destination);
        device.Finish();
    }
    FrameLoop::Reset();
}

// One oversized triangle made from gl_VertexID, without a vertex buffer. The corner (3, -1) gets
// the coordinate (2, 0), and clipping leaves exactly 0 to 1 across the target.
const char* VERTEX = "#version 300 es\n"
                     "const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));\n"
                     "out vec2 v_uv;\n"
                     "void main() { vec2 p = corners[gl_VertexID]; v_uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }\n";
const char* COPY = "#version 300 es\nprecision highp float;\n"
                   "in vec2 v_uv; uniform sampler2D tex; out vec4 o;\n"
                   "void main() { o = texture(tex, v_uv); }\n";
// The weights add up to 0.324 + 2 * (0.232 + 0.0855 + 0.0205) = 1, so flat areas keep their
// colour. The direction of stepSize makes the pass horizontal or vertical.
const char* BLUR = "#version 300 es\nprecision highp float;\n"
                   "in vec2 v_uv; uniform sampler2D tex; uniform vec2 stepSize; out vec4 o;\n"
                   "void main() {\n"
                   "  vec4 c = texture(tex, v_uv) * 0.324;\n"
                   "  c += (texture(tex, v_uv + stepSize) + texture(tex, v_uv - stepSize)) * 0.232;\n"
                   "  c += (texture(tex, v_uv + 2.0 * stepSize) + texture(tex, v_uv - 2.0 * stepSize)) * 0.0855;\n"
                   "  c += (texture(tex, v_uv + 3.0 * stepSize) + texture(tex, v_uv - 3.0 * stepSize)) * 0.0205;\n"
                   "  o = c;\n"
                   "}\n";

void RapidBlurBaseline(benchmark::State& state)
{
    if (!kwbench_plain::MakeContext(state))
        return;
    using namespace kwbench_plain;
    const std::vector<Color32> pattern = Pattern();
    // Bilinear, as the camera's image is.
    const GLuint sourceTexture = MakeTexture(WIDTH, HEIGHT, pattern.data(), true);
    // Two working textures, because a pass must not sample the texture it is drawing into.
    const GLuint a = MakeTexture(WORK_W, WORK_H, nullptr, true), b = MakeTexture(WORK_W, WORK_H, nullptr, true);
    const GLuint out = MakeTexture(WIDTH, HEIGHT, nullptr, true);
    const GLuint fa = MakeFramebuffer(a, WORK_W, WORK_H, false), fb = MakeFramebuffer(b, WORK_W, WORK_H, false);
    const GLuint fout = MakeFramebuffer(out, WIDTH, HEIGHT, false);
    const GLuint copy = MakeProgram(VERTEX, COPY), blur = MakeProgram(VERTEX, BLUR);
    const GLint stepSize = glGetUniformLocation(blur, "stepSize");
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    // The sampler uniforms are never set and keep their initial value 0, which means this unit.
    glActiveTexture(GL_TEXTURE0);
    // The caller selects the program and sets its uniforms first. The viewport is set on every
    // pass because the targets differ in size.
    auto pass = [](GLuint framebuffer, int w, int h, GLuint texture) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, w, h);
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    };
    // Six draws: down into a, then twice a to b and b to a, then up from a. Each round ends in a,
    // so the last copy can read from there whatever the number of rounds.
    auto frame = [&] {
        glUseProgram(copy);
        pass(fa, WORK_W, WORK_H, sourceTexture);
        glUseProgram(blur);
        for (int i = 0; i < 2; ++i) {
            // glUniform2f acts on the program in use, so blur has to be current here. The step is
            // 1.5 / 288, about 0.0052 of the width.
            glUniform2f(stepSize, BLUR_SIZE / float(WORK_W), 0.0f);
            pass(fb, WORK_W, WORK_H, a);
            glUniform2f(stepSize, 0.0f, BLUR_SIZE / float(WORK_H));
            pass(fa, WORK_W, WORK_H, b);
        }
        glUseProgram(copy);
        pass(fout, WIDTH, HEIGHT, a);
    };
    // Drawn once outside the timing, so that there is a finished frame to read and compare.
    frame();
    g_Plain = Read(fout, WIDTH, HEIGHT);
    CompareResults(state);
    for (auto _ : state) {
        frame();
        // Waits for the GPU, so that each iteration includes the drawing and not just the issuing
        // of commands.
        glFinish();
    }
}

KW_COMPARE("RapidBlur720x1280", RapidBlurProject, RapidBlurBaseline);

} // namespace
