// Nesting and merging of view contexts, and layout reads from views.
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

std::vector<ReadRecord> ReadList::take() {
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
  for (const ReadRecord& r : *reads)
    layout_read::note_read_at(*outer, r.key, r.read, r.location);
}

namespace layout_read {

std::optional<std::array<float, 2>> read_rect(Cx& cx, std::string_view key,
                                              std::source_location location) {
  const std::optional<ReadBox> seen = seen_rect(cx.seen_rects, key);
  // The memoised subtree being built depends on this key's size, and only the size is read:
  // inside a memoised build the read is stale when the size changes.
  const element::memo::StaticReader size = element::memo::size_reader();
  const bool memoised = element::memo::read_layout_with(
      key, size,
      seen ? std::optional(element::memo::Rect{(*seen)[0], (*seen)[1], (*seen)[2], (*seen)[3]})
           : std::nullopt);
  LayoutRead read = LayoutRead::tolerant();
  if (memoised) {
    const element::memo::SizeComparison same =
        *static_cast<const element::memo::SizeComparison*>(size.desc);
    read = LayoutRead::boxed(
        [same](const ReadBox& a, const ReadBox& b) {
          return same(element::memo::Rect{a[0], a[1], a[2], a[3]},
                      element::memo::Rect{b[0], b[1], b[2], b[3]});
        },
        {size.id.hi, size.id.lo});
  }
  {
    ReadList::Mut reads = cx.layout_reads.borrow_mut();
    note_read_at(*reads, key, std::move(read), location);
  }
  if (!seen) return std::nullopt;
  return std::array<float, 2>{(*seen)[2], (*seen)[3]};
}

}  // namespace layout_read

}  // namespace quon::runtime
