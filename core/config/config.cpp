// Loading, normalising and saving "config.toml", and the check of the service address.
#include "core/config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include <fmt/core.h>

#include <toml++/toml.h>

#include "base/escape.h"
#include "base/file.h"
#include "base/log.h"
#include "base/no_destructor.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "base/url_host.h"
#include "core/clock.h"
#include "core/config/toml_guard.h"
#include "core/hotkey.h"
#include "core/service_constants.h"
#include "os/dirs.h"
#include "os/keychain/keychain.h"

namespace vorlane::config {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLog = "[vorlane] ";
constexpr unsigned kFileMode = kPrivateFileMode;

bool metadata_readable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

fs::path marker_path(const fs::path& config) {
  return config.parent_path() / "config.toml.corrupt-marker";
}

// Settings are loaded many times a run (start-up alone loads them thrice); one complaint about
// the same file and content is enough. True the first time `key` is given in this process.
bool first_report(std::string key) {
  struct Reported {
    std::mutex mutex;
    std::set<std::string> keys;
  };
  static base::NoDestructor<Reported> reported;  // detached threads load settings at exit
  std::lock_guard lock(reported->mutex);
  return reported->keys.insert(std::move(key)).second;
}

std::string_view strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/')
    text.remove_suffix(1);
  return text;
}

std::string first_run_text() {
  return fmt::format(
      "# Vorlane configuration\n"
      "mic_device = \"\"\n"
      "privacy_mode = \"high\"\n"
      "prompt_mode = \"fast\"\n"
      "last_translate_mode = \"translate_en\"\n"
      "transcription_endpoint = \"{}\"\n"
      "dictionary_terms = []\n"
      "hotkey_mode = \"hold\"\n"
      "hotkey = \"Right Ctrl\"\n"
      "api_token = \"\"\n"
      "macos_onboarding_completed = false\n"
      "show_dictation_indicator = true\n",
      service::kDefaultServiceBase);
}

std::string type_error(std::string_view key, std::string_view expected) {
  return fmt::format("invalid type for key `{}`: expected {}", key, expected);
}

std::expected<std::optional<std::string>, std::string> read_string(const toml::table& t,
                                                                   std::string_view key) {
  const toml::node* node = t.get(key);
  if (node == nullptr) return std::optional<std::string>();
  if (!node->is_string()) return std::unexpected(type_error(key, "a string"));
  return std::optional<std::string>(node->as_string()->get());
}

std::expected<std::optional<bool>, std::string> read_bool(const toml::table& t,
                                                          std::string_view key) {
  const toml::node* node = t.get(key);
  if (node == nullptr) return std::optional<bool>();
  if (!node->is_boolean()) return std::unexpected(type_error(key, "a boolean"));
  return std::optional<bool>(node->as_boolean()->get());
}

std::expected<Config, std::string> parse_config(std::string_view raw) {
  auto text = guard_toml_text(raw);
  if (!text) return std::unexpected(std::move(text.error()));
  toml::table table;
  try {
    table = toml::parse(*text);
  } catch (const toml::parse_error& e) {
    return std::unexpected(fmt::format("{} at line {}, column {}", e.description(),
                                       e.source().begin.line, e.source().begin.column));
  }

  Config c;  // missing keys keep these values; the endpoint stays "" until normalisation
  std::string error;
  auto text_field = [&](std::string_view key, auto&& apply) {
    if (!error.empty()) return;
    auto v = read_string(table, key);
    if (!v)
      error = v.error();
    else if (*v)
      apply(**v);
  };
  auto flag_field = [&](std::string_view key, bool& out) {
    if (!error.empty()) return;
    auto v = read_bool(table, key);
    if (!v)
      error = v.error();
    else if (*v)
      out = **v;
  };

  text_field("mic_device", [&](std::string s) { c.mic_device = std::move(s); });
  text_field("privacy_mode",
             [&](const std::string& s) { c.privacy_mode = PrivacyMode::parse_lenient(s); });
  text_field("prompt_mode",
             [&](const std::string& s) { c.prompt_mode = PromptMode::parse_lenient(s); });
  text_field("last_translate_mode",
             [&](const std::string& s) { c.last_translate_mode = PromptMode::parse_lenient(s); });
  text_field("transcription_endpoint",
             [&](std::string s) { c.transcription_endpoint = std::move(s); });
  if (error.empty()) {
    if (const toml::node* node = table.get("dictionary_terms")) {
      const toml::array* array = node->as_array();
      if (array == nullptr) {
        error = type_error("dictionary_terms", "an array of strings");
      } else {
        for (const toml::node& item : *array) {
          if (!item.is_string()) {
            error = type_error("dictionary_terms", "an array of strings");
            break;
          }
          c.dictionary_terms.push_back(item.as_string()->get());
        }
      }
    }
  }
  text_field("hotkey_mode",
             [&](const std::string& s) { c.hotkey_mode = HotkeyMode::parse_lenient(s); });
  text_field("hotkey", [&](std::string s) { c.hotkey = std::move(s); });
  text_field("api_token", [&](std::string s) { c.api_token = std::move(s); });
  flag_field("macos_onboarding_completed", c.macos_onboarding_completed);
  flag_field("show_dictation_indicator", c.show_dictation_indicator);
  flag_field("keep_in_dock_on_close", c.keep_in_dock_on_close);
  if (!error.empty()) return std::unexpected(std::move(error));
  return c;
}

