#include "apps/desktop/platform/instance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "apps/desktop/platform/tests/child_process.h"
#include "base/file.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using vorlane::instance::AlreadyRunning;
using vorlane::instance::claim_impl;
using vorlane::instance::instance_name;
using vorlane::instance::Primary;

constexpr std::string_view kAppId = "com.brinmoor.vorlane";

// Counts show callbacks and lets the test wait for them.
struct ShowCounter {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;

  vorlane::instance::ShowCallback callback() {
    return [this] {
      std::lock_guard lock(mutex);
      ++count;
      changed.notify_all();
    };
  }
  bool wait_for(int n, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return count >= n; });
  }
  int value() {
    std::lock_guard lock(mutex);
    return count;
  }
};

using base::testing::ScopedEnv;

class InstanceTest : public testing::Test {
 protected:
  void SetUp() override { runtime_.emplace("XDG_RUNTIME_DIR", dir_.string()); }
  void TearDown() override { runtime_.reset(); }

  std::vector<std::string> helper(std::string mode, std::string arg) {
    return {PLATFORM_TEST_HELPER, std::move(mode), std::move(arg)};
  }
  std::map<std::string, std::string> helper_env() { return {{"XDG_RUNTIME_DIR", dir_.string()}}; }

  fs::path socket_path() { return dir_ / "com.brinmoor.vorlane.sock"; }

