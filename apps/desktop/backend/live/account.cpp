#include "apps/desktop/backend/live/account.h"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "base/http/client.h"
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

// The account service answers with a small JSON object.
constexpr size_t kAccountAnswerLimit = 64 * 1024;

// A connection of its own per call: no connection is reused between checks.
std::expected<Answer, Transport> get(const std::string& url, std::string_view token,
                                     const HttpAccountApi::Timeouts& timeouts) {
  base::http::Request request;
  request.url = url;
  request.headers = {{"Authorization", fmt::format("Bearer {}", token)},
                     {"Accept", "application/json"}};
  // No redirects are followed: the bearer token goes to this address only, and a redirect is
  // an unsuccessful answer.
  request.max_redirects = 0;
  request.connect_timeout = timeouts.connect;
  request.total_timeout = timeouts.total;
  request.max_body = kAccountAnswerLimit;
  auto answer = base::http::perform_once(request);
  if (!answer) {
    const base::http::Failure& f = answer.error();
    return std::unexpected(Transport{f.description, f.head.status != 0, f.head.status});
  }
  return Answer{answer->head.status, std::move(answer->body)};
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
