#include "quon/instrument/export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "base/testing/closed_port.h"
#include "base/testing/loopback_http_server.h"
#include "base/testing/loopback_listener.h"
#include "base/testing/manual_clock.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "os/sim/sim.h"

namespace quon::instrument::export_ {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(Endpoint, AcceptsOnlyLoopbackAddressesWithAPort) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"http://localhost:4318/v1/traces", "127.0.0.1:4318"},
      {"  http://localhost:4318/any/path?x=1 ", "127.0.0.1:4318"},
      {"127.1.2.3:9", "127.1.2.3:9"},
      {"[::1]:4318", "[::1]:4318"},
      {"http://[::1%2]:4318/", "[::1%2]:4318"},
      {"localhost:27686", "127.0.0.1:27686"},
      {"https://localhost:4318", std::nullopt},
      {"HTTP://localhost:4318", std::nullopt},
      {"10.0.0.1:4318", std::nullopt},
      {"http://10.0.0.1:4318/v1/traces", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"[::1]", std::nullopt},
      {"collector:4318", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {"[::2]:4318", std::nullopt},
      {"[::ffff:127.0.0.1]:4318", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    const std::optional<SocketAddr> got = endpoint(text);
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (got) {
      EXPECT_EQ(got->text(), *want) << text;
    }
  }
}

