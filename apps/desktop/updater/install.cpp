// The updater's install half: unpack next to the installed bundle, check the new bundle,
// swap it in and start the relaunch.
#include "apps/desktop/updater/install.h"

#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "apps/desktop/updater/process.h"
#include "apps/desktop/updater/relaunch.h"
#include "apps/desktop/updater/unpack.h"
#include "apps/desktop/updater/updater.h"
#include "apps/desktop/updater/verify.h"
#include "base/executable_path.h"
#include "base/file.h"
#include "base/unicode.h"

namespace vorlane::updater {
namespace fs = std::filesystem;
namespace {

void remove_all_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// The bundle around .../X.app/Contents/MacOS/<executable>, or none.
std::optional<fs::path> bundle_of(const fs::path& executable) {
  fs::path macos = executable.parent_path();
  fs::path contents = macos.parent_path();
  fs::path bundle = contents.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents" ||
      bundle.extension() != ".app") {
    return std::nullopt;
  }
  return bundle;
}

// Steps that work inside the staging folder, which the caller removes afterwards.
std::expected<void, Error> stage_and_swap(const Updater& updater, const fs::path& archive,
                                          const fs::path& staging, const fs::path& installed,
                                          minisign::Verifier& verifier,
                                          bool verify_code_signature) {
  if (auto ok = unpack_verified(archive, staging, verifier); !ok) return ok;

  std::error_code ec;
  fs::directory_iterator listing(staging, ec);
  if (ec) return std::unexpected(Error::disk(ec.message()));
  std::optional<fs::path> app = find_app(listing);
  std::optional<fs::path> second = app ? find_app(listing) : std::nullopt;
  if (!app || second)
    return std::unexpected(Error::install("o arquivo não contém exatamente um .app"));

  if (!fs::is_regular_file(*app / "Contents/Info.plist", ec)) {
    return std::unexpected(Error::install("o app novo não tem Contents/Info.plist"));
  }
  if (!fs::exists(*app / "Contents/MacOS/Vorlane", ec)) {
    return std::unexpected(Error::install("o app novo não tem Contents/MacOS/Vorlane"));
  }

  if (verify_code_signature) {
    auto pid = spawn_quiet(updater.settings().codesign_program,
                           {"--verify", "--deep", app->string()}, false);
    if (!pid) return std::unexpected(Error::disk(pid.error()));
    auto ok = wait_succeeded(*pid);
    if (!ok) return std::unexpected(Error::disk(ok.error()));
    if (!*ok)
      return std::unexpected(Error::install("a assinatura de código do app novo é inválida"));
  }
  return swap_app(installed, *app);
}

}  // namespace

std::optional<fs::path> find_app(fs::directory_iterator& listing) {
  std::error_code ec;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::directory_entry& entry = *listing;
    std::error_code type_ec;
    if (entry.path().extension() == ".app" && entry.is_directory(type_ec) &&
        !entry.is_symlink(type_ec)) {
      fs::path found = entry.path();
      listing.increment(ec);
      return found;
    }
  }
  return std::nullopt;
}

std::expected<void, Error> swap_app(const fs::path& installed, const fs::path& new_bundle) {
  const fs::path backup =
      installed.parent_path() /
      fmt::format(".{}.old-{}", base::utf8_lossy(installed.filename().string()), ::getpid());
  remove_all_quietly(backup);
  if (::rename(installed.c_str(), backup.c_str()) != 0) {
    return std::unexpected(
        Error::install(fmt::format("não consegui substituir o app: {}", base::errno_text(errno))));
  }
  if (::rename(new_bundle.c_str(), installed.c_str()) != 0) {
    int err = errno;
    ::rename(backup.c_str(), installed.c_str());
    return std::unexpected(
        Error::install(fmt::format("não consegui colocar o app novo: {}", base::errno_text(err))));
  }
  remove_all_quietly(backup);
  return {};
}

std::expected<void, Error> Updater::install(const fs::path& archive) const {
  auto executable = base::executable_path();
  if (!executable) return std::unexpected(Error::disk(executable.error()));
  auto signature = base::read_file(signature_path(archive));
  if (!signature) return std::unexpected(Error::disk(signature.error()));
  return install_at(archive, *executable, *signature, true, true);
}

std::expected<void, Error> Updater::install_at(const fs::path& archive, const fs::path& executable,
                                               std::string_view signature,
                                               bool verify_code_signature, bool relaunch) const {
  std::optional<fs::path> installed = bundle_of(executable);
  if (!installed) {
    return std::unexpected(Error::message_only(
        "A atualização automática só funciona no app instalado (Vorlane.app)."));
  }
  const fs::path target = installed->parent_path();
  if (target.empty()) return std::unexpected(Error::install("o app não tem pasta"));

  // A forged archive is turned away before anything is unpacked or made beside the bundle;
  // the unpacking checks the bytes once more as it reads them, in case the file changed since.
  if (auto ok = verify::verify_file(settings_.public_key, signature, archive); !ok) return ok;
  auto verifier = verify::prepare(settings_.public_key, signature);
  if (!verifier) return std::unexpected(verifier.error());

  const fs::path staging = target / fmt::format(".vorlane-update-{}", ::getpid());
  remove_all_quietly(staging);
  if (::mkdir(staging.c_str(), 0777) != 0) {
    return std::unexpected(Error::install(
        fmt::format("sem permissão em {}: {}", target.string(), base::errno_text(errno))));
  }
  auto swapped =
      stage_and_swap(*this, archive, staging, *installed, *verifier, verify_code_signature);
  remove_all_quietly(staging);
  if (!swapped) return swapped;

  if (relaunch) {
    auto started =
        start_relaunch(settings_.shell_program, settings_.open_program, ::getpid(), *installed);
    if (!started) {
      return std::unexpected(
          Error::install(fmt::format("não consegui reabrir o app: {}", started.error())));
    }
  }
  return {};
}

}  // namespace vorlane::updater
