// The model download against a loopback server that behaves like the model hub, against
// servers that misbehave, and against the model hub itself.
#include "core/stt/model_download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "base/file.h"
#include "base/http/client.h"
#include "base/testing/log_capture.h"
#include "base/testing/manual_clock.h"
#include "base/testing/skip_unless_ci.h"
#include "base/testing/temp_dir.h"
#include "core/error.h"
#include "core/stt/model_source.h"
#include "core/tests/stt/loopback_hub.h"

namespace vorlane::stt {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::HubReply;
using testing::HubRequest;
using testing::LoopbackHub;
using namespace std::chrono_literals;

constexpr uint64_t MiB = 1 << 20;

std::string bytes_of(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

std::string sha256_hex(const std::string& data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  std::string hex;
  for (unsigned char c : d)
    hex += fmt::format("{:02x}", c);
  return hex;
}

std::string file_text(const fs::path& p) {
  auto r = base::read_file(p);
  return r ? *r : std::string("<missing>");
}

// The hub: HEAD and GET of a file redirect to its storage address, where ranges are served.
// `fault` may replace the answer of any storage GET (numbered from 0 per run).
struct Hub {
  std::map<std::string, std::string> files;
  bool announce_digest = true;
  bool announce_size = true;
  std::function<std::optional<HubReply>(const HubRequest&, const std::string& file, int n)> fault;
  std::mutex mutex;
  int storage_gets = 0;
  LoopbackHub server{[this](const HubRequest& r) { return answer(r); }};

  static std::string file_of(const std::string& target) {
    std::string path = target.substr(0, target.find('?'));
    return path.substr(path.rfind('/') + 1);
  }

  HubReply answer(const HubRequest& r) {
    std::string name = file_of(r.target);
    auto it = files.find(name);
    if (r.target.starts_with("/cdn/")) {
      int n;
      {
        std::lock_guard lock(mutex);
        n = storage_gets++;
      }
      if (fault) {
        if (auto reply = fault(r, name, n)) return *reply;
      }
      if (it == files.end()) return {404, "Not Found"};
      return serve_range(r, it->second);
    }
    if (it == files.end()) return {404, "Not Found"};
    HubReply reply{302, "Found"};
    reply.headers.push_back({"Location", "/cdn/" + name});
    if (r.method == "HEAD") {
      if (announce_size)
        reply.headers.push_back({"X-Linked-Size", std::to_string(it->second.size())});
      if (announce_digest) {
        reply.headers.push_back({"X-Linked-ETag", "\"" + sha256_hex(it->second) + "\""});
      }
    }
    return reply;
  }

  static HubReply serve_range(const HubRequest& r, const std::string& data) {
    std::string range = r.header("range");
    uint64_t start = 0, end = 0;
    if (std::sscanf(range.c_str(), "bytes=%lu-%lu", &start, &end) != 2) {
      return {200, "OK", {}, data};
    }
    if (start >= data.size()) return {416, "Range Not Satisfiable"};
    end = std::min<uint64_t>(end, data.size() - 1);
    HubReply reply{206, "Partial Content"};
    reply.headers.push_back(
        {"Content-Range", fmt::format("bytes {}-{}/{}", start, end, data.size())});
    reply.body = data.substr(start, end - start + 1);
    return reply;
  }

  std::vector<std::string> storage_ranges(const std::string& file) {
    std::vector<std::string> out;
    for (auto& r : server.requests()) {
      if (r.target == "/cdn/" + file) out.push_back(r.header("range"));
    }
    return out;
  }
};

class ModelDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = temp.path() / "model";
    fs::create_directories(folder);
    hub.files = {{"encoder-model.int8.onnx", bytes_of(9 * MiB + 123, 1)},
                 {"decoder_joint-model.int8.onnx", bytes_of(5000, 2)},
                 {"vocab.txt", bytes_of(2000, 3)}};
    options.hub_base = hub.server.base();
    restart_clock();
  }

  std::expected<void, std::string> run(bool remove_old = false) {
    return download_model(
        folder, [this](const DownloadProgress& p) { progress.push_back(p); }, options, remove_old);
  }

  void expect_all_files() {
    for (auto& [name, data] : hub.files) {
      EXPECT_EQ(file_text(folder / name), data) << name;
    }
  }