bool is_legacy_base(std::string_view endpoint) {
  std::string lower = base::ascii_lower(endpoint);
  std::string legacy = base::ascii_lower(service::kLegacyApiBase);
  return lower == legacy || lower == legacy + "/";
}

std::string normalize_loaded_endpoint(std::string_view raw) {
  std::string_view trimmed = base::trim(raw);
  if (trimmed.empty() || is_legacy_base(trimmed)) return std::string(service::kDefaultServiceBase);
  std::string_view cleaned = strip_trailing_slashes(trimmed);
  if (cleaned.empty()) return std::string(service::kDefaultServiceBase);
  auto valid = validate_transcription_endpoint(cleaned);
  if (valid) return *valid;
  base::log(
      kLog, "Invalid transcription_endpoint `{}`: {} — using default",
      base::has_control_character(cleaned) ? base::debug_quoted(cleaned) : std::string(cleaned),
      valid.error());
  return std::string(service::kDefaultServiceBase);
}

std::vector<std::string> normalize_terms(const std::vector<std::string>& terms) {
  std::vector<std::string> kept;
  std::vector<std::string> seen;  // ASCII-lower-cased forms of the kept terms
  for (const auto& term : terms) {
    std::string_view t = base::trim(term);
    if (t.empty()) continue;
    std::string folded = base::ascii_lower(t);
    if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
    seen.push_back(std::move(folded));
    kept.emplace_back(t);
  }
  return kept;
}

// The steps shared by loading and saving (all but the microphone, endpoint and token store).
void normalize_common(Config& c) {
  c.privacy_mode = PrivacyMode::parse_lenient(c.privacy_mode.id());
  c.prompt_mode = PromptMode::parse_lenient(c.prompt_mode.id());
  c.last_translate_mode = PromptMode::parse_lenient(
      remember_translate_mode(c.prompt_mode.id(), c.last_translate_mode.id()));
}

void normalize_tail(Config& c) {
  c.dictionary_terms = normalize_terms(c.dictionary_terms);
  c.hotkey_mode = HotkeyMode::parse_lenient(c.hotkey_mode.id());
  c.hotkey = normalize_hotkey(c.hotkey);
  c.api_token = std::string(base::trim(c.api_token));
}

Config normalize_loaded(Config c) {
  if (c.mic_device && c.mic_device->empty()) c.mic_device.reset();
  normalize_common(c);
  c.transcription_endpoint = normalize_loaded_endpoint(c.transcription_endpoint);
  normalize_tail(c);
  if (c.api_token.empty()) {
    // An unreachable store leaves the token empty.
    auto stored = os::keychain::get(service::kTokenService, service::kTokenAccount);
    if (stored && *stored) c.api_token = **stored;
  }
  return c;
}

