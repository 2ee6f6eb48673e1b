// Reading the update manifest and choosing what it offers.
#include "apps/desktop/updater/manifest.h"

#include <fmt/core.h>

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "base/unicode.h"

namespace vorlane::updater {
namespace {

using json = nlohmann::json;

// nlohmann keeps the last of duplicate keys silently; the manifest's own members must be
// unique, while the platform table (a map) lets a later key win.
class DuplicateFinder {
 public:
  bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        frames_.push_back({true, pending_key_, {}});
        break;
      case json::parse_event_t::array_start:
        frames_.push_back({false, pending_key_, {}});
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!frames_.empty()) frames_.pop_back();
        pending_key_.clear();
        break;
      case json::parse_event_t::key: {
        pending_key_ = parsed.is_string() ? parsed.get<std::string>() : std::string();
        check_key();
        break;
      }
      case json::parse_event_t::value:
        pending_key_.clear();
        break;
    }
    return true;
  }

  const std::optional<std::string>& duplicate() const { return duplicate_; }

 private:
  struct Frame {
    bool is_object;
    std::string key;  // the key this object or array is the value of
    std::set<std::string> seen;
  };

  void check_key() {
    if (frames_.empty() || !frames_.back().is_object) return;
    static const std::set<std::string> kTop = {"version", "notes", "pub_date", "platforms"};
    static const std::set<std::string> kEntry = {"url", "signature"};
    const std::set<std::string>* known = nullptr;
    if (frames_.size() == 1) known = &kTop;
    if (frames_.size() == 3 && frames_[1].is_object && frames_[1].key == "platforms" &&
        frames_[2].is_object) {
      known = &kEntry;
    }
    if (known == nullptr || !known->contains(pending_key_)) return;
    if (!frames_.back().seen.insert(pending_key_).second && !duplicate_) {
      duplicate_ = fmt::format("duplicate field `{}`", pending_key_);
    }
  }

  std::vector<Frame> frames_;
  std::string pending_key_;
  std::optional<std::string> duplicate_;
};

std::string type_name(const json& v) {
  return v.type_name();
}

std::expected<std::string, std::string> string_member(const json& object, const char* name,
                                                      const char* where) {
  auto it = object.find(name);
  if (it == object.end()) return std::unexpected(fmt::format("missing field `{}`{}", name, where));
  if (!it->is_string()) {
    return std::unexpected(
        fmt::format("invalid type: {}, expected a string for `{}`{}", type_name(*it), name, where));
  }
  return it->get<std::string>();
}

std::string strip_exception_prefix(std::string what) {
  // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
  if (!what.empty() && what[0] == '[') {
    size_t end = what.find("] ");
    if (end != std::string::npos) what.erase(0, end + 2);
  }
  return what;
}

}  // namespace

std::expected<Manifest, Error> Manifest::parse(std::string_view body) {
  DuplicateFinder finder;
  json doc;
  try {
    doc = json::parse(body.begin(), body.end(), std::ref(finder));
  } catch (const json::exception& e) {
    return std::unexpected(Error::bad_response(strip_exception_prefix(e.what())));
  }
  if (finder.duplicate()) return std::unexpected(Error::bad_response(*finder.duplicate()));
  if (!doc.is_object()) {
    return std::unexpected(Error::bad_response(
        fmt::format("invalid type: {}, expected the manifest object", type_name(doc))));
  }

  Manifest m;
  auto version = string_member(doc, "version", "");
  if (!version) return std::unexpected(Error::bad_response(version.error()));
  m.version = *version;

  if (doc.contains("notes")) {
    auto notes = string_member(doc, "notes", "");
    if (!notes) return std::unexpected(Error::bad_response(notes.error()));
    m.notes = *notes;
  }
  if (auto it = doc.find("pub_date"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) {
      return std::unexpected(Error::bad_response(fmt::format(
          "invalid type: {}, expected a string or null for `pub_date`", type_name(*it))));
    }
    m.pub_date = it->get<std::string>();
  }
  if (auto it = doc.find("platforms"); it != doc.end()) {
    if (!it->is_object()) {
      return std::unexpected(Error::bad_response(
          fmt::format("invalid type: {}, expected an object for `platforms`", type_name(*it))));
    }
    for (const auto& [key, value] : it->items()) {
      std::string where = fmt::format(" in platform `{}`", key);
      if (!value.is_object()) {
        return std::unexpected(Error::bad_response(
            fmt::format("invalid type: {}, expected an object{}", type_name(value), where)));
      }
      auto url = string_member(value, "url", where.c_str());
      if (!url) return std::unexpected(Error::bad_response(url.error()));
      auto signature = string_member(value, "signature", where.c_str());
      if (!signature) return std::unexpected(Error::bad_response(signature.error()));
      m.platforms[key] = PlatformEntry{*url, *signature};
    }
  }
  return m;
}

std::expected<std::optional<AvailableUpdate>, Error> Manifest::update_for(
    const Version& current, std::string_view platform) const {
  auto offered = manifest::parse_version(version);
  if (!offered) return std::unexpected(offered.error());
  if (!(*offered > current)) return std::optional<AvailableUpdate>{};
  auto it = platforms.find(std::string(platform));
  if (it == platforms.end()) {
    return std::unexpected(
        Error::bad_response(fmt::format("não há build para '{}' na versão {}", platform, version)));
  }
  return AvailableUpdate{
      .version = offered->text(),
      .notes = std::string(base::trim(notes)),
      .url = it->second.url,
      .signature = it->second.signature,
      .pub_date = pub_date,
  };
}

namespace manifest {

std::expected<Version, Error> parse_version(std::string_view text) {
  std::string_view rest = base::trim(text);
  while (!rest.empty() && rest.front() == 'v')
    rest.remove_prefix(1);
  auto parsed = Version::parse(rest);
  if (!parsed) {
    return std::unexpected(
        Error::bad_response(fmt::format("versão '{}': {}", text, parsed.error())));
  }
  return *parsed;
}

}  // namespace manifest
}  // namespace vorlane::updater
