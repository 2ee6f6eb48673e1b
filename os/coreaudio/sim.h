// The simulated audio host: named input devices fed by a WAV file, a generator or raw samples at
// a chosen format, rate, channel count, block size and pace; the default output; failure
// injection at every step.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "os/coreaudio/sample_format.h"

namespace os::coreaudio::sim {

// Back to no input devices, no default input, a present stereo 48 kHz output and an empty
// recording. Streams still open keep their devices.
void reset();

// How the feeder thread paces blocks: as fast as the callback takes them, in real time (scaled
// by `speed`), or only when the test releases them with feed().
struct Pace {
  enum class Kind { Free, Realtime, Manual };
  Kind kind = Kind::Free;
  double speed = 1.0;

  static Pace free() { return {Kind::Free, 1.0}; }
  static Pace realtime(double speed = 1.0) { return {Kind::Realtime, speed}; }
  static Pace manual() { return {Kind::Manual, 1.0}; }
};

// A WAV file, converted to the device's format and channel count (mono is copied to every
// channel, otherwise channel c plays file channel c mod n); no rate conversion.
struct WavSource {
  std::filesystem::path path;
};
// A value in [-1, 1] for each frame and channel.
using Generator = std::function<double(uint64_t frame, uint16_t channel)>;
// Interleaved samples already in device units (e.g. -32768 for I16, 0 for U16), cast as they are.
struct RawSamples {
  std::vector<double> samples;
};
using Source = std::variant<std::monostate, WavSource, Generator, RawSamples>;

struct InputDevice {
  std::string name{};
  uint16_t channels = 1;
  uint32_t sample_rate = 48000;
  coreaudio::SampleFormat format = coreaudio::SampleFormat::F32;
  size_t block_frames = 480;
  Pace pace{};
  Source source{};                   // none: the device delivers nothing
  std::optional<uint64_t> frames{};  // a generator's length; none: endless
  bool has_input = true;             // false: an output-only device, listed but not an input

  // Failure injection: each set text is the layer's error at that step.
  bool fail_name = false;
  std::optional<std::string> fail_default_config{};
  std::optional<std::string> fail_build{};
  std::optional<std::string> fail_play{};
};

void add_input_device(InputDevice device);
// The default input by name; none: no default input device.
void set_default_input(std::optional<std::string> name);
// Device enumeration fails with this text while set.
void fail_enumeration(std::optional<std::string> error);

// The device goes away: each of its streams calls its error callback once and delivers no more.
void lose_device(const std::string& name);
// Manual pace: releases `blocks` more blocks to every stream of the device.
void feed(const std::string& name, size_t blocks);
// Blocks delivered so far by the device's streams, and whether its source has run out.
uint64_t blocks_delivered(const std::string& name);
bool source_finished(const std::string& name);
// Waits (bounded) until the source ran out or `blocks` blocks were delivered.
bool wait_source_finished(const std::string& name, std::chrono::milliseconds timeout);
bool wait_blocks_delivered(const std::string& name, uint64_t blocks,
                           std::chrono::milliseconds timeout);
// Manual pace: waits (bounded) until `feeders` of the device's streams wait for feed().
bool wait_awaiting_feed(const std::string& name, size_t feeders, std::chrono::milliseconds timeout);
// Feeder threads of the device's streams still running.
size_t running_feeders(const std::string& name);
// Streams of the device that are built and not yet dropped.
size_t open_streams(const std::string& name);

struct OutputDevice {
  bool present = true;
  uint16_t channels = 2;
  uint32_t sample_rate = 48000;
  std::optional<std::string> fail_open{};
  Pace pace{};  // Free renders as fast as sounds are playing; Manual waits for feed_output()
};
void set_output(OutputDevice output);
// Manual pace: lets the output render `blocks` more 10 ms blocks.
void feed_output(size_t blocks);
// What the output played while at least one sound was playing, interleaved.
std::vector<float> output_recording();
// Waits (bounded) until the output's mixer holds no sound.
bool wait_output_idle(std::chrono::milliseconds timeout);

}  // namespace os::coreaudio::sim
