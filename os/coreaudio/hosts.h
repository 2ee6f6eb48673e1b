// The two host implementations behind default_host(); internal to the audio layer.
#pragma once

#include "os/coreaudio/host.h"

namespace os::coreaudio {

Host& simulated_host();
Host& portaudio_host();

}  // namespace os::coreaudio