std::expected<std::string, std::string> serialize(const Config& c) {
  // TOML text must be UTF-8; a file we could not read back would lose every setting.
  auto check = [](std::string_view key,
                  std::string_view value) -> std::expected<void, std::string> {
    if (base::is_valid_utf8(value)) return {};
    return std::unexpected(fmt::format("`{}` is not valid UTF-8", key));
  };
  std::string out;
  auto line = [&](std::string_view key, std::string_view value) {
    out += key;
    out += " = ";
    base::append_quoted(out, value);
    out += '\n';
  };
  auto flag = [&](std::string_view key, bool value) {
    out += fmt::format("{} = {}\n", key, value);
  };
  if (c.mic_device) {
    if (auto ok = check("mic_device", *c.mic_device); !ok) return std::unexpected(ok.error());
    line("mic_device", *c.mic_device);
  }
  line("privacy_mode", c.privacy_mode.id());
  line("prompt_mode", c.prompt_mode.id());
  line("last_translate_mode", c.last_translate_mode.id());
  if (auto ok = check("transcription_endpoint", c.transcription_endpoint); !ok) {
    return std::unexpected(ok.error());
  }
  line("transcription_endpoint", c.transcription_endpoint);
  out += "dictionary_terms = [";
  for (size_t i = 0; i < c.dictionary_terms.size(); ++i) {
    if (auto ok = check("dictionary_terms", c.dictionary_terms[i]); !ok) {
      return std::unexpected(ok.error());
    }
    if (i > 0) out += ", ";
    base::append_quoted(out, c.dictionary_terms[i]);
  }
  out += "]\n";
  line("hotkey_mode", c.hotkey_mode.id());
  if (auto ok = check("hotkey", c.hotkey); !ok) return std::unexpected(ok.error());
  line("hotkey", c.hotkey);
  line("api_token", "");
  flag("macos_onboarding_completed", c.macos_onboarding_completed);
  flag("show_dictation_indicator", c.show_dictation_indicator);
  flag("keep_in_dock_on_close", c.keep_in_dock_on_close);
  return out;
}

std::expected<void, std::string> store_token(const std::string& token) {
  namespace kc = os::keychain;
  if (!token.empty()) {
    auto stored = kc::set(service::kTokenService, service::kTokenAccount, token);
    if (!stored) {
      return std::unexpected(fmt::format("failed to store api token in the credential store: {}",
                                         stored.error().message()));
    }
    return {};
  }
  auto removed = kc::remove(service::kTokenService, service::kTokenAccount);
  // An unreachable store holds nothing that a load could bring back; any other failure would
  // leave a token behind that the next load revives, so the sign-out must not look done.
  if (!removed && removed.error().kind != kc::ErrorKind::Unreachable) {
    return std::unexpected(fmt::format("failed to remove api token from the credential store: {}",
                                       removed.error().message()));
  }
  return {};
}

}  // namespace

PrivacyMode PrivacyMode::parse_lenient(std::string_view text) {
  return base::ascii_lower(base::trim(text)) == "low" ? Low : High;
}

HotkeyMode HotkeyMode::parse_lenient(std::string_view text) {
  return base::ascii_lower(base::trim(text)) == "toggle" ? Toggle : Hold;
}

Config Config::default_config() {
  Config c;
  c.transcription_endpoint = std::string(service::kDefaultServiceBase);
  return c;
}

fs::path config_dir() {
  auto base_dir = os::user_config_dir();
  return (base_dir ? *base_dir : fs::path(".")) / "vorlane";
}

fs::path config_path() {
  return config_dir() / "config.toml";
}

std::expected<void, std::string> create_config_dir() {
  const fs::path dir = config_dir();
  fs::path partial;
  for (const fs::path& part : dir) {
    partial /= part;
    if (part == partial.root_path() || part.empty()) continue;
    if (::mkdir(partial.c_str(), kPrivateDirMode) == 0 || errno == EEXIST) continue;
    return std::unexpected(base::errno_text(errno));
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::unexpected(base::errno_text(ENOTDIR));
  return {};
}

void tighten_config_dir() {
  const fs::path dir = config_dir();
  // Opened without following links, so a link planted in place of a file is left alone.
  auto tighten = [](const fs::path& path, int flags, unsigned mode) {
    base::UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return;  // gone, a link or not ours: nothing to tighten
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || (st.st_mode & 077) == 0) return;
    if ((flags & O_DIRECTORY) == 0 && !S_ISREG(st.st_mode)) return;
    if (::fchmod(fd.get(), mode) != 0) {
      base::log(kLog, "Failed to make {} private: {}", path.string(), base::errno_text(errno));
    }
  };
  tighten(dir, O_RDONLY | O_DIRECTORY, kPrivateDirMode);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    tighten(it->path(), O_RDONLY, kPrivateFileMode);
  }
}

