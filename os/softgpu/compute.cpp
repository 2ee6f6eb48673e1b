// Compute dispatch: workgroups in parallel, each run whole by its port.
#include "os/softgpu/commands.h"

namespace os::softgpu {

void run_dispatch(const Dispatch& dispatch, WorkerPool& pool) {
  Dispatch d = dispatch;
  if (d.indirect) {
    d.workgroups = {0, 0, 0};
    if (d.indirect->size >= 12) {
      std::memcpy(d.workgroups.data(), d.indirect->buffer->bytes().data() + d.indirect->offset, 12);
    }
  }
  size_t total = size_t{d.workgroups[0]} * d.workgroups[1] * d.workgroups[2];
  pool.parallel_for(total, [&](size_t i) {
    Workgroup wg;
    wg.count = d.workgroups;
    wg.size = d.entry->workgroup_size;
    wg.id = {static_cast<uint32_t>(i % d.workgroups[0]),
             static_cast<uint32_t>(i / d.workgroups[0] % d.workgroups[1]),
             static_cast<uint32_t>(i / (size_t{d.workgroups[0]} * d.workgroups[1]))};
    d.entry->run(d.bindings, wg);
  });
}

}  // namespace os::softgpu