  Hub hub;
  base::testing::TempDir temp;
  fs::path folder;
  DownloadOptions options;
  // The pauses between attempts so far, in milliseconds: the clock moves by each and returns.
  std::vector<long> pauses() {
    std::vector<long> ms;
    for (auto d : clock->periods())
      ms.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    return ms;
  }
  void restart_clock() {
    clock = std::make_shared<base::testing::ManualClock>();
    clock->advance_on_sleep();
    options.clock = clock;
  }
  std::shared_ptr<base::testing::ManualClock> clock;
  std::vector<DownloadProgress> progress;
  base::testing::LogCapture log;
};

TEST_F(ModelDownload, FetchesEveryFileInRangesChecksItAndReportsProgress) {
  auto ok = run();
  ASSERT_TRUE(ok) << ok.error();
  expect_all_files();
  EXPECT_THAT(hub.storage_ranges("encoder-model.int8.onnx"),
              ElementsAre("bytes=0-8388607", "bytes=8388608-16777215"));
  uint64_t total = 9 * MiB + 123 + 5000 + 2000;
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), (DownloadProgress{true, total, 0}));
  EXPECT_EQ(progress.back(), (DownloadProgress{true, total, total}));
  for (size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i].done_bytes, progress[i - 1].done_bytes);
  }
  EXPECT_TRUE(pauses().empty());
  for (auto& r : hub.server.requests())
    EXPECT_EQ(r.header("user-agent"), "vorlane-desktop/local-stt");
  EXPECT_EQ(log.count("[local-stt] model missing; one-time download into " + folder.string()), 1u);
  EXPECT_EQ(log.count("[local-stt] downloading vocab.txt …"), 1u);
  EXPECT_EQ(log.count("[local-stt] downloaded vocab.txt in "), 1u);
  EXPECT_FALSE(fs::exists(folder / "encoder-model.int8.partial"));
}

TEST_F(ModelDownload, ProgressIsReportedAtMostEvery100MillisecondsPerFile) {
  // Time stands still (nothing pauses): only each file's first block counts.
  ASSERT_TRUE(run());
  // The totals, then per file its first block and its completion.
  ASSERT_EQ(progress.size(), 7u);
  EXPECT_EQ(progress[2].done_bytes, 9 * MiB + 123);
  EXPECT_EQ(progress[6].done_bytes, 9 * MiB + 123 + 5000 + 2000);
}

TEST_F(ModelDownload, OptionsNameAnotherRepositorysFilesAndTheRangeSize) {
  hub.files = {{"tokenizer.json", bytes_of(5000, 9)}};
  options.repository = "owner/other";
  options.revision = std::string(40, 'c');
  options.files = {"tokenizer.json"};
  options.range_size = 2048;
  auto ok = run();
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(file_text(folder / "tokenizer.json"), hub.files["tokenizer.json"]);
  EXPECT_THAT(hub.storage_ranges("tokenizer.json"),
              ElementsAre("bytes=0-2047", "bytes=2048-4095", "bytes=4096-6143"));
  const std::string resolve =
      "/owner/other/resolve/" + options.revision + "/tokenizer.json?download=true";
  for (auto& r : hub.server.requests()) {
    if (!r.target.starts_with("/cdn/")) {
      EXPECT_EQ(r.target, resolve);
    }
  }
  EXPECT_EQ(progress.back(), (DownloadProgress{true, 5000, 5000}));
}

TEST_F(ModelDownload, ProbesReadTheHubsFirstAnswerWithoutFollowingIt) {
  const std::string url = model_file_url(options, "vocab.txt");
  EXPECT_EQ(url, hub.server.base() + "/" + std::string(MODEL_REPOSITORY) + "/resolve/" +
                     std::string(MODEL_REVISION) + "/vocab.txt?download=true");
  auto info = probe_remote_file(url);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->size, 2000u);
  EXPECT_EQ(info->sha256, sha256_hex(hub.files["vocab.txt"]));
  EXPECT_EQ(hub.server.requests().size(), 1u);
  EXPECT_EQ(hub.server.requests()[0].method, "HEAD");
}