Config load_config() {
  const fs::path path = config_path();
  if (!metadata_readable(path)) {
    const fs::path dir = path.parent_path();
    if (auto created = create_config_dir(); !created)
      base::log(kLog, "Failed to create config directory {}: {}", dir.string(), created.error());
    if (auto written = base::write_file_atomic(path, first_run_text(), kFileMode); !written) {
      base::log(kLog, "Failed to create config at {}: {}", path.string(), written.error());
    } else {
      base::log(kLog, "Config created at: {}", path.string());
      base::log_line(kLog, "Edit it to choose your microphone, then restart.");
    }
    return normalize_loaded(Config::default_config());
  }

  auto text = base::read_file(path);
  if (text && !base::is_valid_utf8(*text)) {
    text = std::unexpected(std::string("stream did not contain valid UTF-8"));
  }
  if (!text) {
    base::log(kLog, "Failed to read config at {}: {} — using defaults (file left untouched)",
              path.string(), text.error());
    return normalize_loaded(Config::default_config());
  }

  auto parsed = parse_config(*text);
  if (parsed) return normalize_loaded(std::move(*parsed));

  const fs::path copy = path.parent_path() / "config.toml.corrupt";
  const bool report = first_report(path.string() + '\0' + *text);
  if (report) {
    base::log(kLog, "Failed to parse config: {} — using defaults; original left at {}; copy at {}",
              parsed.error(), path.string(), copy.string());
  }
  // Written as a private file: the copy holds the settings, whatever the original's mode.
  (void)base::write_file_atomic(copy, *text, kFileMode);
  (void)base::write_file_atomic(marker_path(path),
                                fmt::format("corrupt parse at {}: {}\n",
                                            clock::unix_seconds(clock::wall_now()), parsed.error()),
                                kFileMode);
  // The marker refuses every save, which the user would otherwise learn only from a failed one.
  if (report && metadata_readable(marker_path(path))) {
    base::log(kLog, "Settings will not be saved while {} exists; fix {}, then delete the marker",
              marker_path(path).string(), path.string());
  }
  return normalize_loaded(Config::default_config());
}

std::expected<void, std::string> save_config(const Config& config) {
  const fs::path path = config_path();
  const fs::path marker = marker_path(path);
  if (metadata_readable(marker)) {
    return std::unexpected(
        fmt::format("config at {} is corrupt; fix or delete it (and {}) before saving",
                    path.string(), marker.string()));
  }
  const fs::path dir = path.parent_path();
  if (auto created = create_config_dir(); !created) {
    return std::unexpected(
        fmt::format("failed to create config directory {}: {}", dir.string(), created.error()));
  }

  Config copy = config;
  auto endpoint = validate_transcription_endpoint(copy.transcription_endpoint);
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));
  copy.transcription_endpoint = std::move(*endpoint);
  normalize_common(copy);
  normalize_tail(copy);

  auto text = serialize(copy);
  if (!text) return std::unexpected(fmt::format("failed to serialize config: {}", text.error()));
  if (auto stored = store_token(copy.api_token); !stored) return stored;
  if (auto written = base::write_file_atomic(path, *text, kFileMode); !written) {
    return std::unexpected(
        fmt::format("failed to write config at {}: {}", path.string(), written.error()));
  }
  return {};
}

std::expected<std::string, std::string> validate_transcription_endpoint(std::string_view endpoint) {
  std::string_view cleaned = strip_trailing_slashes(base::trim(endpoint));
  if (cleaned.empty()) return std::string(service::kDefaultServiceBase);
  // The HTTP client reads the address only up to a NUL, so the host checked below would not be
  // the one asked.
  if (base::has_control_character(cleaned)) {
    return std::unexpected(std::string("transcription endpoint holds a control character"));
  }

  std::string lower = base::ascii_lower(cleaned);
  if (!lower.starts_with("https://") && !lower.starts_with("http://localhost") &&
      !lower.starts_with("http://127.0.0.1")) {
    return std::unexpected(
        std::string("transcription endpoint must be https (or localhost for dev)"));
  }
  auto host = base::url_host(cleaned);
  if (host) {
    for (std::string_view allowed : service::kAllowedEndpointHosts) {
      if (base::host_matches(*host, allowed)) return std::string(cleaned);
    }
  }
  // A refused "\" shows the whole authority, since no host can be told apart.
  std::string shown = host ? *host : base::ascii_lower(base::url_authority(cleaned));
  return std::unexpected(fmt::format("transcription endpoint host `{}` is not allowlisted", shown));
}

std::string normalize_hotkey_mode(std::string_view mode) {
  return std::string(HotkeyMode::parse_lenient(mode).id());
}

std::string default_hotkey() {
  return "Right Alt";
}

std::string normalize_hotkey(std::string_view hotkey) {
  auto normalized = hotkey::normalize_hotkey_input(hotkey);
  if (normalized) return *normalized;
  base::log(kLog, "Invalid hotkey `{}`: {}", hotkey, normalized.error());
  return default_hotkey();
}

}  // namespace vorlane::config
