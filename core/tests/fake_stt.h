// A speech recogniser that answers what the test sets and counts how it is used.
#pragma once

#include <atomic>
#include <expected>
#include <mutex>
#include <string>

#include "core/stt/speech_to_text.h"

namespace vorlane::testing {

class FakeStt : public stt::SpeechToText {
 public:
  void answer(std::expected<std::string, std::string> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  // The bytes of the last WAV file given to transcribe_wav.
  std::string last_wav() const {
    std::lock_guard lock(mutex_);
    return last_wav_;
  }

  bool is_ready() const override { return true; }
  std::expected<void, std::string> ensure_model_downloaded() const override { return {}; }
  std::expected<void, std::string> ensure_model_downloaded_again() const override { return {}; }
  void preload() const override { ++preloads; }
  std::expected<std::string, std::string> transcribe_wav(std::string_view wav) const override {
    ++transcribes;
    std::lock_guard lock(mutex_);
    last_wav_ = std::string(wav);
    return answer_;
  }
  void unload() const override {}
  void set_bundled_model_dir(std::filesystem::path) const override {}
  void warm_up() const override { ++warm_ups; }

  mutable std::atomic<int> preloads{0};
  mutable std::atomic<int> warm_ups{0};
  mutable std::atomic<int> transcribes{0};

 private:
  mutable std::mutex mutex_;
  std::expected<std::string, std::string> answer_ = "hello world";
  mutable std::string last_wav_;
};

}  // namespace vorlane::testing
