// Input devices: their names, the device a capture opens, and its default configuration.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "os/coreaudio/host.h"

namespace vorlane::devices {

// Names of the input devices in enumeration order; empty when enumeration fails. Never fails.
std::vector<std::string> list_input_devices();

// The named input device (byte-for-byte name match), else the default input; none when there is
// no default input device.
std::optional<os::coreaudio::Device> resolve_input_device(
    const std::optional<std::string>& device_name);

// The device's default input configuration, or "Failed to get default input format: {}".
std::expected<os::coreaudio::SupportedStreamConfig, std::string> default_input_format(
    const os::coreaudio::Device& device);

}  // namespace vorlane::devices
