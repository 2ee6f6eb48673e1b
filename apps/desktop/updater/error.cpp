// Display texts of the updater's failures.
#include "apps/desktop/updater/error.h"

#include <fmt/core.h>

namespace vorlane::updater {

Error Error::http_status(long status) {
  return network(fmt::format("o servidor respondeu {}", status));
}

std::string Error::message() const {
  switch (kind_) {
    case Kind::Network:
      return fmt::format("Não foi possível falar com o servidor de atualizações: {}.", detail_);
    case Kind::BadResponse:
      return fmt::format("A resposta do servidor de atualizações é inválida: {}.", detail_);
    case Kind::NotHttps:
      return "Endereço de atualização sem HTTPS recusado.";
    case Kind::TooLarge:
      return "O arquivo da atualização é grande demais e foi recusado.";
    case Kind::BadSignature:
      return "A assinatura da atualização não confere. Ela não foi instalada.";
    case Kind::Disk:
      return fmt::format("Erro de disco ao preparar a atualização: {}.", detail_);
    case Kind::Message:
      return detail_;
    case Kind::Install:
      return fmt::format("Não foi possível instalar a atualização: {}.", detail_);
  }
  return detail_;
}

}  // namespace vorlane::updater
