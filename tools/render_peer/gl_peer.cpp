#include "tools/render_peer/gl_peer.h"

#define EGL_EGLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "tools/render_peer/glsl.h"

namespace render_peer {

using quon::display::Instance;

GlPeer::GlPeer(unsigned threads) : threads_(threads) {
  // Read when the display's screen is made, so set before every initialisation.
  setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  EGLDisplay display =
      eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
    error_ = "no surfaceless EGL display";
    return;
  }
  display_ = display;
  eglBindAPI(EGL_OPENGL_API);
  // Drawing goes to a framebuffer object, so the context needs no config.
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               4,
                               EGL_CONTEXT_MINOR_VERSION,
                               5,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    error_ = "no OpenGL 4.5 core context";
    return;
  }
  context_ = context;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    error_ = "the OpenGL context cannot be made current";
    return;
  }
  std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (renderer.find("llvmpipe") == std::string::npos) {
    error_ = "the renderer is " + renderer + ", not llvmpipe";
    return;
  }
  opened_ = true;
  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

GlPeer::~GlPeer() {
  if (!display_) return;
  if (context_) {
    release_frame();
    for (uint32_t p : programs_)
      if (p) glDeleteProgram(p);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  eglTerminate(display_);
}

void GlPeer::release_frame() {
  if (records_) glDeleteBuffers(1, &records_);
  if (atlas_) glDeleteTextures(1, &atlas_);
  if (target_) glDeleteTextures(1, &target_);
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (!pages_.empty()) glDeleteTextures(GLsizei(pages_.size()), pages_.data());
  if (blocks_) glDeleteBuffers(1, &blocks_);
  for (const GroupTarget& t : targets_) {
    glDeleteFramebuffers(1, &t.fbo);
    glDeleteTextures(1, &t.texture);
  }
  if (bounds_) glDeleteTextures(1, &bounds_);
  if (bounds_fbo_) glDeleteFramebuffers(1, &bounds_fbo_);
  records_ = atlas_ = target_ = fbo_ = blocks_ = bounds_ = bounds_fbo_ = 0;
  plan_ = {};
  targets_.clear();
  pages_.clear();
}

size_t GlPeer::draws() const {
  size_t n = plan_.window.size();
  for (const Group& g : plan_.groups)
    n += g.draws.size();
  return n;
}

bool GlPeer::program_for(int kind) {
  if (programs_[kind]) return true;
  std::optional<std::string> fragment = fragment_text(kind);
  if (!fragment) {
    error_ = "records of kind " + std::to_string(kind) +
             " have no port (ported: " + ported_kinds() + ")";
    return false;
  }
  GLuint program = glCreateProgram();
  const std::string* sources[] = {&vertex_text(), &*fragment};
  const GLenum stages[] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
  for (int i = 0; i < 2; ++i) {
    GLuint shader = glCreateShader(stages[i]);
    const char* text = sources[i]->c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      glGetShaderInfoLog(shader, sizeof log, nullptr, log);
      error_ = "the kind " + std::to_string(kind) + " shader did not compile: " + log;
      glDeleteShader(shader);
      glDeleteProgram(program);
      return false;
    }
    glAttachShader(program, shader);
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    error_ = "the kind " + std::to_string(kind) + " program did not link";
    glDeleteProgram(program);
    return false;
  }
  programs_[kind] = program;
  return true;
}

