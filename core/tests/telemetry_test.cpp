#include "core/telemetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/testing/closed_port.h"
#include "base/testing/loopback_http_server.h"
#include "core/tests/test_support.h"

namespace {

using namespace vorlane::telemetry;
using base::testing::LoopbackHttpServer;
using vorlane::config::Config;
namespace clock = vorlane::clock;
namespace fs = std::filesystem;

class TelemetryTest : public vorlane::testing::ConfigHome {
 protected:
  void SetUp() override {
    ConfigHome::SetUp();
    reset_queue_for_testing();
    vorlane::telemetry::set_client_options_for_testing(
        vorlane::http::ClientOptions{std::chrono::milliseconds(500), std::chrono::milliseconds(400),
                                     std::chrono::seconds(0), 4});
    clock_->set_wall(clock::WallTime(std::chrono::seconds(1700000000)));
    clock::set_clock(clock_);
    settings_ = Config::default_config();
    settings_.api_token = "tok";
    settings_.transcription_endpoint = server.base() + "//";
  }
  void TearDown() override {
    vorlane::http::fail_builds_for_testing(false);
    vorlane::telemetry::set_client_options_for_testing(std::nullopt);
    reset_queue_for_testing();
    ConfigHome::TearDown();
  }

  fs::path queue_file() const { return dir() / "telemetry-queue.json"; }
  static TelemetryEvent event(int i) {
    return TelemetryEvent::now(fmt::format("m{}", i), true, static_cast<uint32_t>(i), std::nullopt,
                               1.0);
  }
  void record(int count, int first = 0) {
    for (int i = first; i < first + count; ++i)
      record_local(settings_, event(i));
  }
  static std::vector<std::string> modes(const std::vector<TelemetryEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
      out.push_back(e.mode);
    return out;
  }
  void use_refusing_address() {
    settings_.transcription_endpoint =
        "http://127.0.0.1:" + std::to_string(base::testing::closed_port());
  }

  std::shared_ptr<base::testing::ManualClock> clock_ =
      std::make_shared<base::testing::ManualClock>();
  Config settings_;
  LoopbackHttpServer server;
};

TEST(TelemetryEvent, RoundsTheDurationAndLeavesZerosOut) {
  struct Case {
    double secs;
    std::optional<uint32_t> ms;
  } cases[] = {
      {1.0625, 1063},
      {0.0005, 1},
      {0.0004, std::nullopt},
      {-1.0, std::nullopt},
      {std::nan(""), std::nullopt},
      {1e12, std::numeric_limits<uint32_t>::max()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<uint32_t>::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TelemetryEvent::now("fast", true, 1, std::nullopt, c.secs).duration_ms, c.ms)
        << c.secs;
  }
  auto e = TelemetryEvent::now("formal", false, 0, "stt.infer", 2.0);
  EXPECT_EQ(e.mode, "formal");
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.words, std::nullopt);
  EXPECT_EQ(e.error_code, "stt.infer");
  EXPECT_EQ(e.os, "macos");
  EXPECT_EQ(e.app_version, "0.1.0");
}

TEST(TelemetryPayload, AlwaysCarriesWordsAndANonNegativeDuration) {
  auto p = transform_payload(0, -3.0);
  EXPECT_EQ(p.words, 0u);
  EXPECT_EQ(p.duration_ms, 0u);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.os, "macos");
  EXPECT_EQ(transform_payload(7, 2.0005).duration_ms, 2001u);
  EXPECT_EQ(transform_payload(1, std::nan("")).duration_ms, 0u);
  EXPECT_EQ(transform_payload(1, 1e16).duration_ms, 10000000000000000000u)
      << "the whole unsigned 64-bit range is used";
  EXPECT_EQ(transform_payload(1, 1e17).duration_ms, std::numeric_limits<uint64_t>::max());
}