TEST(ProbeRemoteFile, ReadsSizesAndDigestsLeniently) {
  struct Case {
    HubReply reply;
    std::optional<uint64_t> size;
    std::optional<std::string> digest;
  };
  std::string hex(64, 'a');
  std::vector<Case> cases{
      {{200,
        "OK",
        {{"x-linked-size", " +42 "}, {"x-linked-etag", "\"" + std::string(64, 'A') + "\""}}},
       42,
       hex},
      {{404, "Not Found", {{"x-linked-size", "7"}}}, 7, std::nullopt},
      {{200, "OK", {{"x-linked-etag", "abc"}}, std::string(10, 'x')}, 10, std::nullopt},
      {{404, "Not Found", {}, std::string(10, 'x')}, std::nullopt, std::nullopt},
      {{200, "OK", {{"x-linked-size", "12x"}}}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    LoopbackHub server([&](const HubRequest&) { return c.reply; });
    auto info = probe_remote_file(server.base() + "/f");
    ASSERT_EQ(info.has_value(), c.size.has_value());
    if (!info) continue;
    EXPECT_EQ(info->size, *c.size);
    EXPECT_EQ(info->sha256, c.digest);
  }
}

TEST_F(ModelDownload, ResumesAPartialFileFromItsLength) {
  const std::string& enc = hub.files["encoder-model.int8.onnx"];
  std::ofstream(folder / "encoder-model.int8.partial", std::ios::binary) << enc.substr(0, 5 * MiB);
  ASSERT_TRUE(run());
  expect_all_files();
  EXPECT_THAT(hub.storage_ranges("encoder-model.int8.onnx"), ElementsAre("bytes=5242880-13631487"));
}

TEST_F(ModelDownload, KeepsFinishedFilesAndRefetchesOnesOf1024BytesOrLess) {
  std::ofstream(folder / "encoder-model.int8.onnx", std::ios::binary)
      << hub.files["encoder-model.int8.onnx"];
  std::ofstream(folder / "decoder_joint-model.int8.onnx", std::ios::binary)
      << hub.files["decoder_joint-model.int8.onnx"];
  std::ofstream(folder / "vocab.txt") << std::string(1024, 'v');
  ASSERT_TRUE(run());
  expect_all_files();
  EXPECT_TRUE(hub.storage_ranges("encoder-model.int8.onnx").empty());
  EXPECT_THAT(hub.storage_ranges("vocab.txt"), ElementsAre("bytes=0-8388607"));
  EXPECT_EQ(progress.front(), (DownloadProgress{true, 2000, 0}));
}

TEST_F(ModelDownload, AServerIgnoringRangesRestartsTheFileAndTheWholeBodyCompletesIt) {
  std::ofstream(folder / "decoder_joint-model.int8.partial", std::ios::binary)
      << std::string(3000, 'g');
  hub.fault = [this](const HubRequest&, const std::string& file, int) -> std::optional<HubReply> {
    return HubReply{200, "OK", {}, hub.files[file]};
  };
  ASSERT_TRUE(run());
  expect_all_files();
  EXPECT_TRUE(pauses().empty());
}

TEST_F(ModelDownload, UnexpectedContentRangesFailWithoutRetry) {
  for (std::string bad : {"bytes 100-8388707/9437307", "bytes x-1/2", "items 0-1/2", "bytes 0-1",
                          "bytes 0-1/many", "bytes \x01-1/2"}) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    hub.fault = [bad](const HubRequest&, const std::string&, int) -> std::optional<HubReply> {
      return HubReply{206, "Partial Content", {{"Content-Range", bad}}, std::string(2000, 'b')};
    };
    int before = hub.storage_gets;
    auto ok = run();
    ASSERT_FALSE(ok) << bad;
    EXPECT_EQ(ok.error(),
              "Não foi possível baixar o modelo de voz (encoder-model.int8.onnx): o servidor "
              "respondeu com um trecho inesperado do arquivo");
    EXPECT_EQ(hub.storage_gets - before, 1);
    EXPECT_FALSE(fs::exists(folder / "encoder-model.int8.partial"));  // empty, removed
  }
}

