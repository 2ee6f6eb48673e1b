#include "apps/desktop/backend/live/account.h"

#include <curl/curl.h>
#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "base/unicode.h"

namespace vorlane::live {
namespace {

using nlohmann::json;

struct Answer {
  long status = 0;
  std::string body;
};

struct Transport {
  std::string description;
  bool answered = false;  // a status arrived before the failure
  long status = 0;
};

size_t append_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

bool curl_ready() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// A fresh handle per call: no connection is reused between checks.
std::expected<Answer, Transport> get(const std::string& url, std::string_view token,
                                     const HttpAccountApi::Timeouts& timeouts) {
  if (!curl_ready()) return std::unexpected(Transport{"the HTTP library could not be initialised"});
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return std::unexpected(Transport{"the HTTP library gave no handle"});
  CURL* c = handle.get();

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const std::string& line :
       {fmt::format("Authorization: Bearer {}", token), std::string("Accept: application/json")}) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return std::unexpected(Transport{"out of memory"});
    (void)headers.release();
    headers.reset(next);
  }

  Answer answer;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // No redirects are followed (the library's default): the bearer token goes to this address
  // only, and a redirect is an unsuccessful answer.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total.count()));
  CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  if (rc != CURLE_OK) {
    std::string description = error[0] != '\0' ? error : curl_easy_strerror(rc);
    return std::unexpected(Transport{description, answer.status != 0, answer.status});
  }
  return answer;
}

std::optional<std::string> string_member(const json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::expected<AccountStatus, std::string> HttpAccountApi::me(std::string_view token) const {
  std::string_view base = base_;
  while (base.ends_with('/'))
    base.remove_suffix(1);
  std::string url = fmt::format("{}/auth/me", base);

  auto answer = get(url, token, timeouts_);
  if (!answer) {
    const Transport& t = answer.error();
    // A status that arrived before the body failed is an answer whose body cannot be read.
    if (!t.answered) {
      return std::unexpected(fmt::format("Não foi possível verificar a conta: {}", t.description));
    }
    if (t.status == 401) return AccountStatus::not_connected();
    if (t.status >= 200 && t.status <= 299) {
      return std::unexpected(fmt::format("Resposta inválida da conta: {}", t.description));
    }
    return std::unexpected(std::string("Falha ao carregar conta"));
  }

  const long status = answer->status;
  const bool success = status >= 200 && status <= 299;
  json body;
  try {
    body = json::parse(answer->body);
  } catch (const json::exception& e) {
    if (success) {
      return std::unexpected(
          fmt::format("Resposta inválida da conta: Failed to read JSON: {}", e.what()));
    }
    body = nullptr;
  }

  if (status == 401) return AccountStatus::not_connected();
  if (!success) {
    if (auto error = string_member(body, "error")) return std::unexpected(*error);
    return std::unexpected(std::string("Falha ao carregar conta"));
  }
  json user = body.is_object() && body.contains("user") ? body["user"] : json(nullptr);
  return AccountStatus{string_member(user, "email"), string_member(user, "name"), true};
}

std::expected<AccountStatus, std::string> AccountCache::status(std::string_view token) const {
  std::string trimmed(base::trim(token));
  if (trimmed.empty()) {
    remember("", false);
    return AccountStatus::not_connected();
  }
  auto answer = api_->me(trimmed);
  if (answer) {
    remember(trimmed, answer->connected);
    return answer;
  }
  std::lock_guard lock(mutex_);
  if (memory_ && memory_->first == trimmed) {
    return AccountStatus{std::nullopt, std::nullopt, memory_->second};
  }
  return std::unexpected(answer.error());
}

bool AccountCache::is_connected(std::string_view token, bool refresh) const {
  std::string trimmed(base::trim(token));
  if (trimmed.empty()) {
    remember("", false);
    return false;
  }
  auto remembered_connected = [&] {
    std::lock_guard lock(mutex_);
    return memory_ && memory_->first == trimmed && memory_->second;
  };
  if (!refresh && remembered_connected()) return true;
  auto answer = api_->me(trimmed);
  if (answer) {
    remember(trimmed, answer->connected);
    return answer->connected;
  }
  return remembered_connected();
}

void AccountCache::remember(std::string_view token, bool connected) const {
  std::string trimmed(base::trim(token));
  std::lock_guard lock(mutex_);
  if (trimmed.empty()) {
    memory_.reset();
  } else {
    memory_.emplace(std::move(trimmed), connected);
  }
}

std::optional<std::pair<std::string, bool>> AccountCache::memory() const {
  std::lock_guard lock(mutex_);
  return memory_;
}

}  // namespace vorlane::live
