// File dialogs as the runtime keeps them: the pending request, its answer, and the presenter
// that holds the one native dialog call a window may have open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quon/element/callable.h"
#include "quon/element/states.h"

namespace quon::element::el::tx {
struct Tx;
}  // namespace quon::element::el::tx

namespace quon::runtime::host::file_dialog {

struct Filter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const Filter&, const Filter&) = default;
};

// What the dialog chooses; the log names them "Open", "Folder" and "Save".
enum class Kind : uint8_t { Open, Folder, Save };

struct Request {
  std::string title;
  std::vector<Filter> filters;
  std::optional<std::string> directory;
  std::optional<std::string> file_name;
  uint64_t id = 0;
  uint8_t kind = 0;    // Kind
  bool shown = false;  // handed to a presenter
};

// What the dialog ended with: a chosen path, none for a cancel, or the failure's message.
struct Failure {
  std::string message;
  friend bool operator==(const Failure&, const Failure&) = default;
};
using Result = std::variant<std::optional<std::string>, Failure>;

// The callback waiting for a request's answer; it runs once.
using Callback = Fn<void(States, const Result&, el::tx::Tx&)>;

// What a handler's sink carries until the runtime takes the dialog: the request (its id is
// given by the runtime) and the callback its answer runs.
struct Ask {
  Request request;
  Callback callback;
};

// Asks for a file dialog through a handler's sink; the callback runs exactly once, with the
// chosen path, a cancel (also when the window goes away first) or the failure.
void open(el::tx::Tx& fx, Request request, Callback callback);

struct FileDialogError {
  std::string text;
  const std::string& message() const { return text; }
};

// What every dialog shown in this program ends with: native panels are not built in.
inline constexpr const char* kNoNativeDialogs =
    "file dialogs need Quon's native-file-dialog feature";

// Shows the request's dialog over the window: here it is released at once and the result is
// already there, the failure kNoNativeDialogs.
Result show_over(Request request);

// One window's native dialog call: the request it answers and, once the platform finished,
// its result.
struct Presenter {
  struct Call {
    uint64_t id = 0;
    std::optional<Result> result;
  };
  std::optional<Call> pending;

  // Takes the request the runtime holds for the window, if any, and shows it (show_over).
  // True when a dialog was shown.
  bool show(std::optional<Request> request) {
    if (!request) return false;
    const uint64_t id = request->id;
    pending = Call{id, show_over(std::move(*request))};
    return true;
  }

  // Stops the call; a dialog still open ends as a cancel, which the host then collects.
  void stop() {
    if (pending && !pending->result) pending->result = Result{std::optional<std::string>{}};
  }
};

}  // namespace quon::runtime::host::file_dialog
