// The commit decision, tested in a fixed order: dirty, relayout, forced, state change or a
// virtual list short of rows, scrolling, then quiet actions and stale reads on their own.
#include "quon/runtime/frame/decision.h"

namespace quon::runtime::frame {

Decision decide_commit(const DecisionIn& in) {
  Decision d;
  d.read_idle = in.read_idle;
  if (in.dirty || in.relayout || in.force) {
    d.commit = true;
    d.read_idle = 0;
    d.relayout_only = !in.dirty && in.relayout && !in.changed;
  } else {
    d.virtual_window = in.virtual_needed && in.virtual_needed();
    if (in.changed || d.virtual_window) {
      d.commit = true;
      d.read_idle = 0;
    } else if (in.scrolling) {
      d.read_idle = 0;
      d.commit = in.quiet || in.stale;
    } else if (in.quiet || in.stale) {
      d.read_idle = in.read_idle + 1;
      d.commit = true;
    }
  }
  if (!d.commit) return d;
  if (in.quiet) d.causes |= Cause::Layout;
  if (in.stale) d.causes |= Cause::Read;
  if (d.virtual_window) d.causes |= Cause::Virtual;
  if (in.dirty) d.causes |= Cause::Dirty;
  if (in.relayout) d.causes |= Cause::Relayout;
  if (in.force) d.causes |= Cause::Settle;
  return d;
}

}  // namespace quon::runtime::frame