TEST_F(ModelDownload, RangedAnswersLongerThanTheirRangeAreFailedAttempts) {
  // The body is twice the announced range, or runs past the total. The hub gives up with
  // 404 after 20 answers so that a client that keeps asking ends with another text.
  struct Case {
    std::string content_range;
    size_t body;
  } cases[] = {
      {"bytes 0-1499/1500", 3000},
      {"bytes 0-8388607/1500", 3000},
      {"bytes 0-999/1500", 1500},
      {"bytes 0-1499/1000", 1500},
  };
  hub.files["encoder-model.int8.onnx"] = bytes_of(1500, 7);
  for (const Case& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    restart_clock();
    int before = hub.storage_gets;
    hub.fault = [&](const HubRequest&, const std::string&, int n) -> std::optional<HubReply> {
      if (n - before >= 20) return HubReply{404, "Not Found"};
      return HubReply{
          206, "Partial Content", {{"Content-Range", c.content_range}}, bytes_of(c.body, 8)};
    };
    auto ok = run();
    ASSERT_FALSE(ok) << c.content_range;
    EXPECT_EQ(ok.error(),
              "Não foi possível baixar o modelo de voz (encoder-model.int8.onnx): o servidor "
              "enviou mais dados do que o trecho anunciado. Verifique a internet e tente de "
              "novo.")
        << c.content_range;
    EXPECT_EQ(hub.storage_gets - before, 5) << c.content_range;
    EXPECT_THAT(pauses(), ElementsAre(300, 600, 900, 1200));
    EXPECT_FALSE(fs::exists(folder / "encoder-model.int8.partial"));  // nothing kept, removed
  }
}

TEST_F(ModelDownload, AnOverlongRangedAnswerKeepsNoneOfItsBytes) {
  // The first range of the encoder is cut after 1 MiB; the next answer overshoots its range
  // after good bytes of its own. Only the first answer's bytes survive.
  const std::string& enc = hub.files["encoder-model.int8.onnx"];
  hub.fault = [&](const HubRequest& r, const std::string& file, int n) -> std::optional<HubReply> {
    if (file != "encoder-model.int8.onnx" || n > 1) return std::nullopt;
    HubReply reply = Hub::serve_range(r, enc);
    if (n == 0) {
      reply.cut_after = MiB;
      return reply;
    }
    reply.headers = {
        {"Content-Range", fmt::format("bytes {}-{}/{}", MiB, 2 * MiB - 1, enc.size())}};
    return reply;
  };
  ASSERT_TRUE(run());
  expect_all_files();
  EXPECT_THAT(hub.storage_ranges("encoder-model.int8.onnx"),
              ElementsAre("bytes=0-8388607", "bytes=1048576-9437183", "bytes=1048576-9437183",
                          "bytes=9437184-17825791"));
  EXPECT_THAT(pauses(), ElementsAre(300, 600));
}

TEST_F(ModelDownload, ARangedAnswerShorterThanItsRangeContinuesWhereItStopped) {
  const std::string& enc = hub.files["encoder-model.int8.onnx"];
  hub.fault = [&](const HubRequest& r, const std::string& file, int n) -> std::optional<HubReply> {
    if (file != "encoder-model.int8.onnx" || n != 0) return std::nullopt;
    HubReply reply = Hub::serve_range(r, enc);
    reply.body.resize(MiB);  // announces 8 MiB, sends 1 MiB with a matching length
    return reply;
  };
  ASSERT_TRUE(run());
  expect_all_files();
  EXPECT_THAT(hub.storage_ranges("encoder-model.int8.onnx"),
              ElementsAre("bytes=0-8388607", "bytes=1048576-9437183", "bytes=9437184-17825791"));
  EXPECT_TRUE(pauses().empty());
}

TEST_F(ModelDownload, ARangeNotStartingWhereTheResumedFileEndsFailsAndKeepsIt) {
  const std::string& enc = hub.files["encoder-model.int8.onnx"];
  std::ofstream(folder / "encoder-model.int8.partial", std::ios::binary) << enc.substr(0, 5 * MiB);
  hub.fault = [&](const HubRequest&, const std::string&, int) -> std::optional<HubReply> {
    return HubReply{206,
                    "Partial Content",
                    {{"Content-Range", fmt::format("bytes 0-8388607/{}", enc.size())}},
                    enc.substr(0, 8 * MiB)};
  };
  auto ok = run();
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(),
            "Não foi possível baixar o modelo de voz (encoder-model.int8.onnx): o servidor "
            "respondeu com um trecho inesperado do arquivo");
  EXPECT_EQ(hub.storage_gets, 1);
  EXPECT_EQ(fs::file_size(folder / "encoder-model.int8.partial"), 5 * MiB);
}

