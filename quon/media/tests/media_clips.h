// Test media made once per test program by the oracle programs: a 2 s, 30 fps testsrc clip and
// a 90°-rotated copy (ffmpeg), speech (espeak-ng) encoded by opusenc, oggenc and ffmpeg; and
// ffmpeg's own BGRA extraction of one frame.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quon/media/tests/oracle.h"

namespace quon::media::testing {

inline const std::filesystem::path& clips_dir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d =
        std::filesystem::temp_directory_path() / fmt::format("vorlane-media-clips-{}", ::getpid());
    std::filesystem::create_directories(d);
    const std::string q = "'" + d.string() + "'";
    const std::string ff = "/usr/bin/ffmpeg -v error -y ";
    const std::string commands[] = {
        ff +
            "-f lavfi -i testsrc=size=160x90:rate=30:duration=2 -pix_fmt yuv420p -c:v libx264 "
            "-g 15 " +
            q + "/clip.mp4",
        ff + "-i " + q + "/clip.mp4 -c copy -metadata:s:v rotate=90 " + q + "/rotated.mp4",
        "espeak-ng -w " + q + "/speech.wav 'The quick brown fox jumps over the lazy dog.'",
        ff + "-i " + q + "/speech.wav -ac 2 " + q + "/stereo.wav",
        "opusenc --quiet " + q + "/speech.wav " + q + "/speech.opus",
        "opusenc --quiet " + q + "/stereo.wav " + q + "/stereo.opus",
        "oggenc --quiet " + q + "/speech.wav -o " + q + "/speech.ogg",
        ff + "-i " + q + "/speech.wav -c:a libopus " + q + "/speech.webm",
        ff + "-i " + q + "/speech.wav -c:a aac " + q + "/speech.mka",
        ff + "-i " + q + "/stereo.wav -c:a libopus -mapping_family 1 " + q + "/family1.opus",
        ff + "-i " + q + "/speech.wav " + q + "/speech.mp3",
    };
    for (const std::string& c : commands)
      if (std::system((c + " >/dev/null 2>&1").c_str()) != 0) std::abort();
    return d;
  }();
  return dir;
}

inline std::filesystem::path clip(const std::string& name) {
  return clips_dir() / name;
}

// The two video clips and their display sizes: the rotated one has its sides swapped.
struct VideoClip {
  const char* file;
  uint32_t width, height;
};
inline constexpr VideoClip kVideoClips[] = {{"clip.mp4", 160, 90}, {"rotated.mp4", 90, 160}};

// The largest difference of two byte strings of one length (256 for different lengths).
inline int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// ffmpeg's BGRA pixels of every frame of a clip, rotated as its display matrix says.
inline std::vector<std::vector<uint8_t>> ffmpeg_frames(const std::filesystem::path& file,
                                                       size_t frame_bytes) {
  const std::string out = run(
      fmt::format("/usr/bin/ffmpeg -v error -i '{}' -f rawvideo -pix_fmt bgra -", file.string()));
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + frame_bytes <= out.size(); at += frame_bytes)
    frames.emplace_back(out.begin() + long(at), out.begin() + long(at + frame_bytes));
  return frames;
}

// ffmpeg's NV12 planes (luma, then interleaved chroma) of every frame of a clip as stored,
// without the display matrix's turn.
inline std::vector<std::vector<uint8_t>> ffmpeg_nv12_frames(const std::filesystem::path& file,
                                                            size_t frame_bytes) {
  const std::string out = run(fmt::format(
      "/usr/bin/ffmpeg -v error -noautorotate -i '{}' -f rawvideo -pix_fmt nv12 -", file.string()));
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + frame_bytes <= out.size(); at += frame_bytes)
    frames.emplace_back(out.begin() + long(at), out.begin() + long(at + frame_bytes));
  return frames;
}

}  // namespace quon::media::testing
