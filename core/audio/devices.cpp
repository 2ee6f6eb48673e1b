// Device listing and resolution over the default audio host.
#include "core/audio/devices.h"

#include "base/log.h"

namespace vorlane::devices {

std::vector<std::string> list_input_devices() {
  auto all = os::coreaudio::default_host().devices();
  if (!all) {
    base::log("[audio] ", "Failed to enumerate input devices: {}", all.error().message());
    return {};
  }
  std::vector<std::string> names;
  for (const auto& device : *all) {
    if (!device.supports_input()) continue;
    if (auto name = device.name()) names.push_back(std::move(*name));
  }
  return names;
}

std::optional<os::coreaudio::Device> resolve_input_device(
    const std::optional<std::string>& device_name) {
  auto& host = os::coreaudio::default_host();
  if (!device_name) return host.default_input_device();
  if (auto all = host.devices()) {
    for (const auto& device : *all) {
      if (!device.supports_input()) continue;
      auto name = device.name();
      if (name && *name == *device_name) return device;
    }
  }
  base::log("[audio] ", "Device '{}' not found, using default", *device_name);
  return host.default_input_device();
}

std::expected<os::coreaudio::SupportedStreamConfig, std::string> default_input_format(
    const os::coreaudio::Device& device) {
  auto config = device.default_input_config();
  if (!config)
    return std::unexpected("Failed to get default input format: " + config.error().message());
  return *config;
}

}  // namespace vorlane::devices
