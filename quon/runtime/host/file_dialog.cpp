// Showing file dialogs and describing the pending one.
#include "quon/runtime/host/file_dialog_json.h"

namespace quon::runtime::host::file_dialog {

Result show_over(Request) {
  return Failure{kNoNativeDialogs};
}

nlohmann::json to_json(const Request& request) {
  nlohmann::json filters = nlohmann::json::array();
  for (const Filter& f : request.filters)
    filters.push_back({{"extensions", f.extensions}, {"name", f.name}});
  const char* kind = Kind(request.kind) == Kind::Save     ? "save"
                     : Kind(request.kind) == Kind::Folder ? "folder"
                                                          : "open";
  // nlohmann's object keeps its keys sorted.
  nlohmann::json out = {{"filters", std::move(filters)}, {"kind", kind}, {"title", request.title}};
  if (request.directory) out["directory"] = *request.directory;
  if (request.file_name) out["fileName"] = *request.file_name;
  return out;
}

}  // namespace quon::runtime::host::file_dialog
