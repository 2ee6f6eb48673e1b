// Query sets: only timestamps, sampled at pass boundaries into a counter sample buffer of the
// device's "timestamp" counter set.
#include "quon/gpu/metal/query.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/fatal.h"
#include "quon/gpu/metal/encode.h"

namespace quon::gpu::metal {

std::shared_ptr<MetalQuerySet> make_query_set(Shared& shared, const QuerySetDescriptor& desc) {
  if (desc.type != QueryType::Timestamp) refuse("occlusion queries");
  const auto& sets = shared.device->counter_sets();
  if (sets.empty()) base::fatal("Metal counter sets");
  if (std::find(sets.begin(), sets.end(), "timestamp") == sets.end())
    base::fatal("a Metal timestamp counter set");
  auto raw = shared.device->new_counter_sample_buffer(std::max(1u, desc.count), "timestamp");
  if (!raw) base::fatal(fmt::format("a Metal counter sample buffer: {}", raw.error()));
  auto set = std::make_shared<MetalQuerySet>();
  set->raw = std::move(*raw);
  return set;
}

std::shared_ptr<MetalQuerySet> query_set_of(const backend::QuerySet& set) {
  return const_cast<MetalQuerySet&>(backend::as<MetalQuerySet>(set, "a Metal query set"))
      .shared_from_this();
}

std::optional<os::metal::SampleBufferAttachment> sample_attachment(
    const std::optional<PassTimestampWrites>& writes, KeepList& keep) {
  if (!writes) return std::nullopt;
  if (!writes->query_set) base::fatal("a Metal query set");
  auto set = query_set_of(writes->query_set.impl());
  keep.push_back(set);
  return os::metal::SampleBufferAttachment{
      set->raw, writes->beginning_of_pass_write_index.value_or(os::metal::kCounterDontSample),
      writes->end_of_pass_write_index.value_or(os::metal::kCounterDontSample)};
}

}  // namespace quon::gpu::metal