TEST(AppVersion, IsSetOnceAndReadEverywhere) {
  EXPECT_EXIT(
      {
        bool before = app_version() == "0.1.0";
        set_app_version("2.4.0");
        set_app_version("9.9.9");
        bool kept = app_version() == "2.4.0";
        bool in_events =
            TelemetryEvent::now("fast", true, 1, std::nullopt, 1).app_version == "2.4.0";
        std::exit(before && kept && in_events ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(TelemetryTest, WithoutTokenOrAddressNothingIsQueuedOrSent) {
  for (auto [token, endpoint] : {std::pair{"  ", "http://127.0.0.1:1"}, std::pair{"tok", " "}}) {
    settings_.api_token = token;
    settings_.transcription_endpoint = endpoint;
    record(10);
    flush(settings_);
  }
  EXPECT_FALSE(fs::exists(queue_file()));
  EXPECT_TRUE(queued_events().empty());
  EXPECT_TRUE(server.received().empty());
}

TEST_F(TelemetryTest, QueueFileKeepsTheRecordOrder) {
  record_local(settings_, TelemetryEvent::now("fast", true, 2, std::nullopt, 1.5));
  record_local(settings_, TelemetryEvent::now("yoda", false, 0, "speech_gate.too_short", 0));
  EXPECT_EQ(
      read(queue_file()),
      R"([{"mode":"fast","ok":true,"words":2,"durationMs":1500,"os":"macos","appVersion":"0.1.0"},)"
      R"({"mode":"yoda","ok":false,"errorCode":"speech_gate.too_short","os":"macos","appVersion":"0.1.0"}])");
  EXPECT_TRUE(server.received().empty());
}

TEST_F(TelemetryTest, TheEighthEventUploadsTheBatchAtOnce) {
  server.respond(204, "");
  record(7);
  EXPECT_TRUE(server.received().empty()) << "7 events within 900 s wait";
  EXPECT_EQ(queued_events().size(), 7u);

  record_local(settings_, TelemetryEvent::now("formal", false, 3, "dictation.other", 1.0625));
  auto got = server.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "/telemetry");
  EXPECT_EQ(got[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(got[0].header("Content-Type"), "application/json");
  EXPECT_EQ(got[0].header("Accept"), "application/json");
  const std::string body = got[0].body;
  EXPECT_TRUE(body.starts_with(
      R"({"appVersion":"0.1.0","events":[{"appVersion":"0.1.0","durationMs":1000,"mode":"m0",)"
      R"("ok":true,"os":"macos"},{"appVersion":"0.1.0","durationMs":1000,"mode":"m1","ok":true,)"
      R"("os":"macos","words":1},)"))
      << body;
  EXPECT_TRUE(body.ends_with(
      R"({"appVersion":"0.1.0","durationMs":1063,"errorCode":"dictation.other","mode":"formal",)"
      R"("ok":false,"os":"macos","words":3}],"os":"macos","sentAt":1700000000})"))
      << body;
  EXPECT_TRUE(queued_events().empty());
  EXPECT_FALSE(fs::exists(queue_file())) << "an empty queue has no file";
}

TEST_F(TelemetryTest, UploadsAtTheNextRecordOnce900SecondsHavePassed) {
  server.respond(200, "{}");
  record(1);
  clock_->advance(std::chrono::seconds(899));
  record(1, 1);
  EXPECT_TRUE(server.received().empty());
  clock_->advance(std::chrono::seconds(1));
  record(1, 2);
  ASSERT_EQ(server.received().size(), 1u);
  record(1, 3);
  EXPECT_EQ(server.received().size(), 1u) << "the upload restarted the interval";
  EXPECT_EQ(modes(queued_events()), (std::vector<std::string>{"m3"}));
}

TEST_F(TelemetryTest, FailedUploadsPutTheEventsBackInFront) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string log_start;
  };
  const std::vector<Case> cases = {
      {"status 500", [&] { server.respond(500, "down"); },
       "[telemetry] flush failed: status=500\n"},
      {"status 300", [&] { server.respond(300, ""); }, "[telemetry] flush failed: status=300\n"},
      {"refused connection", [&] { use_refusing_address(); }, "[telemetry] flush network error="},
      {"time-out",
       [&] {
         server.on_request([&](const httplib::Request&, httplib::Response& res) {
           server.wait_for_release(std::chrono::milliseconds(1500));
           res.status = 200;
         });
       },
       "[telemetry] flush network error="},
  };
  for (const auto& c : cases) {
    reset_queue_for_testing();
    fs::remove(queue_file());
    settings_.transcription_endpoint = server.base();
    c.arrange();
    record(3);
    logs_.clear();
    flush(settings_);
    ASSERT_EQ(logs_.lines().size(), 1u) << c.name;
    EXPECT_TRUE(logs_.lines()[0].starts_with(c.log_start)) << c.name << ": " << logs_.lines()[0];
    EXPECT_EQ(modes(queued_events()), (std::vector<std::string>{"m0", "m1", "m2"})) << c.name;
    EXPECT_NE(read(queue_file()).find("\"m2\""), std::string::npos) << c.name;
  }
}

TEST_F(TelemetryTest, WhileTheServiceFailsEveryRecordPastEightTriesAgain) {
  server.respond(503, "");
  record(10);
  EXPECT_EQ(server.received().size(), 3u);  // at the 8th, 9th and 10th record
  EXPECT_EQ(queued_events().size(), 10u);
  auto bodies = server.received();
  EXPECT_NE(bodies[2].body.find("\"mode\":\"m9\""), std::string::npos);
}

TEST_F(TelemetryTest, QueueKeepsTheNewest80) {
  use_refusing_address();
  record(81);
  auto events = queued_events();
  ASSERT_EQ(events.size(), 80u);
  EXPECT_EQ(events.front().mode, "m1");
  EXPECT_EQ(events.back().mode, "m80");
}

TEST_F(TelemetryTest, PutBackKeepsTheNewest80WithEventsRecordedMeanwhile) {
  // Time enough for the handler below to finish before the client gives up, however slow.
  vorlane::telemetry::set_client_options_for_testing(vorlane::http::ClientOptions{
      std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::seconds(0), 4});
  server.on_request([&](const httplib::Request&, httplib::Response& res) {
    // While this upload waits, 79 more events arrive from another thread.
    auto other = settings_;
    other.transcription_endpoint =
        "http://127.0.0.1:" + std::to_string(base::testing::closed_port());
    for (int i = 100; i < 179; ++i)
      record_local(other, event(i));
    res.status = 500;
  });
  record(8);  // the 8th starts an upload holding m0..m7
  auto events = queued_events();
  ASSERT_EQ(events.size(), 80u);
  EXPECT_EQ(events.front().mode, "m7") << "returned events go in front, oldest dropped";
  EXPECT_EQ(events.back().mode, "m178");
}

TEST_F(TelemetryTest, QueueFileReadAtStartIsTrimmedOnlyByTheNextRecord) {
  std::string text = "[";
  for (int i = 0; i < 100; ++i) {
    text += fmt::format("{}{{\"mode\":\"f{}\",\"ok\":true,\"os\":\"macos\"}}", i ? "," : "", i);
  }
  write(queue_file(), text + "]");
  EXPECT_EQ(queued_events().size(), 100u);
  use_refusing_address();
  record(1);
  auto events = queued_events();
  ASSERT_EQ(events.size(), 80u);
  EXPECT_EQ(events.front().mode, "f21");
  EXPECT_EQ(events.back().mode, "m0");
}

TEST_F(TelemetryTest, UnreadableQueueFileGivesAnEmptyQueue) {
  const std::vector<std::string> files = {
      R"({"mode":"fast","ok":true,"os":"macos"})",
      R"([{"mode":"fast","ok":true}])",
      R"([{"mode":"fast","ok":true,"os":"macos","words":4294967296}])",
      R"([{"mode":"fast","ok":true,"os":"macos","words":-1}])",
      R"([{"mode":"fast","mode":"x","ok":true,"os":"macos"}])",
      R"([{"mode":"fast","ok":"yes","os":"macos"}])",
      "[{\"mode\":\"fast\",\"ok\":true,\"os\":\"macos\"}] x",
      "not json",
  };
  for (const auto& f : files) {
    reset_queue_for_testing();
    write(queue_file(), f);
    EXPECT_TRUE(queued_events().empty()) << f;
    EXPECT_EQ(read(queue_file()), f) << "left as it is until the next write";
  }
  record(1);
  EXPECT_EQ(read(queue_file()),
            R"([{"mode":"m0","ok":true,"durationMs":1000,"os":"macos","appVersion":"0.1.0"}])");
}

TEST_F(TelemetryTest, ReadsOptionalMembersAndIgnoresUnknownOnes) {
  write(queue_file(),
        R"([{"mode":"fast","ok":false,"os":"macos","words":4294967295,"durationMs":5,)"
        R"("errorCode":"stt.infer","appVersion":"1.0","extra":[1]}])");
  auto events = queued_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].words, 4294967295u);
  EXPECT_EQ(events[0].duration_ms, 5u);
  EXPECT_EQ(events[0].error_code, "stt.infer");
  EXPECT_EQ(events[0].app_version, "1.0");
}

TEST_F(TelemetryTest, UnknownMembersOfAnEventAreNotLookedInto) {
  write(queue_file(), R"([{"mode":"fast","ok":true,"os":"macos","extra":{"a":1,"a":2}}])");
  auto events = queued_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mode, "fast");
}

