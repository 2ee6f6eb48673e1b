// The JSON description of a pending file dialog, as the tooling's window snapshots show it.
#pragma once

#include <nlohmann/json.hpp>

#include "quon/runtime/host/file_dialog.h"

namespace quon::runtime::host::file_dialog {

// "directory" and "fileName" when set, "filters" ({"extensions", "name"} each), "kind"
// ("open", "save" or "folder") and "title", with the keys in sorted order.
nlohmann::json to_json(const Request& request);

}  // namespace quon::runtime::host::file_dialog
