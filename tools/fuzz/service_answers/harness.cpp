// The JSON answers of the style service (POST "/transform") and of the account service
// (GET "/auth/me") from a loopback server. The first byte picks the service, the second the
// status; the rest is the answer's body. Every answer ends in a text or an error, and a
// rewritten text is never empty or padded.
#include <fmt/core.h>

#include <string>

#include "apps/desktop/backend/live/account.h"
#include "base/unicode.h"
#include "core/transform.h"
#include "tools/fuzz/common/harness.h"
#include "tools/fuzz/common/raw_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr int kStatuses[] = {200, 201, 204, 400, 401, 403, 404, 500, 502};
  if (size < 2) return 0;
  const bool style = (data[0] & 1) == 0;
  const int status = kStatuses[data[1] % std::size(kStatuses)];
  const std::string_view body = fuzz::as_text(data + 2, size - 2);
  auto& server = fuzz::RawServer::instance();
  server.set_answers(
      {fmt::format("HTTP/1.1 {} Answer\r\nContent-Type: application/json\r\n"
                   "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                   status, body.size(), body)});
  if (style) {
    static const bool quick = [] {
      vorlane::transform::set_client_options_for_testing(vorlane::http::ClientOptions{
          std::chrono::seconds(2), std::chrono::seconds(2), std::chrono::seconds(90), 2});
      return true;
    }();
    (void)quick;
    auto text = vorlane::transform::transform_text("olá mundo", server.base(), "formal",
                                                   {"Vorlane"}, "tok", std::nullopt);
    if (text && (text->empty() || base::trim(*text) != *text))
      fuzz::fail("a rewritten text is empty or padded");
    if (!text) (void)text.error().user_message();
  } else {
    auto account = vorlane::live::HttpAccountApi(server.base()).me("tok");
    if (account && status == 401 && account->connected) fuzz::fail("a refused token connected");
  }
  if (server.requests() > 1) fuzz::fail("one call made more than one request");
  return 0;
}
