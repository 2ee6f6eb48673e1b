// Display texts of the updater's failures.
#include "apps/desktop/updater/error.h"

#include <gtest/gtest.h>

namespace vorlane::updater {
namespace {

TEST(UpdaterError, DisplaysTheTextOfEachKindWithItsMessageWhereItHasAPlaceholder) {
  struct Case {
    Error error;
    const char* shown;
  };
  const Case cases[] = {
      {Error::network("x"), "Não foi possível falar com o servidor de atualizações: x."},
      {Error::bad_response("x"), "A resposta do servidor de atualizações é inválida: x."},
      {Error::not_https("http://a/b"), "Endereço de atualização sem HTTPS recusado."},
      {Error::too_large(), "O arquivo da atualização é grande demais e foi recusado."},
      {Error::bad_signature("detail"),
       "A assinatura da atualização não confere. Ela não foi instalada."},
      {Error::disk("x"), "Erro de disco ao preparar a atualização: x."},
      {Error::message_only("x"), "x"},
      {Error::install("x"), "Não foi possível instalar a atualização: x."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.error.message(), c.shown);
}

TEST(UpdaterError, ErrorStatusBecomesNetworkNamingTheStatus) {
  Error e = Error::http_status(404);
  EXPECT_EQ(e.kind(), Error::Kind::Network);
  EXPECT_EQ(e.message(),
            "Não foi possível falar com o servidor de atualizações: o servidor respondeu 404.");
}

}  // namespace
}  // namespace vorlane::updater
