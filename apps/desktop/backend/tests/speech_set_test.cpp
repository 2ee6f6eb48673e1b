// The speech set dictated through the live backend with the real model: one engine, one model
// load, the hotkey pressed once per sentence with that sentence's recording as the microphone and
// its dictionary terms in the settings, and each paste on the simulated desktop scored against
// the sentence by the speech set's own word error rate (tools/speech_set/wer.py).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/backend/tests/live_fixture.h"
#include "base/testing/program_run.h"
#include "base/testing/skip_unless_ci.h"
#include "core/paste.h"
#include "core/telemetry.h"
#include "core/tests/instant_restore.h"
#include "os/cg/sim.h"

namespace vorlane::live {
namespace speech_set_test {

namespace sa = os::coreaudio::sim;
namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

constexpr const char* kPrepared =
    "scripts/test prepares the speech set (VORLANE_SPEECH_SET, from scripts/speech-set), the real "
    "model (VORLANE_REAL_MODEL_DIR, from scripts/model) and the tools' Python "
    "(VORLANE_TOOLS_PYTHON, from scripts/python-env)";

// Per sentence, from the pasted texts, with the set's scorer (tools/speech_set/score.py): the
// word errors against the text the paste must be ("corrected_text" where a dictionary term
// applies, else "text"), the float32 reference's word errors on the same recording, and the
// paste and the terms normalised.
constexpr const char* kScore = R"PY(
import json, sys
sys.path.insert(0, sys.argv[1])
from score import score
from wer import normalise
set_dir, pasted = sys.argv[2], json.load(open(sys.argv[3], encoding="utf-8"))
sentences = json.load(open(f"{set_dir}/set.json", encoding="utf-8"))["sentences"]
reference = json.load(open(f"{set_dir}/reference.json", encoding="utf-8"))["sentences"]
expected = [dict(s, text=s.get("corrected_text", s["text"])) for s in sentences]
ours = score(expected, pasted)["sentences"]
float32 = score(sentences, {i: r["transformers"]["text"] for i, r in reference.items()})["sentences"]
out = {}
for s, e in zip(sentences, expected):
    words, float32_words = len(normalise(e["text"]).split()), len(normalise(s["text"]).split())
    out[s["id"]] = {
        "words": words,
        "errors": round(ours[s["id"]] * words),
        "reference_errors": round(float32[s["id"]] * float32_words),
        "pasted": normalise(pasted[s["id"]]),
        "terms": [normalise(t) for t in s.get("dictionary_terms", [])],
    }
json.dump(out, sys.stdout)
)PY";

struct Sentence {
  std::string id;
  fs::path wav;
  std::vector<std::string> terms;
};

class SpeechSetDictation : public testing::LiveFixture {
 protected:
  void SetUp() override {
    set_ = env("VORLANE_SPEECH_SET");
    model_ = env("VORLANE_REAL_MODEL_DIR");
    python_ = env("VORLANE_TOOLS_PYTHON");
    if (!set_ || !model_ || !python_) {
      VORLANE_SKIP_UNLESS_CI(kPrepared);
    }
    model_env_.emplace("VORLANE_PARAKEET_MODEL_DIR", *model_);
    LiveFixture::SetUp();
    telemetry::reset_queue_for_testing();
    paste::set_restore_clock(vorlane::testing::instant_restore_clock());

    std::ifstream in(fs::path(*set_) / "set.json");
    ASSERT_TRUE(in) << *set_ << " holds no set.json";
    const json set = json::parse(in);
    for (const json& s : set.at("sentences"))
      sentences_.push_back({s.at("id"), fs::path(*set_) / s.at("wav").get<std::string>(),
                            s.value("dictionary_terms", std::vector<std::string>{})});
    ASSERT_FALSE(sentences_.empty());
    // A microphone per sentence, its recording released only once the hotkey is down.
    for (const Sentence& s : sentences_)
      sa::add_input_device({.name = s.id,
                            .channels = 1,
                            .sample_rate = 16000,
                            .format = os::coreaudio::SampleFormat::I16,
                            .block_frames = 320,
                            .pace = sa::Pace::manual(),
                            .source = sa::WavSource{s.wav}});
    sa::set_default_input(sentences_.front().id);
    auto o = options();
    o.engine = {};  // the dictation engine itself
    start(std::move(o));
  }
  void TearDown() override {
    if (!model_env_) return;
    EXPECT_TRUE(paste::wait_for_restore(5s));
    LiveFixture::TearDown();
    paste::set_restore_clock(nullptr);
    telemetry::reset_queue_for_testing();
  }

