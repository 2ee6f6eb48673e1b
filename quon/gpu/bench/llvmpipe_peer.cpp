// The peer: Mesa's llvmpipe drawing the same quads through OpenGL 3.3 on a surfaceless EGL
// display, so the soft GPU's frame time can be read as a ratio in one run.
#include <benchmark/benchmark.h>

#define EGL_EGLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quon/gpu/bench/quads_scene.h"

namespace quon::gpu {
namespace {

// OpenGL's window y runs upwards from its first row in memory, the soft GPU's downwards: the
// quads are drawn with y as it is, so that the rows lie in memory in the soft GPU's order and a
// pixel centre on a quad's edge falls inside on both sides (each takes the edge of lower y,
// which OpenGL calls the bottom one), and gl_FragCoord is the soft GPU's position.
const char* const kVertex = R"(#version 330 core
layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 color;
uniform vec2 viewport;
flat out vec4 v_color;
flat out vec4 v_rect;
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  vec2 p = rect.xy + corner * rect.zw;
  gl_Position = vec4(p.x / viewport.x * 2.0 - 1.0, p.y / viewport.y * 2.0 - 1.0, 0.0, 1.0);
  v_color = color;
  v_rect = rect;
}
)";

const char* const kFragment = R"(#version 330 core
flat in vec4 v_color;
flat in vec4 v_rect;
out vec4 frag;
void main() {
  vec2 p = gl_FragCoord.xy;
  vec2 half_size = v_rect.zw * 0.5;
  vec2 q = abs(p - v_rect.xy - half_size) - half_size;
  frag = v_color * clamp(0.5 - max(q.x, q.y), 0.0, 1.0);
}
)";

struct Peer {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint program = 0, vao = 0, fbo = 0;
  std::string error;

  explicit Peer(unsigned threads) {
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
      error = "no surfaceless EGL display";
      return;
    }
    eglBindAPI(EGL_OPENGL_API);
    // Drawing goes to a framebuffer object, so the context needs no config.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                         3,
                                         EGL_CONTEXT_MINOR_VERSION,
                                         3,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    if (context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
      error = "no OpenGL 3.3 context";
      return;
    }
    std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer.find("llvmpipe") == std::string::npos) {
      error = "the renderer is " + renderer + ", not llvmpipe";
      return;
    }
    program = link();
    if (!program) return;

    GLuint target;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_SRGB8_ALPHA8, bench::kWidth, bench::kHeight);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      error = "an incomplete framebuffer";
      return;
    }
    auto quads = bench::quads();
    GLuint instances;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &instances);
    glBindBuffer(GL_ARRAY_BUFFER, instances);
    glBufferData(GL_ARRAY_BUFFER, quads.size() * sizeof(bench::Quad), quads.data(), GL_STATIC_DRAW);
    for (GLuint i = 0; i < 2; ++i) {
      glEnableVertexAttribArray(i);
      glVertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, sizeof(bench::Quad),
                            reinterpret_cast<void*>(uintptr_t{i} * 16));
      glVertexAttribDivisor(i, 1);
    }
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "viewport"), bench::kWidth, bench::kHeight);
    glViewport(0, 0, bench::kWidth, bench::kHeight);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }

  ~Peer() {
    if (display != EGL_NO_DISPLAY) {
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
      eglTerminate(display);
    }
  }

  GLuint link() {
    GLuint p = glCreateProgram();
    for (auto [kind, source] :
         {std::pair{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}}) {
      GLuint s = glCreateShader(kind);
      glShaderSource(s, 1, &source, nullptr);
      glCompileShader(s);
      GLint ok = 0;
      glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
      if (!ok) {
        error = "a shader did not compile";
        return 0;
      }
      glAttachShader(p, s);
    }
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) error = "the program did not link";
    return ok ? p : 0;
  }

  void draw() {
    glClearColor(0.1f, 0.1f, 0.1f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, bench::kQuads);
    glFinish();
  }

  // The sRGB codes as stored, the rows in memory order (the frame's top first).
  std::vector<uint8_t> read() {
    std::vector<uint8_t> out(size_t{bench::kWidth} * bench::kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, bench::kWidth, bench::kHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
};

// The two store 8-bit sRGB codes rounded in their own ways (the soft GPU the nearest code,
// llvmpipe through its own conversions and blend), so one store can land a code apart; a
// translucent quad of alpha a keeps (1 - a) of what lay below, so differences carried from
// the quads under it stay within 1 / a codes, and the scene's alphas are at least 0.25: the
// same frame is within 4/255 everywhere. A quad drawn elsewhere, or of another colour or
// coverage, is far beyond it.
constexpr int kTolerance = 4;

struct Difference {
  int most = 0;
  size_t beyond = 0;  // channels further apart than the tolerance
  uint32_t x = 0, y = 0, channel = 0;
};

Difference compare(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs) {
  Difference d;
  for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
    const int diff = std::abs(int(ours[i]) - int(theirs[i]));
    if (diff > kTolerance) ++d.beyond;
    if (diff > d.most) {
      d.most = diff;
      d.x = uint32_t(i / 4 % bench::kWidth);
      d.y = uint32_t(i / 4 / bench::kWidth);
      d.channel = uint32_t(i % 4);
    }
  }
  if (ours.size() != theirs.size()) d.most = 255;
  return d;
}