TEST(Rollup, PercentilesComeFromTheHistogramLimitedByTheLargestTime) {
  auto record = [](uint32_t count, double max_ms, std::vector<std::pair<size_t, uint32_t>> at) {
    RollupRecord r;
    r.count = count;
    r.max_ms = max_ms;
    for (auto [k, n] : at)
      r.histogram[k] = n;
    return r;
  };
  struct Case {
    RollupRecord r;
    double p50, p98;
  };
  const Case cases[] = {
      // One sample in bucket 0: both are min(0.1, max).
      {record(1, 5.0, {{0, 1}}), 0.1, 0.1},
      {record(1, 0.05, {{0, 1}}), 0.05, 0.05},
      // 100 samples: rank 50 falls in bucket 3, rank 98 in bucket 10.
      {record(100, 1000, {{0, 10}, {3, 40}, {10, 49}, {20, 1}}), 0.1 * 1.15 * 1.15 * 1.15,
       0.1 * __builtin_powi(1.15, 10)},
      // An empty histogram gives the largest time.
      {record(0, 7.5, {}), 7.5, 7.5},
      // Counts the histogram does not reach: the largest time.
      {record(4, 3.0, {{1, 1}}), 3.0, 3.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(percentile(c.r, 0.5), c.p50) << c.r.count;
    EXPECT_DOUBLE_EQ(percentile(c.r, 0.98), c.p98) << c.r.count;
  }
}

TEST(Rounding, ThousandthsHalvesAwayFromZero) {
  const std::pair<double, double> cases[] = {
      {16.66666, 16.667}, {0.0004, 0.0}, {0.0005, 0.001}, {-0.0005, -0.001}, {2.5, 2.5}};
  for (auto [in, want] : cases)
    EXPECT_EQ(round3(in), want) << in;
}

// Fixed instants of one interaction, a frame and a roll-up window.
struct Batch {
  Instant t0 = std::chrono::steady_clock::now();
  std::vector<ExportMessage> messages;
  names::Names names;

  Batch() {
    auto i = std::make_unique<InteractionRecord>();
    i->route = names.route("app/list/item-a1b2c3d4/button", std::nullopt);
    i->control = names.control("list/item-a1b2c3d4/button");
    i->action = "press";
    i->input_at = t0;
    i->begin = t0 + milliseconds(2);
    i->built_at = t0 + milliseconds(10);
    i->end = t0 + milliseconds(12);
    i->last = t0 + nanoseconds(16'666'660);
    i->handler_ms = 0.0004;
    i->phases = {1.5, 0, 2.25, 0.5, 0, 0.1234};
    i->cpu_ms = 7.77777;
    i->nodes = 120;
    i->reused_nodes = 80;
    i->commits = 2;
    i->shaped = 3;
    i->commit_why = 0b10'0000'0011;  // poll, input, instant
    i->rebuilt = {{"list", 40}, {"row", 12}, {"cell", 3}, {"extra", 1}};
    i->cause = SlowCause::SchedulerWait;
    i->samples = SampleSummary{5, 1, 0.8, {{"busy", 4}, {"wait", 1}}, {"busy", "frame", "main"}};
    messages.emplace_back(std::move(i));
    // Input and frame begin coincide: no queue wait.
    auto j = std::make_unique<InteractionRecord>();
    j->route = names.route(std::nullopt, "my dialog");
    j->control = names.control("ok");
    j->action = "key";
    j->input_at = j->begin = t0;
    j->built_at = j->end = j->last = t0 + milliseconds(1);
    messages.emplace_back(std::move(j));
    auto f = std::make_unique<FrameRecord>();
    f->begin = t0;
    f->end = t0 + microseconds(30'000);
    f->nodes = 9;
    messages.emplace_back(std::move(f));
    Rollups rollups;
    RollupRecord r;
    r.route = names.fixed("root");
    r.control = names.fixed("ok");
    r.action = "key";
    r.count = 1;
    r.slow = 1;
    r.max_ms = 0.05;
    r.histogram[0] = 1;
    rollups.records.push_back(r);
    rollups.start = t0 - std::chrono::seconds(60);
    rollups.end = t0;
    messages.emplace_back(std::move(rollups));
  }
};

// python3's json module reads the body; it checks that every object has its members in byte
// order, that ids are lower-case hexadecimal of the right length, that children name the
// interaction as parent in its trace, and prints each span's name, duration and attributes.
constexpr const char* kReader = R"(import json, re, sys
def sorted_pairs(pairs):
    keys = [k for k, _ in pairs]
    assert keys == sorted(keys), keys
    return dict(pairs)
text = open(sys.argv[1], encoding='utf-8').read()
body = json.loads(text, object_pairs_hook=sorted_pairs)
# Compact, with numbers as Python writes them back.
assert json.dumps(body, separators=(',', ':'), ensure_ascii=False) == text, 'not compact'
[rs] = body['resourceSpans']
print('resource', json.dumps(rs['resource']['attributes'], separators=(',', ':')))
[ss] = rs['scopeSpans']
assert ss['scope'] == {'name': 'quon.interaction'}
roots = {}
for s in ss['spans']:
    assert re.fullmatch('[0-9a-f]{32}', s['traceId']) and re.fullmatch('[0-9a-f]{16}', s['spanId'])
    assert s['kind'] == 1 and int(s['spanId'], 16) != 0
    start, end = int(s['startTimeUnixNano']), int(s['endTimeUnixNano'])
    if 'parentSpanId' in s:
        assert roots[s['parentSpanId']] == s['traceId']
        kind = 'child'
    else:
        roots[s['spanId']] = s['traceId']
        kind = 'root'
    print(s['name'], kind, end - start)
    for a in s['attributes']:
        assert list(a) == ['key', 'value']
        print(' ', a['key'], json.dumps(a['value'], separators=(',', ':')))
)";

std::string run_reader(const std::string& body) {
  base::testing::TempDir dir;
  const std::string script = (dir.path() / "reader.py").string();
  const std::string file = (dir.path() / "body.json").string();
  std::ofstream(script) << kReader;
  std::ofstream(file) << body;
  FILE* p = ::popen(("python3 " + script + " " + file + " 2>&1").c_str(), "r");
  if (!p) return "no python3";
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
    out.append(buf, n);
  const int status = ::pclose(p);
  return status == 0 ? out : "reader failed: " + out;
}

TEST(RequestBody, EveryAttributeReadsBackThroughPythonsJson) {
  base::testing::ScopedEnv service("OTEL_SERVICE_NAME", "vorlane-test");
  Batch batch;
  const std::string body = request_body(resource_attributes(), batch.messages);
  const std::string pid = std::to_string(::getpid());
  const std::string want =
      "resource [{\"key\":\"service.name\",\"value\":{\"stringValue\":\"vorlane-test\"}},"
      "{\"key\":\"process.pid\",\"value\":{\"intValue\":\"" +
      pid +
      "\"}},"
      "{\"key\":\"quon.version\",\"value\":{\"stringValue\":\"0.0.1\"}}]\n"
      "ui.interaction root 16666660\n"
      "  quon.route {\"stringValue\":\"list/item-*/button\"}\n"
      "  quon.control {\"stringValue\":\"list/item-*/button\"}\n"
      "  quon.action {\"stringValue\":\"press\"}\n"
      "  quon.signature {\"stringValue\":\"list/item-*/button list/item-*/button press\"}\n"
      "  quon.input_to_present_ms {\"doubleValue\":16.667}\n"
      "  quon.work_ms {\"doubleValue\":10.0}\n"
      "  quon.nodes {\"intValue\":\"120\"}\n"
      "  quon.reused_nodes {\"intValue\":\"80\"}\n"
      "  quon.commits {\"intValue\":\"2\"}\n"
      "  quon.shaped {\"intValue\":\"3\"}\n"
      "  quon.commit_why {\"stringValue\":\"poll,input,instant\"}\n"
      "  quon.rebuilt.0 {\"stringValue\":\"list (40)\"}\n"
      "  quon.rebuilt.1 {\"stringValue\":\"row (12)\"}\n"
      "  quon.rebuilt.2 {\"stringValue\":\"cell (3)\"}\n"
      "  quon.cause {\"stringValue\":\"scheduler_wait\"}\n"
      "  quon.cpu_ms {\"doubleValue\":7.778}\n"
      "  quon.samples {\"intValue\":\"5\"}\n"
      "  quon.samples_waiting {\"intValue\":\"1\"}\n"
      "  quon.hot.0 {\"stringValue\":\"busy (4/5)\"}\n"
      "  quon.hot.1 {\"stringValue\":\"wait (1/5)\"}\n"
      "  quon.stack {\"stringValue\":\"busy\\nframe\\nmain\"}\n"
      "queue_wait child 2000000\n"
      "update child 8000000\n"
      "  quon.handler_ms {\"doubleValue\":0.0}\n"
      "  quon.view_ms {\"doubleValue\":1.5}\n"
      "  quon.layout_ms {\"doubleValue\":2.25}\n"
      "  quon.text_ms {\"doubleValue\":0.5}\n"
      "  quon.apply_ms {\"doubleValue\":0.123}\n"
      "encode child 2000000\n"
      "present_wait child 4666660\n"
      "ui.interaction root 1000000\n"
      "  quon.route {\"stringValue\":\"root+modal:~\"}\n"
      "  quon.control {\"stringValue\":\"ok\"}\n"
      "  quon.action {\"stringValue\":\"key\"}\n"
      "  quon.signature {\"stringValue\":\"root+modal:~ ok key\"}\n"
      "  quon.input_to_present_ms {\"doubleValue\":1.0}\n"
      "  quon.work_ms {\"doubleValue\":1.0}\n"
      "  quon.nodes {\"intValue\":\"0\"}\n"
      "  quon.reused_nodes {\"intValue\":\"0\"}\n"
      "  quon.commits {\"intValue\":\"0\"}\n"
      "  quon.shaped {\"intValue\":\"0\"}\n"
      "  quon.cause {\"stringValue\":\"cpu\"}\n"
      "update child 1000000\n"
      "  quon.handler_ms {\"doubleValue\":0.0}\n"
      "ui.frame root 30000000\n"
      "  quon.work_ms {\"doubleValue\":30.0}\n"
      "  quon.nodes {\"intValue\":\"9\"}\n"
      "  quon.cause {\"stringValue\":\"cpu\"}\n"
      "ui.rollup root 60000000000\n"
      "  quon.route {\"stringValue\":\"root\"}\n"
      "  quon.control {\"stringValue\":\"ok\"}\n"
      "  quon.action {\"stringValue\":\"key\"}\n"
      "  quon.count {\"intValue\":\"1\"}\n"
      "  quon.slow {\"intValue\":\"1\"}\n"
      "  quon.scheduler_wait {\"intValue\":\"0\"}\n"
      "  quon.p50_ms {\"doubleValue\":0.05}\n"
      "  quon.p98_ms {\"doubleValue\":0.05}\n"
      "  quon.max_ms {\"doubleValue\":0.05}\n";
  EXPECT_EQ(run_reader(body), want);
  EXPECT_EQ(request_body(resource_attributes(), {}), "");
}

TEST(RequestBody, ServiceNameFallsBackToTheExecutableWhenBlank) {
  base::testing::ScopedEnv service("OTEL_SERVICE_NAME", "   ");
  EXPECT_NE(resource_attributes().find(
                "{\"key\":\"service.name\",\"value\":{\"stringValue\":\"quon_instrument_tests\"}}"),
            std::string::npos)
      << resource_attributes();
}

TEST(Post, WritesTheRequestExactlyAndTargetsTracesWhateverThePath) {
  base::testing::LoopbackListener listener;
  ASSERT_TRUE(listener.listening());
  const auto addr = endpoint("http://localhost:" + std::to_string(listener.port()) + "/x/y");
  ASSERT_TRUE(addr);
  const std::string body = "{\"resourceSpans\":[]}";
  std::thread client([&] { post(*addr, body); });
  const int fd = listener.accept(std::chrono::seconds(5));
  ASSERT_GE(fd, 0);
  std::string got;
  char buf[4096];
  while (got.size() < request_bytes(*addr, body).size()) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  base::testing::send_all(fd, "HTTP/1.1 500 Nope\r\nContent-Length: 0\r\n\r\n");
  ::close(fd);
  client.join();
  EXPECT_EQ(got, "POST /v1/traces HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(listener.port()) +
                     "\r\nContent-Type: application/json\r\nContent-Length: 20\r\n"
                     "Connection: close\r\n\r\n{\"resourceSpans\":[]}");
}

// The sender thread on a manual clock, whose sleep is the batching pause.
struct SenderRun {
  base::testing::ManualClock clock;
  base::Sender<ExportMessage> tx;
  std::thread thread;

  explicit SenderRun(SocketAddr addr) {
    auto [t, rx] = base::channel<ExportMessage>();
    tx = std::move(t);
    thread = std::thread([this, rx = std::move(rx), addr]() mutable {
      sender(std::move(rx), "{\"attributes\":[]}", addr, clock);
    });
  }
  ~SenderRun() {
    clock.run_free();
    tx.reset();
    thread.join();
  }
  // Queues a flush request and waits for its answer.
  bool flushed() {
    auto [reply, answer] = base::oneshot<bool>();
    tx.send(FlushRequest{std::move(reply)});
    return bool(answer.recv_timeout(std::chrono::seconds(5)));
  }
};

SocketAddr addr_of(int port) {
  return *endpoint("127.0.0.1:" + std::to_string(port));
}

TEST(Sender, RecordsQueuedWithinThePauseTravelInOneRequestInQueueOrder) {
  base::testing::LoopbackHttpServer collector;
  SenderRun run(addr_of(collector.port()));
  Batch batch;
  run.tx.send(std::move(batch.messages[2]));  // the frame
  ASSERT_EQ(run.clock.next_sleep(), nanoseconds(milliseconds(100)));
  run.tx.send(std::move(batch.messages[0]));  // an interaction
  run.tx.send(std::move(batch.messages[3]));  // the roll-up
  run.clock.advance(milliseconds(100));
  ASSERT_TRUE(run.flushed());
  const auto received = collector.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].path, "/v1/traces");
  EXPECT_EQ(received[0].header("Host"), "127.0.0.1:" + std::to_string(collector.port()));
  EXPECT_EQ(received[0].header("Content-Type"), "application/json");
  const std::string& body = received[0].body;
  const size_t frame = body.find("\"name\":\"ui.frame\"");
  const size_t interaction = body.find("\"name\":\"ui.interaction\"");
  const size_t rollup = body.find("\"name\":\"ui.rollup\"");
  ASSERT_NE(rollup, std::string::npos);
  EXPECT_LT(frame, interaction);
  EXPECT_LT(interaction, rollup);
}