  // The next snapshot that `done` accepts (bounded: the first waits for the model's load, over a
  // minute under a sanitizer).
  template <typename Done>
  std::optional<api::EngineSnapshot> snapshot_until(Done done) {
    while (auto e = testing::next_event(watch_, 180s))
      if (e->is<api::Event::Snapshot>() && done(e->as<api::Event::Snapshot>().snapshot))
        return e->as<api::Event::Snapshot>().snapshot;
    return std::nullopt;
  }

  // One push-to-talk over the sentence with its microphone chosen and its terms in the settings;
  // what it pasted ("" when nothing).
  std::string dictate(const Sentence& s) {
    api::SettingsUpdate update;
    update.mic_device = std::optional<std::string>(s.id);
    update.dictionary_terms = s.terms;
    if (auto saved = backend_->save_settings(update); !saved) {
      ADD_FAILURE() << "settings: " << saved.error();
      return "";
    }
    const size_t before = os::cg::sim::focused_app::pastes().size();
    EXPECT_TRUE(backend_->press_hotkey());
    EXPECT_TRUE(snapshot_until([](const api::EngineSnapshot& e) { return e.is_recording; }));
    sa::feed(s.id, size_t{1} << 20);
    EXPECT_TRUE(sa::wait_source_finished(s.id, 10s));
    EXPECT_TRUE(backend_->release_hotkey());
    auto done = snapshot_until(
        [](const api::EngineSnapshot& e) { return !e.is_recording && !e.is_processing; });
    EXPECT_TRUE(done) << "the dictation did not end";
    const auto pastes = os::cg::sim::focused_app::pastes();
    if (pastes.size() == before) {
      ADD_FAILURE() << "nothing pasted; status: " << (done ? done->status_text : "none");
      return "";
    }
    EXPECT_EQ(pastes.size(), before + 1);
    return pastes.back().text;
  }

  json score(const json& pasted) {
    const fs::path file = home_.path() / "pasted.json";
    std::ofstream(file) << pasted.dump();
    const auto ran = base::testing::run_program(
        *python_,
        {"-c", kScore, std::string(VORLANE_SOURCE_DIR) + "/tools/speech_set", *set_, file.string()},
        home_.path());
    if (ran.status != 0) {
      ADD_FAILURE() << "scoring failed: " << ran.err;
      return json::object();
    }
    return json::parse(ran.out);
  }

  std::optional<std::string> set_, model_, python_;
  std::optional<testing::ScopedEnv> model_env_;
  std::vector<Sentence> sentences_;
};

// The bound: at most one word more wrong than transformers' float32 model makes on the same
// recording (reference.json). The int8 weights and our own features and decoding may cost a word
// on a sentence; more than that is a fault of ours. A dictionary term is pasted as the user wrote
// it.
TEST_F(SpeechSetDictation, EverySentenceIsPastedWithinAWordOfTheFloat32Reference) {
  json pasted = json::object();
  for (const Sentence& s : sentences_)
    pasted[s.id] = dictate(s);
  const json scores = score(pasted);
  for (const Sentence& s : sentences_) {
    SCOPED_TRACE(s.id + ": pasted \"" + pasted[s.id].get<std::string>() + "\"");
    ASSERT_TRUE(scores.contains(s.id));
    const json& r = scores[s.id];
    std::cout << s.id << ": " << r["errors"] << " of " << r["words"] << " words wrong (float32 "
              << r["reference_errors"] << "): " << pasted[s.id].get<std::string>() << "\n";
    EXPECT_LE(r["errors"].get<int>(), r["reference_errors"].get<int>() + 1);
    const std::string words = " " + r["pasted"].get<std::string>() + " ";
    for (const json& term : r["terms"])
      EXPECT_NE(words.find(" " + term.get<std::string>() + " "), std::string::npos)
          << "the term \"" << term.get<std::string>() << "\" is not in the paste";
  }
}

}  // namespace speech_set_test
}  // namespace vorlane::live
