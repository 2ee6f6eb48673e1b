// Nesting and merging of view contexts.
#include "quon/runtime/cx.h"

#include "base/fatal.h"
#include "quon/element/memo.h"

namespace quon::runtime {

ReadList::ReadList(const ReadList& o) {
  Ref hold(o);
  reads_ = *hold;
}

ReadList::Mut::Mut(ReadList& list) : list_(list) {
  if (list_.borrows_ != 0) base::fatal("quon: layout reads are already borrowed");
  list_.borrows_ = -1;
}
ReadList::Mut::~Mut() {
  list_.borrows_ = 0;
}

ReadList::Ref::Ref(const ReadList& list) : list_(list) {
  if (list_.borrows_ < 0) base::fatal("quon: layout reads are already borrowed for writing");
  ++list_.borrows_;
}
ReadList::Ref::~Ref() {
  --list_.borrows_;
}

std::vector<frame::ReadRecord> ReadList::take() {
  Mut hold(*this);
  return std::exchange(reads_, {});
}

Cx Cx::nested() const {
  return Cx(*this);
}

void Cx::merge_child(Cx inner) {
  reduced_motion = inner.reduced_motion;
  time_scale = inner.time_scale;
  requested = requested || inner.requested;
  ReadList::Mut outer = layout_reads.borrow_mut();
  ReadList::Ref reads = inner.layout_reads.borrow();
  for (const frame::ReadRecord& r : *reads)
    frame::note_read_at(*outer, r.key, r.read, r.location);
}

}  // namespace quon::runtime