TEST_F(ModelDownload, ARedirectLoopIsAnInterruptedAttemptOfTenRedirects) {
  // The hub gives up with 404 after 200 answers so that a client that keeps following ends.
  hub.fault = [](const HubRequest&, const std::string& file, int n) -> std::optional<HubReply> {
    if (n >= 200) return HubReply{404, "Not Found"};
    return HubReply{302, "Found", {{"Location", "/cdn/" + file}}};
  };
  auto ok = run();
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(),
            "Não foi possível baixar o modelo de voz (encoder-model.int8.onnx): a conexão foi "
            "interrompida. Verifique a internet e tente de novo.");
  EXPECT_EQ(hub.storage_gets, 5 * 10);  // the first request of each attempt is not a redirect
  EXPECT_THAT(pauses(), ElementsAre(300, 600, 900, 1200));
}

TEST_F(ModelDownload, Status416AtOffsetZeroFailsAtOnceAndForAResumedFileRestartsIt) {
  hub.fault = [](const HubRequest&, const std::string&, int) -> std::optional<HubReply> {
    return HubReply{416, "Range Not Satisfiable"};
  };
  auto ok = run();
  ASSERT_FALSE(ok);
  EXPECT_THAT(ok.error(), HasSubstr("(encoder-model.int8.onnx): o servidor recusou o download"));
  EXPECT_TRUE(pauses().empty());

  // A partial file longer than the real one: the hub refuses the range once.
  std::ofstream(folder / "vocab.partial", std::ios::binary) << std::string(2500, 'p');
  std::ofstream(folder / "encoder-model.int8.onnx", std::ios::binary)
      << hub.files["encoder-model.int8.onnx"];
  std::ofstream(folder / "decoder_joint-model.int8.onnx", std::ios::binary)
      << hub.files["decoder_joint-model.int8.onnx"];
  hub.fault = nullptr;
  ASSERT_TRUE(run());
  expect_all_files();
  EXPECT_THAT(hub.storage_ranges("vocab.txt"),
              ElementsAre("bytes=2500-8391107", "bytes=0-8388607"));
  EXPECT_THAT(pauses(), ElementsAre(300));
}

// What a refused or unreachable download adds: how to prepare the model into that folder.
std::string prepare_hint(const fs::path& folder) {
  return " Para preparar o modelo neste computador, rode scripts/model a partir do código-fonte "
         "do Vorlane: ele coloca o modelo em " +
         folder.string() + ".";
}

TEST_F(ModelDownload, StatusAnswersAreRetriedOrFinalByClass) {
  struct Case {
    int status;
    const char* reason;
    bool retried;
    std::string text;
  } cases[] = {
      {404, "Not Found", false, "o servidor respondeu 404 Not Found." + prepare_hint(folder)},
      {403, "Forbidden", false, "o servidor respondeu 403 Forbidden." + prepare_hint(folder)},
      {401, "Unauthorized", false, "o servidor respondeu 401 Unauthorized." + prepare_hint(folder)},
      {410, "Gone", false, "o servidor respondeu 410 Gone." + prepare_hint(folder)},
      {409, "Conflict", false, "o servidor respondeu 409 Conflict"},
      {507, "Insufficient Storage", true,
       "o servidor respondeu 507 Insufficient Storage. Verifique a internet e tente de novo."},
      {429, "Too Many Requests", true,
       "o servidor respondeu 429 Too Many Requests. Verifique a internet e tente de novo."},
      {503, "Service Unavailable", true,
       "o servidor respondeu 503 Service Unavailable. Verifique a internet e tente de novo."},
  };
  for (const Case& c : cases) {
    restart_clock();
    hub.fault = [&c](const HubRequest&, const std::string&, int) -> std::optional<HubReply> {
      return HubReply{c.status, c.reason, {}, "nope"};
    };
    auto ok = run();
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error(),
              "Não foi possível baixar o modelo de voz (encoder-model.int8.onnx): " + c.text);
    // The status text still files it as a download failure.
    EXPECT_EQ(classify_stt_error(ok.error()).kind(), SttError::Kind::Download) << c.status;
    if (c.retried) {
      EXPECT_THAT(pauses(), ElementsAre(300, 600, 900, 1200));
    } else {
      EXPECT_TRUE(pauses().empty());
    }
  }
}

