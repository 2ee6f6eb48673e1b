// Timestamp query sets of the own backend: one Metal counter sample buffer each.
#pragma once

#include "quon/gpu/backend.h"
#include "quon/gpu/metal/shared.h"

namespace quon::gpu::metal {

struct MetalQuerySet : backend::QuerySet, std::enable_shared_from_this<MetalQuerySet> {
  static inline const backend::TypeId kType{"QuerySet"};
  const backend::TypeId& type() const override { return kType; }
  std::string debug() const override { return "QuerySet { raw }"; }
  std::shared_ptr<os::metal::CounterSampleBuffer> raw;
};

std::shared_ptr<MetalQuerySet> make_query_set(Shared& shared, const QuerySetDescriptor& desc);

// The query set behind an interface one, or the stop naming what was expected.
std::shared_ptr<MetalQuerySet> query_set_of(const backend::QuerySet& set);

// Where a pass samples its timestamps, when it asks for them.
std::optional<os::metal::SampleBufferAttachment> sample_attachment(
    const std::optional<PassTimestampWrites>& writes, KeepList& keep);

}  // namespace quon::gpu::metal
