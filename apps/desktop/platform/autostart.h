// Start at login: the switch behind an interface, and the implementation that registers the
// running executable as a per-user launch agent ("~/Library/LaunchAgents/<name>.plist").
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorlane::autostart {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual std::expected<bool, std::string> is_enabled() const = 0;
  virtual std::expected<void, std::string> set_enabled(bool enabled) = 0;
};

class SystemAutostart : public Autostart {
 public:
  // with_app_name("Vorlane").
  static std::expected<SystemAutostart, std::string> create();
  // Registers the running executable, by its canonical path, under `app_name`.
  static std::expected<SystemAutostart, std::string> with_app_name(std::string app_name);

  // True when the launch agent file exists; the file is the switch.
  std::expected<bool, std::string> is_enabled() const override;
  // On: writes the launch agent file (making its folder when missing). Off: removes it.
  std::expected<void, std::string> set_enabled(bool enabled) override;

  const std::string& app_name() const { return app_name_; }
  const std::string& app_path() const { return app_path_; }

 private:
  SystemAutostart(std::string app_name, std::string app_path)
      : app_name_(std::move(app_name)), app_path_(std::move(app_path)) {}
  std::expected<std::filesystem::path, std::string> agent_path() const;

  std::string app_name_;
  std::string app_path_;
};

// The launch agent's property list: Label, ProgramArguments (the one program), RunAtLoad.
std::string launch_agent_plist(std::string_view label, std::string_view program);

}  // namespace vorlane::autostart