TEST_F(ModelDownload, ATransientFailureThenSuccessCostsOnePause) {
  hub.fault = [](const HubRequest&, const std::string&, int n) -> std::optional<HubReply> {
    if (n == 0) return HubReply{429, "Too Many Requests"};
    return std::nullopt;
  };
  ASSERT_TRUE(run());
  expect_all_files();
  EXPECT_THAT(pauses(), ElementsAre(300));
}

TEST_F(ModelDownload, DroppedConnectionsMidRangeResumeAndASuccessfulRangeResetsTheCount) {
  // Four of every five answers of the encoder break after 64 KiB.
  hub.fault = [this](const HubRequest& r, const std::string& file,
                     int n) -> std::optional<HubReply> {
    if (file != "encoder-model.int8.onnx" || n % 5 == 4) return std::nullopt;
    HubReply reply = Hub::serve_range(r, hub.files[file]);
    reply.cut_after = 64 * 1024;
    return reply;
  };
  ASSERT_TRUE(run());
  expect_all_files();
  auto ranges = hub.storage_ranges("encoder-model.int8.onnx");
  ASSERT_EQ(ranges.size(), 10u);
  EXPECT_EQ(ranges[1], "bytes=65536-8454143");  // resumed where the bytes stopped
  EXPECT_EQ(ranges[5], "bytes=8650752-17039359");
  // Eight failures in all, never five in a row.
  EXPECT_THAT(pauses(), ElementsAre(300, 600, 900, 1200, 300, 600, 900, 1200));
}

TEST_F(ModelDownload, FiveBrokenTransfersFailWithTheLastReasonAndKeepThePartialFile) {
  hub.fault = [this](const HubRequest& r, const std::string& file, int) -> std::optional<HubReply> {
    HubReply reply = Hub::serve_range(r, hub.files[file]);
    if (reply.body.size() > 100) reply.cut_after = 100;
    return reply;
  };
  auto ok = run();
  ASSERT_FALSE(ok);
  EXPECT_THAT(ok.error(), HasSubstr("(encoder-model.int8.onnx): a conexão foi interrompida: "));
  EXPECT_THAT(ok.error(), HasSubstr(". Verifique a internet e tente de novo."));
  // Each broken attempt kept its 100 bytes.
  EXPECT_EQ(fs::file_size(folder / "encoder-model.int8.partial"), 500u);
  EXPECT_THAT(pauses(), ElementsAre(300, 600, 900, 1200));
}

TEST_F(ModelDownload, ConnectionsDroppedBeforeAnyAnswerAreInterruptions) {
  hub.fault = [](const HubRequest&, const std::string&, int) -> std::optional<HubReply> {
    HubReply r;
    r.drop = true;
    return r;
  };
  auto ok = run();
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(),
            "Não foi possível baixar o modelo de voz (encoder-model.int8.onnx): a conexão foi "
            "interrompida. Verifique a internet e tente de novo.");
}

TEST_F(ModelDownload, NoServerMeansNoConnectionToTheHubsHost) {
  int port;
  {
    LoopbackHub gone([](const HubRequest&) { return HubReply{}; });
    port = gone.port();
  }
  options.hub_base = "http://127.0.0.1:" + std::to_string(port);
  auto ok = run();
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(),
            "Não foi possível baixar o modelo de voz (encoder-model.int8.onnx): sem conexão com "
            "127.0.0.1. Verifique a internet e tente de novo." +
                prepare_hint(folder));
  EXPECT_EQ(progress.front(), (DownloadProgress{false, 0, 0}));
  EXPECT_EQ(log.count("[local-stt] 127.0.0.1 did not give the model; run scripts/model from the "
                      "source tree, which exports it into " +
                      folder.string()),
            1u);
}