bool GlPeer::load(std::span<const Instance> records, const quon::text::Atlas& atlas,
                  const quon::media::ImagePages* images, uint32_t width, uint32_t height,
                  bool srgb) {
  if (!error_.empty()) return false;
  release_frame();
  width_ = width;
  height_ = height;
  srgb_ = srgb;
  for (const Instance& r : records) {
    const int kind = r.kind();
    if (kind >= 16) {
      error_ = "a record of no whole kind";
      return false;
    }
    if (kind == quon::display::kGlyph && r.params[2] > 1) {
      error_ = "glyphs on an extra atlas page";
      return false;
    }
    const int page = kind == quon::display::kImage ? int(r.params[0]) : -1;
    if (page >= 0 && (!images || size_t(page) >= images->pages.size())) {
      error_ = "an image on a page the atlas does not have";
      return false;
    }
  }
  auto planned = plan(records, width, height);
  if (!planned) {
    error_ = planned.error();
    return false;
  }
  plan_ = std::move(*planned);
  for (const Draw& d : plan_.window)
    if (!program_for(d.kind)) return false;
  for (const Group& g : plan_.groups)
    for (const Draw& d : g.draws)
      if (!program_for(d.kind)) return false;
  if (images) {
    pages_.resize(images->pages.size());
    glGenTextures(GLsizei(pages_.size()), pages_.data());
    for (size_t i = 0; i < pages_.size(); ++i) {
      const quon::media::ImagePage& page = images->pages[i];
      if (page.pixels.empty()) continue;
      glBindTexture(GL_TEXTURE_2D, pages_[i]);
      glTexStorage2D(GL_TEXTURE_2D, 1, GL_SRGB8_ALPHA8, GLsizei(page.width), GLsizei(page.height));
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(page.width), GLsizei(page.height), GL_RGBA,
                      GL_UNSIGNED_BYTE, page.pixels.data());
    }
  }

  // The paint list, then the groups' composite records.
  glGenBuffers(1, &records_);
  glBindBuffer(GL_ARRAY_BUFFER, records_);
  const size_t composites = plan_.composites.size() * sizeof(Instance);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(records.size_bytes() + composites), nullptr,
               GL_STATIC_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(records.size_bytes()), records.data());
  if (composites)
    glBufferSubData(GL_ARRAY_BUFFER, GLsizeiptr(records.size_bytes()), GLsizeiptr(composites),
                    plan_.composites.data());
  for (GLuint i = 0; i < 8; ++i) {
    glEnableVertexAttribArray(i);
    auto offset = reinterpret_cast<const void*>(uintptr_t{i} * 16);
    if (i == 7)
      glVertexAttribIPointer(i, 4, GL_UNSIGNED_INT, sizeof(Instance), offset);
    else
      glVertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), offset);
    glVertexAttribDivisor(i, 1);
  }

  const auto& page = atlas.primary;
  const GLsizei rows = GLsizei(page.pixels.size() / quon::text::Atlas::kWidth);
  glGenTextures(1, &atlas_);
  glBindTexture(GL_TEXTURE_2D, atlas_);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_R8, quon::text::Atlas::kWidth, 2048);
  if (rows > 0)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, quon::text::Atlas::kWidth, std::min(rows, 2048), GL_RED,
                    GL_UNSIGNED_BYTE, page.pixels.data());

  // Every target's origin and size, each block at an offset the buffer can be bound at.
  GLint alignment = 256;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
  block_step_ = std::max<GLint>(alignment, 16);
  std::vector<uint8_t> blocks(size_t(block_step_) * (plan_.groups.size() + 1));
  auto put = [&](size_t slot, float x, float y, float w, float h) {
    const float block[4] = {x, y, w, h};
    std::memcpy(blocks.data() + slot * size_t(block_step_), block, sizeof block);
  };
  targets_.resize(plan_.groups.size());
  for (size_t i = 0; i < plan_.groups.size(); ++i) {
    const auto& box = plan_.groups[i].box;
    put(i, float(box[0]), float(box[1]), float(box[2]), float(box[3]));
    GroupTarget& t = targets_[i];
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA16F, box[2], box[3]);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      error_ = "an incomplete group target";
      return false;
    }
  }
  put(plan_.groups.size(), 0, 0, float(width), float(height));
  glGenBuffers(1, &blocks_);
  glBindBuffer(GL_UNIFORM_BUFFER, blocks_);
  glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(blocks.size()), blocks.data(), GL_STATIC_DRAW);

  glGenTextures(1, &target_);
  glBindTexture(GL_TEXTURE_2D, target_);
  glTexStorage2D(GL_TEXTURE_2D, 1, srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, GLsizei(width),
                 GLsizei(height));
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    error_ = "an incomplete framebuffer";
    return false;
  }
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, atlas_);
  for (uint32_t p : programs_) {
    if (!p) continue;
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "atlas"), 0);
    glUniform1i(glGetUniformLocation(p, "images"), 1);
    glUniform1i(glGetUniformLocation(p, "layer"), 2);
    glUniform1f(glGetUniformLocation(p, "counting"), 0.0f);
    // The renderer's frames blend in sRGB: its "not sRGB" flag is off.
    glUniform1f(glGetUniformLocation(p, "not_srgb"), 0.0f);
  }
  if (srgb)
    glEnable(GL_FRAMEBUFFER_SRGB);
  else
    glDisable(GL_FRAMEBUFFER_SRGB);
  return true;
}