TEST(Sender, ALoneFlushIsAnsweredWithoutThePauseAndPostsNothing) {
  base::testing::LoopbackHttpServer collector;
  SenderRun run(addr_of(collector.port()));
  ASSERT_TRUE(run.flushed());
  EXPECT_TRUE(run.clock.periods().empty());
  EXPECT_TRUE(collector.received().empty());
}

TEST(Sender, WithNoCollectorTheBatchIsDroppedAndTheFlushStillAnswered) {
  SenderRun run(addr_of(base::testing::closed_port()));
  Batch batch;
  run.tx.send(std::move(batch.messages[2]));
  ASSERT_TRUE(run.clock.next_sleep());
  run.clock.advance(milliseconds(100));
  EXPECT_TRUE(run.flushed());
}

// The process-wide path, as the tracker uses it: the collector address set once per run (a reset
// desktop starts a new one), records queued with enqueue and a flush that waits until they were
// posted.
TEST(Export, EnqueuedRecordsReachTheCollectorOfTheRunBeforeFlushReturns) {
  const auto export_to = [](base::testing::LoopbackHttpServer& collector) {
    os::sim::reset();
    export_::flush();  // before any enqueue: returns at once
    set_collector(addr_of(collector.port()));
    set_collector(addr_of(base::testing::closed_port()));  // the first address stays
    Batch batch;
    for (ExportMessage& message : batch.messages)
      EXPECT_TRUE(enqueue(std::move(message)));
    export_::flush();
  };
  base::testing::LoopbackHttpServer first, second;
  export_to(first);
  export_to(second);
  EXPECT_EQ(first.received().size(), 1u);
  const auto received = second.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_NE(received[0].body.find("\"name\":\"ui.rollup\""), std::string::npos);
  os::sim::reset();
}

}  // namespace
}  // namespace quon::instrument::export_