TEST_F(ModelDownload, AnEmptyRangedAnswerIsRetried) {
  hub.fault = [this](const HubRequest&, const std::string& file, int n) -> std::optional<HubReply> {
    if (n > 0) return std::nullopt;
    return HubReply{206,
                    "Partial Content",
                    {{"Content-Range", fmt::format("bytes 0-0/{}", hub.files[file].size())}}};
  };
  ASSERT_TRUE(run());
  expect_all_files();
  EXPECT_THAT(pauses(), ElementsAre(300));
}

TEST_F(ModelDownload, ADigestMismatchRemovesThePartialFile) {
  hub.fault = [this](const HubRequest& r, const std::string& file, int) -> std::optional<HubReply> {
    std::string data = hub.files[file];
    data[10] ^= 1;
    return Hub::serve_range(r, data);
  };
  auto ok = run();
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(),
            "Não foi possível baixar o modelo de voz (encoder-model.int8.onnx): o arquivo "
            "baixado chegou corrompido. Tente de novo.");
  EXPECT_FALSE(fs::exists(folder / "encoder-model.int8.partial"));
  EXPECT_FALSE(fs::exists(folder / "encoder-model.int8.onnx"));
}

TEST_F(ModelDownload, WithoutADigestTheFileIsTakenAsItCame) {
  hub.announce_digest = false;
  hub.announce_size = false;
  ASSERT_TRUE(run());
  expect_all_files();
  EXPECT_EQ(progress.front(), (DownloadProgress{false, 0, 0}));
}

TEST_F(ModelDownload, ATinyFileIsRefusedAndRemoved) {
  hub.files["encoder-model.int8.onnx"] = std::string(500, 'e');
  auto ok = run();
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(),
            "Não foi possível baixar o modelo de voz (encoder-model.int8.onnx): o arquivo "
            "recebido parece inválido (500 bytes). Verifique a rede.");
  EXPECT_FALSE(fs::exists(folder / "encoder-model.int8.partial"));
}

TEST_F(ModelDownload, ASecondDownloadIntoTheSameFolderWaitsAndFetchesNothing) {
  std::expected<void, std::string> a, b;
  auto quiet = [](const DownloadProgress&) {};
  std::thread first([&] { a = download_model(folder, quiet, options, false); });
  std::thread second([&] { b = download_model(folder, quiet, options, false); });
  first.join();
  second.join();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  expect_all_files();
  EXPECT_EQ(hub.storage_ranges("encoder-model.int8.onnx").size(), 2u);
  EXPECT_EQ(hub.storage_ranges("vocab.txt").size(), 1u);
}

TEST_F(ModelDownload, TheOldCacheNextToTheFolderGoesOnlyWhenAsked) {
  fs::path old = folder.parent_path() / "parakeet-tdt-0.6b-v3-int8";
  fs::create_directories(old / "sub");
  std::ofstream(old / "sub" / "f") << "x";
  ASSERT_TRUE(run(false));
  EXPECT_TRUE(fs::exists(old));
  fs::remove(folder / "vocab.txt");
  ASSERT_TRUE(run(true));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(log.count("[local-stt] removed old model cache " + old.string()), 1u);
}

// The download code against the model hub itself, on files of the model's source repository,
// which the hub serves here (the export the app downloads may be withheld). A hub that gives no
// answer at all skips these tests, except under CI, which reaches it; a wrong answer fails them.
class ModelDownloadFromTheHub : public ::testing::Test {
 protected:
  // The repository at a pinned revision, as the hub lists it: tokenizer.json, a plain git file,
  // with its size and git blob id; model.safetensors (2.5 GB, only probed) with its size and
  // SHA-256.
  static constexpr std::string_view kRepository = "nvidia/parakeet-tdt-0.6b-v3";
  static constexpr std::string_view kRevision = "541d1f99c6b0c3cd0b11a95167540bb8edefd82b";
  static constexpr uint64_t kTokenizerBytes = 1'159'960;
  static constexpr std::string_view kTokenizerBlob = "a10a554cf61e38108756650018d5781ae9675c1d";
  static constexpr uint64_t kWeightsBytes = 2'508'311'120;
  static constexpr std::string_view kWeightsSha256 =
      "3a2026366188c8c68598edbbff92f8d11590a08e0ae2e6775544e7b07d6a5e11";