void GlPeer::draw_list(const std::vector<Draw>& list) {
  int bound = -1;
  for (const Draw& d : list) {
    if (d.kind != bound) {
      glUseProgram(programs_[d.kind]);
      bound = d.kind;
    }
    if (d.kind == quon::display::kLayerBegin) {
      glActiveTexture(GL_TEXTURE2);
      glBindTexture(GL_TEXTURE_2D, targets_[size_t(d.page)].texture);
      glActiveTexture(GL_TEXTURE0);
    } else if (d.page >= 0) {
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, pages_[size_t(d.page)]);
      glActiveTexture(GL_TEXTURE0);
    }
    glDrawArraysInstancedBaseInstance(GL_TRIANGLE_STRIP, 0, 4, GLsizei(d.count), d.first);
  }
}

void GlPeer::draw(const float clear[4]) {
  const GLsizeiptr block = block_step_;
  const float transparent[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < plan_.groups.size(); ++i) {
    const Group& g = plan_.groups[i];
    glBindFramebuffer(GL_FRAMEBUFFER, targets_[i].fbo);
    glViewport(0, 0, g.box[2], g.box[3]);
    glClearBufferfv(GL_COLOR, 0, transparent);
    glBindBufferRange(GL_UNIFORM_BUFFER, 0, blocks_, GLintptr(i) * block, 16);
    // An additive group's members, and the composites of the groups inside it, add up.
    if (g.additive) glBlendFunc(GL_ONE, GL_ONE);
    draw_list(g.draws);
    if (g.additive) glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, GLsizei(width_), GLsizei(height_));
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindBufferRange(GL_UNIFORM_BUFFER, 0, blocks_, GLintptr(plan_.groups.size()) * block, 16);
  draw_list(plan_.window);
  glFinish();
}

std::vector<float> GlPeer::store_bounds() {
  if (!bounds_) {
    glGenTextures(1, &bounds_);
    glBindTexture(GL_TEXTURE_2D, bounds_);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_R32F, GLsizei(width_), GLsizei(height_));
    glGenFramebuffers(1, &bounds_fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, bounds_fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, bounds_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_);
  }
  auto counting = [&](float on) {
    for (uint32_t p : programs_) {
      if (!p) continue;
      glUseProgram(p);
      glUniform1f(glGetUniformLocation(p, "counting"), on);
    }
  };
  counting(1);
  glBindFramebuffer(GL_FRAMEBUFFER, bounds_fbo_);
  glViewport(0, 0, GLsizei(width_), GLsizei(height_));
  // The clear is the frame's first store.
  const float first[4] = {1, 0, 0, 0};
  glClearBufferfv(GL_COLOR, 0, first);
  glBindBufferRange(GL_UNIFORM_BUFFER, 0, blocks_, GLintptr(plan_.groups.size()) * block_step_, 16);
  draw_list(plan_.window);
  std::vector<float> out(size_t{width_} * height_);
  glReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_RED, GL_FLOAT, out.data());
  counting(0);
  return out;
}

std::vector<uint8_t> GlPeer::read_bgra() {
  std::vector<uint8_t> out(size_t{width_} * height_ * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  // The stored bytes, not converted back to linear.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_BGRA, GL_UNSIGNED_BYTE, out.data());
  if (srgb_) glEnable(GL_FRAMEBUFFER_SRGB);
  return out;
}

}  // namespace render_peer
