// The model download against a hub whose answers are the input (raw HTTP responses split at
// "\n----\n", the last one repeating). Whatever the hub says, the download ends after a
// bounded number of requests.
#include <filesystem>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "core/stt/model_download.h"
#include "tools/fuzz/common/harness.h"
#include "tools/fuzz/common/raw_server.h"
#include "tools/fuzz/common/scratch.h"

namespace {

// Pauses between attempts return at once, after running the check.
class CheckingClock final : public base::Clock {
 public:
  explicit CheckingClock(std::function<void()> check) : check_(std::move(check)) {}
  Instant now() override { return std::chrono::steady_clock::now(); }
  WallTime wall_now() override { return std::chrono::system_clock::now(); }
  void sleep_for(std::chrono::nanoseconds) override { check_(); }
  bool wait_for_stop(base::Receiver<base::StopSignal>&, std::chrono::nanoseconds) override {
    check_();
    return false;
  }
  std::expected<void, std::string> spawn(std::string name, std::function<void()> body) override {
    return base::system_clock()->spawn(std::move(name), std::move(body));
  }

 private:
  std::function<void()> check_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  auto& server = fuzz::RawServer::instance();
  auto answers = fuzz::split_answers(fuzz::as_text(data, size));
  if (fuzz::folds_onto_status_line(answers)) return 0;
  server.set_answers(std::move(answers));
  const fs::path folder = fuzz::scratch_dir() / "model";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);

  // Three probes, then per file five failed attempts or a range per answer. Checked while
  // the download runs too, since a download that never ends never returns.
  auto check = [&] {
    if (server.requests() > 200) fuzz::fail("the download does not end");
  };
  vorlane::stt::DownloadOptions options;
  options.hub_base = server.base();
  options.clock = std::make_shared<CheckingClock>(check);
  (void)vorlane::stt::download_model(
      folder, [&](const vorlane::stt::DownloadProgress&) { check(); }, options, false);
  check();
  return 0;
}