  void SetUp() override {
    options.repository = kRepository;
    options.revision = kRevision;
    options.files = {"tokenizer.json"};
    options.range_size = 256 * 1024;  // five ranges for the tokenizer
    clock->advance_on_sleep();
    options.clock = clock;

    base::http::Request head;
    head.method = base::http::Method::Head;
    head.url = model_file_url(options, "tokenizer.json");
    head.connect_timeout = 20s;
    head.total_timeout = 30s;
    auto answer = base::http::perform_once(head);
    if (!answer && answer.error().head.status == 0 &&
        (answer.error().kind == base::http::Failure::Kind::Unreachable ||
         answer.error().kind == base::http::Failure::Kind::TimedOut)) {
      VORLANE_SKIP_UNLESS_CI("the model hub " << MODEL_HUB_BASE << " gave no answer ("
                                              << answer.error().description << ")");
    }
    // Anything else, a refused certificate included, is a wrong answer.
    ASSERT_TRUE(answer) << answer.error().description;
  }

  std::expected<void, std::string> run(const fs::path& into) {
    fs::create_directories(into);
    return download_model(
        into, [this](const DownloadProgress& p) { progress.push_back(p); }, options, false);
  }

  // The id git gives the file's contents.
  static std::string git_blob_id(const std::string& data) {
    std::string object = fmt::format("blob {}", data.size()) + '\0' + data;
    unsigned char d[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(object.data()), object.size(), d);
    std::string hex;
    for (unsigned char c : d)
      hex += fmt::format("{:02x}", c);
    return hex;
  }

  base::testing::TempDir temp;
  DownloadOptions options;
  std::shared_ptr<base::testing::ManualClock> clock =
      std::make_shared<base::testing::ManualClock>();
  std::vector<DownloadProgress> progress;
  base::testing::LogCapture log;
};

TEST_F(ModelDownloadFromTheHub, ProbesGiveTheSizesAndTheLinkedDigestWhenTheHubSendsIt) {
  auto tokenizer = probe_remote_file(model_file_url(options, "tokenizer.json"));
  ASSERT_TRUE(tokenizer);
  EXPECT_EQ(tokenizer->size, kTokenizerBytes);
  auto weights = probe_remote_file(model_file_url(options, "model.safetensors"));
  ASSERT_TRUE(weights);
  EXPECT_EQ(weights->size, kWeightsBytes);
  // The hub links a large file to its storage with its SHA-256 in "x-linked-etag"; a hub that
  // answers with the file itself links none.
  if (weights->sha256) {
    EXPECT_EQ(*weights->sha256, kWeightsSha256);
  }
  RecordProperty("linked_digest", weights->sha256 ? "checked" : "not sent");
}

TEST_F(ModelDownloadFromTheHub, FetchesAFileInRangesAndResumesAPartialOne) {
  auto ok = run(temp.path() / "whole");
  ASSERT_TRUE(ok) << ok.error();
  auto data = base::read_file(temp.path() / "whole" / "tokenizer.json");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), kTokenizerBytes);
  EXPECT_EQ(git_blob_id(*data), kTokenizerBlob);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), (DownloadProgress{true, kTokenizerBytes, 0}));
  EXPECT_EQ(progress.back(), (DownloadProgress{true, kTokenizerBytes, kTokenizerBytes}));

  // The partial file's bytes are marked: the hub's answers to the four ranges after them keep
  // them, where a whole-file answer would replace them.
  const fs::path again = temp.path() / "again";
  const std::string marks(300'000, '#');
  fs::create_directories(again);
  std::ofstream(again / "tokenizer.partial", std::ios::binary) << marks;
  progress.clear();
  ok = run(again);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(file_text(again / "tokenizer.json"), marks + data->substr(marks.size()));
  EXPECT_EQ(progress.back(), (DownloadProgress{true, kTokenizerBytes, kTokenizerBytes}));
  EXPECT_TRUE(clock->periods().empty());  // no attempt failed
}

}  // namespace
}  // namespace vorlane::stt
