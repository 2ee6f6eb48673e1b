#include "core/config/config.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/service_constants.h"
#include "core/tests/test_support.h"
#include "os/keychain/keychain.h"
#include "os/keychain/sim.h"

namespace {

using namespace vorlane::config;
namespace service = vorlane::service;
namespace kc = os::keychain;
namespace sim_keychain = os::keychain::sim;
namespace fs = std::filesystem;
using vorlane::testing::ConfigHome;

const std::string kDefault(service::kDefaultServiceBase);

class ConfigTest : public ConfigHome {
 protected:
  fs::path file() const { return dir() / "config.toml"; }
  fs::path copy() const { return dir() / "config.toml.corrupt"; }
  fs::path marker() const { return dir() / "config.toml.corrupt-marker"; }
};

TEST_F(ConfigTest, FirstRunWritesTheStarterFileAndReturnsDefaults) {
  ASSERT_FALSE(fs::exists(dir()));
  Config c = load_config();

  EXPECT_EQ(read(file()),
            "# Vorlane configuration\n"
            "mic_device = \"\"\n"
            "privacy_mode = \"high\"\n"
            "prompt_mode = \"fast\"\n"
            "last_translate_mode = \"translate_en\"\n"
            "transcription_endpoint = \"" +
                kDefault +
                "\"\n"
                "dictionary_terms = []\n"
                "hotkey_mode = \"hold\"\n"
                "hotkey = \"Right Ctrl\"\n"
                "api_token = \"\"\n"
                "macos_onboarding_completed = false\n"
                "show_dictation_indicator = true\n");
  EXPECT_EQ(logs_.lines(), (std::vector<std::string>{
                               "[vorlane] Config created at: " + file().string() + "\n",
                               "[vorlane] Edit it to choose your microphone, then restart.\n"}));
  EXPECT_EQ(c, Config::default_config());
  EXPECT_EQ(c.hotkey, "Right Alt");
  EXPECT_EQ(c.transcription_endpoint, kDefault);
  EXPECT_FALSE(c.mic_device);

  // The starter file itself parses, and then gives its own hotkey.
  EXPECT_EQ(load_config().hotkey, "Right Ctrl");
}

TEST_F(ConfigTest, LoadingParsesLenientlyAndNormalises) {
  struct Case {
    std::string name;
    std::string text;
    std::function<void(Config&)> expect;  // changes to the defaults
  };
  const std::vector<Case> cases = {
      {"empty file", "", [](Config&) {}},
      {"missing flags and hotkey", "privacy_mode = \"high\"\n", [](Config&) {}},
      {"privacy LOW with a space", "privacy_mode = \"LOW \"",
       [](Config& c) { c.privacy_mode = PrivacyMode::Low; }},
      {"unknown privacy text", "privacy_mode = \"medium\"", [](Config&) {}},
      {"hotkey mode Toggle", "hotkey_mode = \"Toggle\"",
       [](Config& c) { c.hotkey_mode = HotkeyMode::Toggle; }},
      {"unknown hotkey mode", "hotkey_mode = \"press\"", [](Config&) {}},
      {"unknown key", "volume = 11\n[extra]\nx = 1", [](Config&) {}},
      {"legacy address in capitals", "transcription_endpoint = \"HTTPS://API.VORLANE.APP\"",
       [](Config&) {}},
      {"legacy address with a slash", "transcription_endpoint = \"https://api.vorlane.app/\"",
       [](Config&) {}},
      {"legacy address with two slashes", "transcription_endpoint = \"https://api.vorlane.app//\"",
       [](Config& c) { c.transcription_endpoint = "https://api.vorlane.app"; }},
      {"spaces-only endpoint", "transcription_endpoint = \"   \"", [](Config&) {}},
      {"slashes-only endpoint", "transcription_endpoint = \"///\"", [](Config&) {}},
      {"localhost with port and slash", "transcription_endpoint = \" http://localhost:8787/ \"",
       [](Config& c) { c.transcription_endpoint = "http://localhost:8787"; }},
      {"loopback address", "transcription_endpoint = \"http://127.0.0.1\"",
       [](Config& c) { c.transcription_endpoint = "http://127.0.0.1"; }},
      {"plain http to the service host", "transcription_endpoint = \"http://cloud.vorlane.app\"",
       [](Config&) {}},
      {"query hides the real host",
       "transcription_endpoint = \"https://evil.example?@cloud.vorlane.app\"", [](Config&) {}},
      {"terms trimmed and deduplicated",
       "dictionary_terms = [\" Foo\", \"foo\", \"\", \"Bar\", \"BAR \"]",
       [](Config& c) {
         c.dictionary_terms = {"Foo", "Bar"};
       }},
      {"empty microphone name", "mic_device = \"\"", [](Config&) {}},
      {"blank microphone name kept", "mic_device = \"  \"", [](Config& c) { c.mic_device = "  "; }},
      {"hotkey rewritten in display form", "hotkey = \"right ctrl\"",
       [](Config& c) { c.hotkey = "Right Ctrl"; }},
      {"invalid hotkey", "hotkey = \"ctrl+\"", [](Config&) {}},
      {"translate style remembered", "prompt_mode = \"ja\"\nlast_translate_mode = \"fast\"",
       [](Config& c) {
         c.prompt_mode = PromptMode::TranslateJa;
         c.last_translate_mode = PromptMode::TranslateJa;
       }},
      {"stored translate style kept", "prompt_mode = \"Formal\"\nlast_translate_mode = \"de\"",
       [](Config& c) {
         c.prompt_mode = PromptMode::Formal;
         c.last_translate_mode = PromptMode::TranslateDe;
       }},
      {"token trimmed", "api_token = \"  tok-1 \"", [](Config& c) { c.api_token = "tok-1"; }},
      {"flags",
       "macos_onboarding_completed = true\nshow_dictation_indicator = false\n"
       "keep_in_dock_on_close = false",
       [](Config& c) {
         c.macos_onboarding_completed = true;
         c.show_dictation_indicator = false;
         c.keep_in_dock_on_close = false;
       }},
  };
  for (const auto& c : cases) {
    write(file(), c.text);
    Config expected = Config::default_config();
    c.expect(expected);
    EXPECT_EQ(load_config(), expected) << c.name;
    EXPECT_FALSE(fs::exists(marker())) << c.name;
  }
}

TEST_F(ConfigTest, RefusedEndpointIsLoggedAndReplaced) {
  write(file(), "transcription_endpoint = \"http://cloud.vorlane.app/\"");
  EXPECT_EQ(load_config().transcription_endpoint, kDefault);
  EXPECT_TRUE(logs_.contains(
      "[vorlane] Invalid transcription_endpoint `http://cloud.vorlane.app`: transcription "
      "endpoint must be https (or localhost for dev) — using default\n"));
}

TEST_F(ConfigTest, AnEndpointWithAControlCharacterIsReplacedByTheDefault) {
  // The host checked after the "@" would not be the one the HTTP client is handed, which ends
  // at the NUL.
  for (std::string_view escaped : {"\\u0000", "\\t", "\\u007f", "\\u0085"}) {
    write(file(),
          fmt::format("transcription_endpoint = \"https://evil.example{}@cloud.vorlane.app\"",
                      escaped));
    EXPECT_EQ(load_config().transcription_endpoint, kDefault) << escaped;
  }
  EXPECT_TRUE(logs_.contains("transcription endpoint holds a control character — using default\n"));
}

TEST_F(ConfigTest, UnparsableFileIsCopiedMarkedAndLeftInPlace) {
  const std::vector<std::pair<std::string, std::string>> broken = {
      {"number as privacy mode", "privacy_mode = 3\n"},
      {"syntax error", "hotkey = \n"},
      {"repeated key", "hotkey = \"a\"\nhotkey = \"b\"\n"},
      {"term that is not text", "dictionary_terms = [\"a\", 2]\n"},
      {"terms that are not a list", "dictionary_terms = \"a\"\n"},
      {"flag as text", "show_dictation_indicator = \"yes\"\n"},
      {"endpoint as table", "[transcription_endpoint]\nx = 1\n"},
      {"letter in a bare key", "café = 1\n"},
      {"two bytes of a letter alone", "\xC9\xA3"},
      {"ideographic comma after a value", "hotkey = \"a\" \xE3\x80\x81\n"},
  };
  auto manual = std::make_shared<base::testing::ManualClock>();
  manual->set_wall(vorlane::clock::WallTime(std::chrono::seconds(1700000000)));
  vorlane::clock::set_clock(manual);
  for (const auto& [name, text] : broken) {
    fs::remove_all(dir());
    write(file(), text);
    logs_.clear();
    EXPECT_EQ(load_config(), Config::default_config()) << name;
    EXPECT_EQ(read(file()), text) << name;
    EXPECT_EQ(read(copy()), text) << name;
    std::string mark = read(marker());
    EXPECT_TRUE(mark.starts_with("corrupt parse at 1700000000: ")) << name << ": " << mark;
    EXPECT_TRUE(mark.ends_with("\n")) << name;
    ASSERT_EQ(logs_.lines().size(), 2u) << name;
    EXPECT_TRUE(logs_.lines()[0].starts_with("[vorlane] Failed to parse config: ")) << name;
    EXPECT_TRUE(logs_.lines()[0].ends_with(" — using defaults; original left at " +
                                           file().string() + "; copy at " + copy().string() + "\n"))
        << logs_.lines()[0];
    EXPECT_EQ(logs_.lines()[1], "[vorlane] Settings will not be saved while " + marker().string() +
                                    " exists; fix " + file().string() +
                                    ", then delete the marker\n");
  }
}

TEST_F(ConfigTest, NonAsciiAfterALineEndingBackslashLoadsAsWritten) {
  write(file(), "mic_device = \"\"\"Micro \\\n   é\"\"\" # ɣ\n");
  EXPECT_EQ(load_config().mic_device, "Micro é");
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(ConfigTest, InvalidUtf8IsLeftUntouchedWithoutCopyOrMarker) {
  const std::string text = "hotkey = \"\xC3\x28\"\n";
  write(file(), text);
  EXPECT_EQ(load_config(), Config::default_config());
  EXPECT_EQ(read(file()), text);
  EXPECT_FALSE(fs::exists(copy()));
  EXPECT_FALSE(fs::exists(marker()));
  ASSERT_EQ(logs_.lines().size(), 1u);
  EXPECT_TRUE(
      logs_.lines()[0].starts_with("[vorlane] Failed to read config at " + file().string() + ": "));
  EXPECT_TRUE(logs_.lines()[0].ends_with(" — using defaults (file left untouched)\n"));
}

TEST_F(ConfigTest, MarkerBlocksEverySaveUntilDeleted) {
  write(file(), "privacy_mode = 1\n");
  load_config();
  ASSERT_TRUE(fs::exists(marker()));
  write(file(), "privacy_mode = \"low\"\n");  // repaired by hand
  EXPECT_EQ(load_config().privacy_mode, PrivacyMode::Low) << "loading reads the repaired file";
  EXPECT_TRUE(fs::exists(marker())) << "loading never removes the marker";

  auto saved = save_config(Config::default_config());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "config at " + file().string() + " is corrupt; fix or delete it (and " +
                               marker().string() + ") before saving");
  EXPECT_EQ(read(file()), "privacy_mode = \"low\"\n");

  fs::remove(marker());
  EXPECT_TRUE(save_config(Config::default_config()));
}

TEST(EndpointCheck, AcceptsOnlyHttpsOrLoopbackOnAllowedHosts) {
  const std::string must_https = "transcription endpoint must be https (or localhost for dev)";
  const std::string control = "transcription endpoint holds a control character";
  auto refused = [](std::string_view host) {
    return fmt::format("transcription endpoint host `{}` is not allowlisted", host);
  };
  struct Case {
    std::string in;
    std::string out;  // the accepted address, or the refusal
    bool ok;
  } cases[] = {
      {"", kDefault, true},
      {" \t ", kDefault, true},
      {"//", kDefault, true},
      {"https://cloud.vorlane.app/", "https://cloud.vorlane.app", true},
      {" HTTPS://API.Vorlane.App// ", "HTTPS://API.Vorlane.App", true},
      {"https://eu.cloud.vorlane.app/v2", "https://eu.cloud.vorlane.app/v2", true},
      {"https://user:pw@cloud.vorlane.app:443", "https://user:pw@cloud.vorlane.app:443", true},
      {"https://cloud.vorlane.app?region=eu", "https://cloud.vorlane.app?region=eu", true},
      {"http://localhost:8787/", "http://localhost:8787", true},
      {"http://127.0.0.1", "http://127.0.0.1", true},
      {"HTTP://LOCALHOST", "HTTP://LOCALHOST", true},
      {"http://cloud.vorlane.app", must_https, false},
      {"ftp://cloud.vorlane.app", must_https, false},
      {"cloud.vorlane.app", must_https, false},
      {"http://localhostevil.example", refused("localhostevil.example"), false},
      {"http://localhost.evil.example", refused("localhost.evil.example"), false},
      {"https://evilcloud.vorlane.app", refused("evilcloud.vorlane.app"), false},
      {"https://vorlane.app", refused("vorlane.app"), false},
      {"https://cloud.vorlane.app@evil.example", refused("evil.example"), false},
      {"http://localhost@evil.example", refused("evil.example"), false},
      {"https://[::1]:8080", refused("["), false},
      // The authority ends at "?" and "#" too, as it does for the HTTP client.
      {"https://evil.example?@cloud.vorlane.app", refused("evil.example"), false},
      {"https://evil.example#@cloud.vorlane.app", refused("evil.example"), false},
      {"http://127.0.0.1.evil.example?@localhost", refused("127.0.0.1.evil.example"), false},
      {"https://Evil.Example\\@cloud.vorlane.app", refused("evil.example\\@cloud.vorlane.app"),
       false},
      {std::string("https://evil.example\0@cloud.vorlane.app", 39), control, false},
      {"https://cloud.vorlane.app/\r\nx", control, false},
      {"https://cloud.vorlane.app/\x7f", control, false},
  };
  for (const auto& c : cases) {
    auto r = validate_transcription_endpoint(c.in);
    if (c.ok) {
      ASSERT_TRUE(r) << c.in << ": " << r.error();
      EXPECT_EQ(*r, c.out) << c.in;
    } else {
      ASSERT_FALSE(r) << c.in << " -> " << *r;
      EXPECT_EQ(r.error(), c.out) << c.in;
    }
  }
}

TEST_F(ConfigTest, SavingRewritesTheWholeFileAndStoresTheToken) {
  write(file(), "# my notes\nhotkey = \"ctrl+d\"\nfavourite = 7\n");
  Config c = load_config();
  c.api_token = " secret-token ";
  c.prompt_mode = PromptMode::Casual;
  c.last_translate_mode = PromptMode::TranslateFr;
  c.dictionary_terms = {"Quon \"Q\" \\ path", "Café\tbar", "quon \"q\" \\ PATH"};
  c.transcription_endpoint = "http://localhost:9/";
  ASSERT_TRUE(save_config(c));

  EXPECT_EQ(read(file()),
            "privacy_mode = \"high\"\n"
            "prompt_mode = \"casual\"\n"
            "last_translate_mode = \"translate_fr\"\n"
            "transcription_endpoint = \"http://localhost:9\"\n"
            "dictionary_terms = [\"Quon \\\"Q\\\" \\\\ path\", \"Café\\tbar\"]\n"
            "hotkey_mode = \"hold\"\n"
            "hotkey = \"Ctrl + D\"\n"
            "api_token = \"\"\n"
            "macos_onboarding_completed = false\n"
            "show_dictation_indicator = true\n"
            "keep_in_dock_on_close = true\n");
  EXPECT_EQ(sim_keychain::peek(service::kTokenService, service::kTokenAccount), "secret-token");

  Config back = load_config();
  EXPECT_EQ(back.api_token, "secret-token") << "the token comes back from the store";
  EXPECT_EQ(back.dictionary_terms, (std::vector<std::string>{"Quon \"Q\" \\ path", "Café\tbar"}));
  EXPECT_EQ(back.transcription_endpoint, "http://localhost:9");
  EXPECT_EQ(back.hotkey, "Ctrl + D");

  back.api_token = "";
  ASSERT_TRUE(save_config(back));
  EXPECT_EQ(sim_keychain::item_count(), 0u) << "an empty token removes the item";
  EXPECT_EQ(load_config().api_token, "");
}

TEST_F(ConfigTest, TokenInTheFileWinsUntilTheNextSave) {
  ASSERT_TRUE(kc::set(service::kTokenService, service::kTokenAccount, "stored"));
  write(file(), "api_token = \"from-file\"\n");
  EXPECT_EQ(load_config().api_token, "from-file");
  write(file(), "api_token = \"   \"\n");
  EXPECT_EQ(load_config().api_token, "stored");
}

TEST_F(ConfigTest, SavingWritesMicDeviceOnlyWhenPresent) {
  Config c = Config::default_config();
  c.mic_device = "USB Mic";
  ASSERT_TRUE(save_config(c));
  EXPECT_TRUE(read(file()).starts_with("mic_device = \"USB Mic\"\nprivacy_mode"));
  EXPECT_EQ(load_config().mic_device, "USB Mic");
  c.mic_device.reset();
  ASSERT_TRUE(save_config(c));
  EXPECT_TRUE(read(file()).starts_with("privacy_mode"));
}

TEST_F(ConfigTest, RefusedEndpointFailsTheSaveAndWritesNothing) {
  write(file(), "hotkey = \"a\"\n");
  Config c = Config::default_config();
  c.transcription_endpoint = "https://evil.example#@cloud.vorlane.app";
  c.api_token = "tok";
  auto saved = save_config(c);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "transcription endpoint host `evil.example` is not allowlisted");
  EXPECT_EQ(read(file()), "hotkey = \"a\"\n");
  EXPECT_EQ(sim_keychain::item_count(), 0u);