void BM_LlvmpipeInstancedQuads1080p(benchmark::State& state) {
  unsigned threads = static_cast<unsigned>(state.range(0));
  Peer peer(threads);
  if (!peer.error.empty()) {
    state.SkipWithError(peer.error.c_str());
    return;
  }
  for (auto _ : state)
    peer.draw();
  state.counters["threads"] = threads;
  state.counters["fragments_per_s_per_core"] = benchmark::Counter(
      bench::fragments() / threads, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_LlvmpipeInstancedQuads1080p)
    ->Apply(bench::thread_counts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Both sides in every iteration, their order alternating, so a busy machine slows both alike.
void BM_QuadsSoftGpuOverLlvmpipe(benchmark::State& state) {
  unsigned threads = static_cast<unsigned>(state.range(0));
  std::string error;
  auto peer = bench::llvmpipe_frame(threads, error);
  if (!peer.draw) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto ours = bench::soft_gpu_frame(threads);
  // Both draw the same frame, or the times say nothing.
  ours.draw();
  peer.draw();
  const Difference d = compare(ours.read(), peer.read());
  state.counters["max_diff"] = d.most;
  if (d.most > kTolerance) {
    const std::string why = "the frames differ by " + std::to_string(d.most) + "/255 at (" +
                            std::to_string(d.x) + ", " + std::to_string(d.y) + ") in " +
                            "RGBA"[d.channel] + "; " + std::to_string(d.beyond) +
                            " channels beyond " + std::to_string(kTolerance) + "/255";
    state.SkipWithError(why.c_str());
    return;
  }
  using clock = std::chrono::steady_clock;
  clock::duration ours_time{}, peer_time{};
  bool ours_first = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool run_ours = (side == 0) == ours_first;
      const auto start = clock::now();
      (run_ours ? ours : peer).draw();
      (run_ours ? ours_time : peer_time) += clock::now() - start;
    }
    ours_first = !ours_first;
  }
  state.counters["threads"] = threads;
  state.counters["ours_over_peer"] =
      std::chrono::duration<double>(ours_time) / std::chrono::duration<double>(peer_time);
  // Each side's time per frame.
  const auto ms = [&](clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / double(state.iterations());
  };
  state.counters["ours_ms"] = ms(ours_time);
  state.counters["peer_ms"] = ms(peer_time);
}

BENCHMARK(BM_QuadsSoftGpuOverLlvmpipe)
    ->Apply(bench::thread_counts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

bench::Side bench::llvmpipe_frame(unsigned threads, std::string& error) {
  auto peer = std::make_shared<Peer>(threads);
  if (!peer->error.empty()) {
    error = peer->error;
    return {};
  }
  return {[peer] { peer->draw(); }, [peer] { return peer->read(); }};
}

}  // namespace quon::gpu