TEST_F(TelemetryTest, TokenWithALineBreakIsNotSent) {
  settings_.api_token = "tok\r\nX-Injected: 1";
  record(1);
  logs_.clear();
  flush(settings_);
  EXPECT_TRUE(server.received().empty());
  EXPECT_EQ(logs_.lines(),
            (std::vector<std::string>{"[telemetry] flush network error=invalid value for header "
                                      "`authorization`\n"}));
  EXPECT_EQ(queued_events().size(), 1u) << "the events go back";
}

TEST_F(TelemetryTest, UnusableQueueDropsEverythingSilently) {
  record(1);
  make_queue_unusable_for_testing();
  record(10, 1);
  flush(settings_);
  EXPECT_TRUE(server.received().empty());
  EXPECT_TRUE(queued_events().empty());
}

TEST_F(TelemetryTest, ClientThatCannotBeBuiltKeepsTheEventsInsteadOfStopping) {
  vorlane::telemetry::set_client_options_for_testing(std::nullopt);
  vorlane::http::fail_builds_for_testing(true);
  record(2);
  flush(settings_);
  EXPECT_TRUE(
      logs_.contains("[telemetry] flush network error=Failed to build telemetry HTTP client\n"));
  EXPECT_EQ(queued_events().size(), 2u);

  vorlane::http::fail_builds_for_testing(false);
  server.respond(200, "");
  flush(settings_);
  EXPECT_EQ(server.received().size(), 1u);
  EXPECT_TRUE(queued_events().empty());
}

TEST_F(TelemetryTest, FlushWithAnEmptyQueueSendsNothing) {
  flush(settings_);
  EXPECT_TRUE(server.received().empty());
}

}  // namespace
