// The launch agent file: its presence is the switch, nothing is cached.
#include "apps/desktop/platform/autostart.h"

#include <fmt/core.h>

#include "base/escape.h"
#include "base/executable_path.h"
#include "base/file.h"
#include "base/unicode.h"
#include "os/dirs.h"

namespace vorlane::autostart {
namespace fs = std::filesystem;
namespace {

std::string xml_text(std::string_view text) {
  std::string out;
  base::append_markup_text(out, text);
  return out;
}

}  // namespace

std::string launch_agent_plist(std::string_view label, std::string_view program) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key>\n"
      "  <string>{}</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array>\n"
      "    <string>{}</string>\n"
      "  </array>\n"
      "  <key>RunAtLoad</key>\n"
      "  <true/>\n"
      "</dict>\n"
      "</plist>\n",
      xml_text(base::utf8_lossy(label)), xml_text(base::utf8_lossy(program)));
}

std::expected<SystemAutostart, std::string> SystemAutostart::create() {
  return with_app_name("Vorlane");
}

std::expected<SystemAutostart, std::string> SystemAutostart::with_app_name(std::string app_name) {
  auto exe = base::executable_path();
  if (!exe) return std::unexpected(exe.error());
  std::error_code ec;
  fs::path canonical = fs::canonical(*exe, ec);
  if (ec) return std::unexpected(ec.message());
  return SystemAutostart(std::move(app_name), base::utf8_lossy(canonical.native()));
}

std::expected<fs::path, std::string> SystemAutostart::agent_path() const {
  auto home = os::home_dir();
  if (!home) return std::unexpected(std::string("the home folder is not known"));
  return *home / "Library" / "LaunchAgents" / fmt::format("{}.plist", app_name_);
}

std::expected<bool, std::string> SystemAutostart::is_enabled() const {
  auto path = agent_path();
  if (!path) return std::unexpected(path.error());
  // Its metadata must be readable: a link that leads nowhere is not a launch agent.
  std::error_code ec;
  return fs::exists(*path, ec);
}

std::expected<void, std::string> SystemAutostart::set_enabled(bool enabled) {
  auto path = agent_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  if (!enabled) {
    fs::remove(*path, ec);  // a missing file is not an error
    if (ec) return std::unexpected(ec.message());
    return {};
  }
  // The home folder of this machine may have no "Library" yet: make the parents too.
  fs::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  if (!fs::path(app_path_).is_absolute()) {
    return std::unexpected(fmt::format("the program path {} is not absolute", app_path_));
  }
  return base::write_file_atomic(*path, launch_agent_plist(app_name_, app_path_), 0666);
}

}  // namespace vorlane::autostart
