// The SDL2 backend: real windows on the display named by DISPLAY.
#include "os/window/backend.h"

namespace os::window {

std::shared_ptr<Backend> make_sdl_backend(std::string& error) {
  error = "the SDL2 backend is not available";
  return nullptr;
}

}  // namespace os::window
