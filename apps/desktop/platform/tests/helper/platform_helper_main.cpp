// A second process for the platform tests. Modes:
//   claim <app id>           claims the single instance; prints "primary", "already-running" or
//                            "error: <text>"; a primary then prints "show" per show message
//                            until its standard input closes.
//   hold-lock <path>         takes the exclusive lock of the file, prints "locked", waits for
//                            standard input to close.
//   send-as <uid> <socket>   drops to the user id, connects and sends "show\n"; prints "sent"
//                            or "error: <text>".
//   autostart-on             turns start at login on; prints the registered path.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>

#include "apps/desktop/platform/autostart.h"
#include "apps/desktop/platform/instance.h"

namespace {

void say(const std::string& line) {
  std::string out = line + "\n";
  (void)!::write(STDOUT_FILENO, out.data(), out.size());
}

void wait_for_stdin_close() {
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
}

int claim(const char* app_id) {
  auto claim = vorlane::instance::claim_impl(app_id, [] { say("show"); });
  if (!claim) {
    say("error: " + claim.error());
    return 2;
  }
  if (std::holds_alternative<vorlane::instance::AlreadyRunning>(*claim)) {
    say("already-running");
    return 0;
  }
  say("primary");
  wait_for_stdin_close();
  return 0;
}

int hold_lock(const char* path) {
  int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    say(std::string("error: ") + std::strerror(errno));
    return 2;
  }
  say("locked");
  wait_for_stdin_close();
  return 0;
}

int send_as(const char* uid, const char* socket_path) {
  if (::setuid(static_cast<uid_t>(std::atoi(uid))) != 0) {
    say(std::string("error: ") + std::strerror(errno));
    return 2;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path, sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    say(std::string("error: ") + std::strerror(errno));
    return 2;
  }
  // The listener may already have hung up on this user.
  (void)::send(fd, "show\n", 5, MSG_NOSIGNAL);
  ::close(fd);
  say("sent");
  return 0;
}

int autostart_on() {
  auto autostart = vorlane::autostart::SystemAutostart::create();
  if (!autostart) {
    say("error: " + autostart.error());
    return 2;
  }
  if (auto done = autostart->set_enabled(true); !done) {
    say("error: " + done.error());
    return 2;
  }
  say(autostart->app_path());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "claim" && argc == 3) return claim(argv[2]);
  if (mode == "hold-lock" && argc == 3) return hold_lock(argv[2]);
  if (mode == "send-as" && argc == 4) return send_as(argv[2], argv[3]);
  if (mode == "autostart-on" && argc == 2) return autostart_on();
  say("error: bad arguments");
  return 64;
}