  c.transcription_endpoint = "http://cloud.vorlane.app";
  EXPECT_EQ(save_config(c).error(), "transcription endpoint must be https (or localhost for dev)");
  c.transcription_endpoint = "  ";
  ASSERT_TRUE(save_config(c));
  EXPECT_EQ(load_config().transcription_endpoint, kDefault);
}

TEST_F(ConfigTest, SavingTheLegacyAddressKeepsItUntilTheNextLoad) {
  Config c = Config::default_config();
  c.transcription_endpoint = "https://api.vorlane.app/";
  ASSERT_TRUE(save_config(c));
  EXPECT_NE(read(file()).find("transcription_endpoint = \"https://api.vorlane.app\"\n"),
            std::string::npos);
  EXPECT_EQ(load_config().transcription_endpoint, kDefault);
}

TEST_F(ConfigTest, CredentialStoreFailures) {
  Config c = Config::default_config();
  c.api_token = "tok";
  sim_keychain::set_unreachable(true);
  auto saved = save_config(c);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(),
            "failed to store api token in the credential store: credential store is not reachable");
  EXPECT_FALSE(fs::exists(file())) << "nothing is written after a failure";

  c.api_token = "";
  EXPECT_TRUE(save_config(c)) << "nothing to store: an unreachable store does not matter";
  EXPECT_EQ(load_config().api_token, "");

  sim_keychain::set_unreachable(false);
  ASSERT_TRUE(kc::set(service::kTokenService, service::kTokenAccount, "old"));
  sim_keychain::fail_next(sim_keychain::Op::Remove, "item locked");
  saved = save_config(c);
  ASSERT_FALSE(saved) << "a sign-out that leaves the token behind must not look done";
  EXPECT_EQ(saved.error(), "failed to remove api token from the credential store: item locked");
  EXPECT_EQ(load_config().api_token, "old");
}

TEST_F(ConfigTest, UnwritableStringsFailTheSave) {
  Config c = Config::default_config();
  c.dictionary_terms = {"ok", "bad \xFF"};
  auto saved = save_config(c);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "failed to serialize config: `dictionary_terms` is not valid UTF-8");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ConfigTest, SaveLeavesNoTemporaryFiles) {
  ASSERT_TRUE(save_config(Config::default_config()));
  ASSERT_TRUE(save_config(Config::default_config()));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST(ConfigModes, LenientParsersAndCanonicalTexts) {
  EXPECT_EQ(PrivacyMode::parse_lenient(" low\n"), PrivacyMode::Low);
  EXPECT_EQ(PrivacyMode::parse_lenient(""), PrivacyMode::High);
  EXPECT_EQ(HotkeyMode::parse_lenient("TOGGLE"), HotkeyMode::Toggle);
  EXPECT_EQ(normalize_hotkey_mode(" Toggle "), "toggle");
  EXPECT_EQ(normalize_hotkey_mode("tog"), "hold");
}

}  // namespace