  // Connects to the instance socket and writes the bytes.
  void send_on(base::UniqueFd& fd, std::string_view bytes) {
    fd = base::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Connects to the instance socket, writes the bytes and closes.
  void send_raw(std::string_view bytes) {
    base::UniqueFd fd;
    send_on(fd, bytes);
  }

  // Sends the bytes and waits until the listener has handled the line and closed the
  // connection.
  void send_and_wait_until_served(std::string_view bytes) {
    base::UniqueFd fd;
    ASSERT_NO_FATAL_FAILURE(send_on(fd, bytes));
    timeval timeout{10, 0};  // a listener that never closes fails the test instead of hanging it
    ASSERT_EQ(::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
    char byte;
    ASSERT_EQ(::read(fd.get(), &byte, 1), 0) << "the listener did not close the connection";
  }

  base::testing::TempDir temp_{"vorlane-instance-test-"};
  fs::path dir_ = temp_.path();
  std::optional<ScopedEnv> runtime_;
};

TEST(InstanceName, KeepsSafeCharactersAndReplacesEachOtherCharacter) {
  struct Case {
    std::string_view id, name;
  } cases[] = {
      {"com.brinmoor.vorlane", "com.brinmoor.vorlane"},
      {"my app/x", "my_app_x"},
      {"", "vorlane"},
      {"a-b_c.9", "a-b_c.9"},
      {"caf\u00e9", "caf_"},
      {"x\U0001F600y", "x_y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(instance_name(c.id), c.name) << c.id;
}

TEST_F(InstanceTest, SecondClaimInTheSameProcessSendsShowToTheFirst) {
  ShowCounter shows;
  auto first = claim_impl(kAppId, shows.callback());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(std::holds_alternative<Primary>(*first));
  EXPECT_TRUE(fs::exists(dir_ / "com.brinmoor.vorlane.lock"));

  auto second = claim_impl(kAppId, [] { ADD_FAILURE() << "the secondary's callback ran"; });
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(std::holds_alternative<AlreadyRunning>(*second));
  EXPECT_TRUE(shows.wait_for(1));
  EXPECT_EQ(shows.value(), 1);
}

TEST_F(InstanceTest, SecondProcessSendsShowAndExits) {
  platform_test::ChildProcess primary(helper("claim", std::string(kAppId)), helper_env());
  ASSERT_TRUE(primary.started());
  EXPECT_EQ(primary.read_line(), "primary");

  platform_test::ChildProcess second(helper("claim", std::string(kAppId)), helper_env());
  EXPECT_EQ(second.read_line(), "already-running");
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(primary.read_line(), "show");

  // This process too is only a secondary now.
  auto third = claim_impl(kAppId, {});
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(std::holds_alternative<AlreadyRunning>(*third));
  EXPECT_EQ(primary.read_line(), "show");
}

TEST_F(InstanceTest, OnlyAnExactShowLineCallsTheCallback) {
  ShowCounter shows;
  auto claim = claim_impl(kAppId, shows.callback());
  ASSERT_TRUE(claim && std::holds_alternative<Primary>(*claim));
  for (std::string_view bytes : {"show", "SHOW\n", "show\r\n", "show \n", "\xff\n", ""}) {
    send_raw(bytes);
  }
  send_raw("show\nshow\n");  // only the first line of a connection is read
  // Connections are served in order: once this one is seen, the others have been.
  EXPECT_TRUE(shows.wait_for(1));
  send_raw("show\n");
  EXPECT_TRUE(shows.wait_for(2));
  EXPECT_EQ(shows.value(), 2);
}

TEST_F(InstanceTest, KilledPrimaryLeavesAStaleSocketThatTheNextStartReplaces) {
  {
    platform_test::ChildProcess primary(helper("claim", std::string(kAppId)), helper_env());
    ASSERT_EQ(primary.read_line(), "primary");
    primary.kill_hard();
    primary.wait();
  }
  ASSERT_TRUE(fs::exists(socket_path()));
  ShowCounter shows;
  auto claim = claim_impl(kAppId, shows.callback());
  ASSERT_TRUE(claim) << claim.error();
  ASSERT_TRUE(std::holds_alternative<Primary>(*claim));
  send_raw("show\n");
  EXPECT_TRUE(shows.wait_for(1));
}

TEST_F(InstanceTest, LockHeldWithoutListenerFailsAfterTheRetries) {
  platform_test::ChildProcess holder(
      helper("hold-lock", (dir_ / "com.brinmoor.vorlane.lock").string()), helper_env());
  ASSERT_EQ(holder.read_line(), "locked");
  auto claim =
      vorlane::instance::unix::claim_in(kAppId, {}, {.connect_attempts = 3, .retry_pause = 1ms});
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error(),
            "another instance holds the lock but does not answer: No such file or directory");
}

TEST_F(InstanceTest, SocketPathTooLongForAUnixAddressFailsWithTheSystemText) {
  fs::path deep = dir_ / std::string(120, 'd');
  ScopedEnv runtime("XDG_RUNTIME_DIR", deep.string());
  auto claim = claim_impl(kAppId, {});
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error(), "could not listen on " + (deep / "com.brinmoor.vorlane.sock").string() +
                               ": File name too long");
  EXPECT_EQ(fs::status(deep).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(InstanceTest, EmptyRuntimeFolderVariableMeansThePrivateTemporaryFolder) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", "");
  ScopedEnv tmp("TMPDIR", dir_.string());
  auto claim = claim_impl(kAppId, {});
  ASSERT_TRUE(claim) << claim.error();
  fs::path folder = dir_ / ("vorlane-" + std::to_string(::geteuid()));
  EXPECT_TRUE(fs::exists(folder / "com.brinmoor.vorlane.lock"));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(InstanceTest, RuntimeFolderThatIsAFileCannotBeCreated) {
  fs::path file = dir_ / "runtime";
  ASSERT_TRUE(base::write_new_file(file, ""));
  ScopedEnv runtime("XDG_RUNTIME_DIR", file.string());
  auto claim = claim_impl(kAppId, {});
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error(), "could not create " + file.string() + ": File exists");
}

TEST_F(InstanceTest, SharedTemporaryFolderMustBePrivateToThisUser) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv tmp("TMPDIR", dir_.string());
  fs::path folder = dir_ / ("vorlane-" + std::to_string(::geteuid()));
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* error;
  } cases[] = {
      {"open to others",
       [&] {
         ::mkdir(folder.c_str(), 0755);
         ::chmod(folder.c_str(), 0755);
       },
       "is open to other users"},
      {"a symbolic link",
       [&] {
         fs::create_directory(dir_ / "elsewhere");
         ::chmod((dir_ / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink(dir_ / "elsewhere", folder);
       },
       "is not a folder"},
      {"another user's",
       [&] {
         ::mkdir(folder.c_str(), 0700);
         if (::chown(folder.c_str(), 65534, 65534) != 0) fs::remove(folder);
       },
       "belongs to another user"},
  };
  for (auto& c : cases) {
    fs::remove_all(folder);
    fs::remove_all(dir_ / "elsewhere");
    c.make();
    if (!fs::exists(fs::symlink_status(folder))) continue;  // chown needs root
    auto claim = claim_impl(kAppId, {});
    ASSERT_FALSE(claim) << c.what;
    EXPECT_THAT(claim.error(), HasSubstr("could not create " + folder.string())) << c.what;
    EXPECT_THAT(claim.error(), HasSubstr(c.error)) << c.what;
    EXPECT_FALSE(fs::exists(folder / "com.brinmoor.vorlane.sock")) << c.what;
  }
}

TEST_F(InstanceTest, ShowFromAnotherUserIsIgnored) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ShowCounter shows;
  auto claim = claim_impl(kAppId, shows.callback());
  ASSERT_TRUE(claim && std::holds_alternative<Primary>(*claim));
  // Open the way to the socket so that only the credential check stands in between.
  ::chmod(dir_.c_str(), 0755);
  ::chmod(socket_path().c_str(), 0777);
  platform_test::ChildProcess stranger(
      {PLATFORM_TEST_HELPER, "send-as", "65534", socket_path().string()}, helper_env());
  EXPECT_EQ(stranger.read_line(), "sent");
  stranger.wait();
  // Connections are served one at a time, so once ours is closed by the listener the
  // stranger's was judged before it.
  send_and_wait_until_served("show\n");
  EXPECT_EQ(shows.value(), 1);
}

}  // namespace
