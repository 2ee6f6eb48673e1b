// Installing archives made by tar and Python's tarfile over a bundle tree in a temporary
// folder, with stand-ins for the code-signing tool and the relaunch shell.
#include "apps/desktop/updater/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "apps/desktop/updater/tests/support.h"
#include "apps/desktop/updater/updater.h"

namespace vorlane::updater {
namespace {

namespace fs = std::filesystem;
using testing::MinisignKey;
using testing::quote;
using testing::read_file;
using testing::run;
using testing::TempDir;
using testing::write_file;

// Writes a gzip tar with Python's tarfile; entries are [kind, name, data-or-target], and a
// file may add [mode, owner id] as a fourth and fifth element.
void python_tar(const fs::path& out, const nlohmann::json& entries) {
  write_file(out.string() + ".json", entries.dump());
  write_file(out.string() + ".py", R"(import io, json, sys, tarfile
with tarfile.open(sys.argv[1], "w:gz") as t:
    for kind, name, extra, *more in json.load(open(sys.argv[2])):
        info = tarfile.TarInfo(name)
        if kind == "file":
            data = extra.encode()
            info.size, info.mode = len(data), 0o644
            if more:
                info.mode, info.uid, info.gid = more[0], more[1], more[1]
            t.addfile(info, io.BytesIO(data))
            continue
        if kind == "dir":
            info.type, info.mode = tarfile.DIRTYPE, 0o755
        elif kind == "symlink":
            info.type, info.linkname = tarfile.SYMTYPE, extra
        elif kind == "hardlink":
            info.type, info.linkname = tarfile.LNKTYPE, extra
        t.addfile(info)
)");
  run("/usr/bin/python3 " + quote(out.string() + ".py") + " " + quote(out) + " " +
      quote(out.string() + ".json"));
}

nlohmann::json bundle_entries(const std::string& root = "Vorlane.app") {
  return nlohmann::json::array({
      {"dir", root, ""},
      {"dir", root + "/Contents", ""},
      {"file", root + "/Contents/Info.plist", "new plist"},
      {"dir", root + "/Contents/MacOS", ""},
      {"file", root + "/Contents/MacOS/Vorlane", "new"},
  });
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

class Install : public ::testing::Test {
 protected:
  Install() : key_(dir_ / "key") {
    write_file(installed_ / "Contents/Info.plist", "old plist");
    write_file(exe_, "old");
    settings_.public_key = key_.public_key();
    settings_.codesign_program = stand_in("codesign", "exit 0");
    settings_.shell_program = stand_in("sh", "exit 0");
  }

  // A program that appends its name and arguments, one a line, to the record and then runs
  // `then`.
  fs::path stand_in(const std::string& name, const std::string& then) {
    fs::path p = dir_ / "bin" / name;
    write_file(p, "#!/bin/sh\nprintf '%s\\n' " + name + " \"$@\" >> " + quote(record_) + "\n" +
                      then + "\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }

  // A new bundle under src/, packed with tar.
  fs::path tar_archive() {
    write_file(src_ / "Vorlane.app/Contents/Info.plist", "new plist");
    write_file(src_ / "Vorlane.app/Contents/MacOS/Vorlane", "new");
    fs::path out = dir_ / "update.tar.gz";
    run("tar -czf " + quote(out) + " -C " + quote(src_) + " Vorlane.app");
    return out;
  }

  std::expected<void, Error> install(const fs::path& archive, bool verify_code = true,
                                     bool relaunch = true) {
    return Updater(settings_).install_at(archive, exe_, key_.sign(archive), verify_code, relaunch);
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(apps_)) {
      if (e.path().filename() != "Vorlane.app") out.push_back(e.path().filename().string());
    }
    return out;
  }

  void expect_old_bundle_untouched() {
    EXPECT_EQ(read_file(exe_), "old");
    EXPECT_EQ(read_file(installed_ / "Contents/Info.plist"), "old plist");
    EXPECT_TRUE(leftovers().empty());
  }

  fs::path staging() const { return apps_ / (".vorlane-update-" + std::to_string(::getpid())); }

  TempDir dir_;
  MinisignKey key_;
  fs::path apps_ = dir_ / "Applications";
  fs::path installed_ = apps_ / "Vorlane.app";
  fs::path exe_ = installed_ / "Contents/MacOS/Vorlane";
  fs::path src_ = dir_ / "src";
  fs::path record_ = dir_ / "record";
  Settings settings_;
};

TEST_F(Install, ReplacesTheBundleChecksItsCodeSignatureAndStartsTheRelaunch) {
  auto result = install(tar_archive());
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(read_file(exe_), "new");
  EXPECT_EQ(read_file(installed_ / "Contents/Info.plist"), "new plist");
  EXPECT_TRUE(leftovers().empty());  // no staging folder, no backup

  std::vector<std::string> expected = {
      "codesign",
      "--verify",
      "--deep",
      (staging() / "Vorlane.app").string(),
      "sh",
      "-c",
      "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec /usr/bin/open -n \"$2\"",
      "sh",
      std::to_string(::getpid()),
      installed_.string(),
  };
  // The relaunch process is not waited for; give it a few seconds to write its record.
  for (int i = 0; i < 500 && lines(read_file(record_)).size() < expected.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(lines(read_file(record_)), expected);
}

TEST_F(Install, RestoresPermissionBitsAndModificationTimesFromTheArchive) {
  write_file(src_ / "Vorlane.app/Contents/Resources/secret", "s");
  fs::path archive = tar_archive();
  run("chmod 0751 " + quote(src_ / "Vorlane.app/Contents/MacOS/Vorlane") + " && chmod 0600 " +
      quote(src_ / "Vorlane.app/Contents/Resources/secret") + " && chmod 0700 " +
      quote(src_ / "Vorlane.app/Contents/Resources") + " && touch -d '2001-02-03 04:05:06 UTC' " +
      quote(src_ / "Vorlane.app/Contents/Info.plist") + " && tar -czf " + quote(archive) + " -C " +
      quote(src_) + " Vorlane.app");
  ::umask(077);
  auto result = install(archive);
  ::umask(022);
  ASSERT_TRUE(result) << result.error().message();
  auto mode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(exe_), 0751u);
  EXPECT_EQ(mode(installed_ / "Contents/Resources/secret"), 0600u);
  EXPECT_EQ(mode(installed_ / "Contents/Resources"), 0700u);
  EXPECT_EQ(mode(installed_ / "Contents"), 0755u);  // as tar recorded it, despite the umask
  struct stat st {};
  ::stat((installed_ / "Contents/Info.plist").c_str(), &st);
  EXPECT_EQ(st.st_mtime, 981173106);
}

TEST_F(Install, RestoresSetIdBitsWhoeverOwnedTheEntries) {
  // The packer's user is not ours (nor does it matter: owners are not restored).
  const int other = static_cast<int>(::geteuid()) + 4242;
  nlohmann::json entries = bundle_entries();
  entries[4] = {"file", "Vorlane.app/Contents/MacOS/Vorlane", "new", 06755, other};
  entries.push_back({"file", "Vorlane.app/Contents/MacOS/helper", "h", 04711, other});
  fs::path archive = dir_ / "setid.tar.gz";
  python_tar(archive, entries);
  auto result = install(archive, false, false);
  ASSERT_TRUE(result) << result.error().message();
  auto mode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(exe_), 06755u);
  EXPECT_EQ(mode(installed_ / "Contents/MacOS/helper"), 04711u);
  struct stat st {};
  ::stat(exe_.c_str(), &st);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(Install, AcceptsArchivesPackedFromInsideTheFolder) {
  tar_archive();
  fs::path archive = dir_ / "dot.tar.gz";
  run("tar -czf " + quote(archive) + " -C " + quote(src_) + " .");  // "./", "./Vorlane.app/"...
  auto result = install(archive);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(read_file(exe_), "new");
}

TEST_F(Install, KeepsEveryEntryInsideTheStagingFolder) {
  fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  nlohmann::json entries = bundle_entries();
  entries.push_back({"file", "../escape.txt", "x"});
  entries.push_back({"file", "Vorlane.app/../../escape2.txt", "x"});
  entries.push_back({"file", (dir_ / "absolute.txt").string(), "x"});
  entries.push_back({"file", "/Vorlane.app/Contents/Resources/rooted.txt", "r"});
  entries.push_back({"file", "./Vorlane.app/./Contents/Resources/dotted.txt", "d"});
  entries.push_back({"hardlink", "Vorlane.app/Contents/Resources/hard", "../../outside/h"});
  entries.push_back({"symlink", "Vorlane.app/Contents/Link", outside.string()});
  fs::path archive = dir_ / "odd.tar.gz";
  python_tar(archive, entries);

  auto result = install(archive);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_FALSE(fs::exists(apps_ / "escape.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "escape2.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "absolute.txt"));
  EXPECT_EQ(read_file(installed_ / "Contents/Resources/rooted.txt"), "r");
  EXPECT_EQ(read_file(installed_ / "Contents/Resources/dotted.txt"), "d");
  EXPECT_FALSE(fs::exists(installed_ / "Contents/Resources/hard"));
  // A link may point anywhere; it is only never written through.
  EXPECT_EQ(fs::read_symlink(installed_ / "Contents/Link"), outside);
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(Install, WritesThroughLinksThatStayInside) {
  nlohmann::json entries = bundle_entries();
  entries.push_back({"dir", "Vorlane.app/Contents/Versions", ""});
  entries.push_back({"dir", "Vorlane.app/Contents/Versions/A", ""});
  entries.push_back({"symlink", "Vorlane.app/Contents/Current", "Versions/A"});
  entries.push_back({"file", "Vorlane.app/Contents/Current/through.txt", "t"});
  fs::path archive = dir_ / "links.tar.gz";
  python_tar(archive, entries);
  auto result = install(archive);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(read_file(installed_ / "Contents/Versions/A/through.txt"), "t");
}

TEST_F(Install, RefusesArchivesWithoutOneCompleteBundle) {
  fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  struct Case {
    const char* what;
    nlohmann::json entries;
    std::string detail;
  };
  nlohmann::json two = bundle_entries();
  for (auto& e : bundle_entries("Other.app"))
    two.push_back(e);
  nlohmann::json as_file = {{"file", "Vorlane.app", "not a folder"}};
  nlohmann::json no_plist = bundle_entries();
  no_plist.erase(2);
  nlohmann::json plist_dir = bundle_entries();
  plist_dir[2] = {"dir", "Vorlane.app/Contents/Info.plist", ""};
  nlohmann::json no_exe = bundle_entries();
  no_exe.erase(4);
  nlohmann::json through_link = bundle_entries();
  through_link.push_back({"symlink", "Vorlane.app/Contents/Out", outside.string()});
  through_link.push_back({"file", "Vorlane.app/Contents/Out/evil.txt", "evil"});
  nlohmann::json upper_case = bundle_entries("Vorlane.APP");

  const Case cases[] = {
      {"two bundles", two, "o arquivo não contém exatamente um .app"},
      {"a file named .app", as_file, "o arquivo não contém exatamente um .app"},
      {"extension in capitals", upper_case, "o arquivo não contém exatamente um .app"},
      {"no Info.plist", no_plist, "o app novo não tem Contents/Info.plist"},
      {"Info.plist a folder", plist_dir, "o app novo não tem Contents/Info.plist"},
      {"no executable", no_exe, "o app novo não tem Contents/MacOS/Vorlane"},
      {"write through an outside link", through_link, "arquivo inválido: "},
  };
  int n = 0;
  for (const Case& c : cases) {
    fs::path archive = dir_ / ("bad" + std::to_string(n++) + ".tar.gz");
    python_tar(archive, c.entries);
    auto result = install(archive);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().kind(), Error::Kind::Install) << c.what;
    EXPECT_TRUE(result.error().detail().starts_with(c.detail))
        << c.what << ": " << result.error().detail();
    expect_old_bundle_untouched();
  }
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(record_));  // the code-signing tool never ran
}

TEST_F(Install, RefusesWhatIsNotAGzipTar) {
  tar_archive();
  fs::path plain = dir_ / "plain.tar";
  run("tar -cf " + quote(plain) + " -C " + quote(src_) + " Vorlane.app");
  fs::path not_tar = dir_ / "not-tar.gz";
  run("printf 'hello' | gzip > " + quote(not_tar));
  fs::path garbage = dir_ / "garbage";
  write_file(garbage, std::string(1000, '\x17'));
  for (const fs::path& archive : {plain, not_tar, garbage}) {
    auto result = install(archive);
    ASSERT_FALSE(result) << archive;
    EXPECT_EQ(result.error().kind(), Error::Kind::Install);
    EXPECT_TRUE(result.error().detail().starts_with("arquivo inválido: "))
        << result.error().detail();
    if (archive == plain) {
      EXPECT_EQ(result.error().detail(), "arquivo inválido: the archive is not gzip-compressed");
    }
    expect_old_bundle_untouched();
  }
}

TEST_F(Install, RefusesAnArchiveReplacedAfterItsSignatureWasMade) {
  fs::path archive = tar_archive();
  std::string signature = key_.sign(archive);
  write_file(src_ / "Vorlane.app/Contents/MacOS/Vorlane", "unsigned code");
  run("tar -czf " + quote(archive) + " -C " + quote(src_) + " Vorlane.app");
  auto result = Updater(settings_).install_at(archive, exe_, signature, true, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Error::Kind::BadSignature);
  expect_old_bundle_untouched();
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(Install, ForgedArchiveIsRefusedBeforeAnythingIsUnpackedBesideTheBundle) {
  fs::path archive = tar_archive();
  std::string signature = key_.sign(archive);
  write_file(src_ / "Vorlane.app/Contents/MacOS/Vorlane", "unsigned code");
  run("tar -czf " + quote(archive) + " -C " + quote(src_) + " Vorlane.app");
  // Making and removing a staging folder would change the target folder's time.
  run("touch -d '2001-02-03 04:05:06 UTC' " + quote(apps_));
  for (bool legacy : {false, true}) {
    if (legacy) signature = key_.sign(dir_ / "src/Vorlane.app/Contents/Info.plist", "x", true);
    auto result = Updater(settings_).install_at(archive, exe_, signature, true, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), Error::Kind::BadSignature);
    struct stat st {};
    ::stat(apps_.c_str(), &st);
    EXPECT_EQ(st.st_mtime, 981173106) << "legacy " << legacy;
  }
  expect_old_bundle_untouched();
}

TEST_F(Install, AcceptsALegacySignature) {
  fs::path archive = tar_archive();
  auto result =
      Updater(settings_).install_at(archive, exe_, key_.sign(archive, "old", true), true, false);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(read_file(exe_), "new");
}

TEST_F(Install, InvalidCodeSignatureLeavesTheBundleAlone) {
  for (const char* ending : {"exit 1", "kill -9 $$"}) {
    settings_.codesign_program = stand_in("codesign", ending);
    auto result = install(tar_archive());
    ASSERT_FALSE(result) << ending;
    EXPECT_EQ(result.error().message(),
              "Não foi possível instalar a atualização: a assinatura de código do app novo é "
              "inválida.");
    expect_old_bundle_untouched();
  }
}

TEST_F(Install, CodeSigningToolThatCannotStartIsADiskError) {
  settings_.codesign_program = dir_ / "bin" / "missing-codesign";
  auto result = install(tar_archive());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Error::Kind::Disk);
  expect_old_bundle_untouched();
}

TEST_F(Install, WithoutTheSwitchesNeitherToolRuns) {
  auto result = install(tar_archive(), false, false);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(read_file(exe_), "new");
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(Install, RelaunchThatCannotStartKeepsTheNewBundle) {
  settings_.shell_program = dir_ / "bin" / "missing-sh";
  auto result = install(tar_archive());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().detail(), "não consegui reabrir o app: No such file or directory");
  EXPECT_EQ(read_file(exe_), "new");
}

TEST_F(Install, OnlyWorksFromAnInstalledBundle) {
  fs::path archive = tar_archive();
  for (const fs::path& exe :
       {dir_ / "build/vorlane", apps_ / "Vorlane/Contents/MacOS/Vorlane",
        apps_ / "Vorlane.app/Contents/Bin/Vorlane", apps_ / "Vorlane.app/contents/MacOS/Vorlane"}) {
    auto result = Updater(settings_).install_at(archive, exe, key_.sign(archive), true, true);
    ASSERT_FALSE(result) << exe;
    EXPECT_EQ(result.error().message(),
              "A atualização automática só funciona no app instalado (Vorlane.app).");
  }
  expect_old_bundle_untouched();
}

TEST_F(Install, StagingFolderThatCannotBeMadeNamesTheTargetFolder) {
  fs::path gone = dir_ / "Gone";
  fs::path archive = tar_archive();
  auto result = Updater(settings_).install_at(archive, gone / "Vorlane.app/Contents/MacOS/Vorlane",
                                              key_.sign(archive), true, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().detail(),
            "sem permissão em " + gone.string() + ": No such file or directory");
}

TEST_F(Install, MissingArchiveIsADiskError) {
  fs::path archive = tar_archive();
  std::string signature = key_.sign(archive);
  fs::remove(archive);
  auto result = Updater(settings_).install_at(archive, exe_, signature, true, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Error::Kind::Disk);
  expect_old_bundle_untouched();
}

TEST_F(Install, FromThisTestProgramRefusesToRunOutsideABundle) {
  fs::path archive = tar_archive();
  auto missing_signature = Updater(settings_).install(archive);
  ASSERT_FALSE(missing_signature);
  EXPECT_EQ(missing_signature.error().kind(), Error::Kind::Disk);

  write_file(Updater::signature_path(archive), key_.sign(archive));
  auto result = Updater(settings_).install(archive);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Error::Kind::Message);
}

TEST_F(Install, SwapPutsTheOldBundleBackWhenTheNewOneCannotMoveIn) {
  auto result = swap_app(installed_, dir_ / "no-such.app");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().detail().starts_with("não consegui colocar o app novo: "));
  expect_old_bundle_untouched();  // back under its own name, no backup left
}

TEST_F(Install, SwapFailsCleanlyWhenTheOldBundleCannotMoveAway) {
  write_file(src_ / "New.app/x", "x");
  auto result = swap_app(apps_ / "Missing.app", src_ / "New.app");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().detail().starts_with("não consegui substituir o app: "));
  EXPECT_TRUE(fs::exists(src_ / "New.app/x"));
  expect_old_bundle_untouched();
}

TEST_F(Install, SwapReplacesAnEarlierBackupOfTheSameName) {
  fs::path backup = apps_ / (".Vorlane.app.old-" + std::to_string(::getpid()));
  write_file(backup / "stale", "s");
  write_file(src_ / "New.app/Contents/MacOS/Vorlane", "new");
  ASSERT_TRUE(swap_app(installed_, src_ / "New.app"));
  EXPECT_EQ(read_file(exe_), "new");
  EXPECT_FALSE(fs::exists(backup));
}

}  // namespace
}  // namespace vorlane::updater
