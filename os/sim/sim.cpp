// The one reset of the simulated desktop.
#include "os/sim/sim.h"

#include "base/run_reset.h"
#include "os/appkit/sim.h"
#include "os/ax/sim.h"
#include "os/carbon/sim.h"
#include "os/cg/sim.h"
#include "os/coreaudio/sim.h"
#include "os/cv/sim.h"
#include "os/dispatch/sim.h"
#include "os/keychain/sim.h"
#include "os/mach/sim.h"
#include "os/sim/microphone_source.h"
#include "os/window/sim.h"

namespace os::sim {

void reset() {
  // The display links stop first, so that no tick reaches a part already reset.
  cv::sim::reset();
  window::sim::reset();
  appkit::sim::reset();
  ax::sim::reset();
  carbon::sim::reset();
  cg::sim::reset();
  coreaudio::sim::reset();
  keychain::sim::reset();
  mach::sim::reset();
  microphone_source::set_wav_path(std::nullopt);
  // The state above this layer that keeps what the system said once per run.
  base::run_reset::reset();
  // Last, so that jobs posted while the other parts reset are dropped unrun.
  dispatch::sim::reset();
}

}  // namespace os::sim
