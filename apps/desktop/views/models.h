// The page and dialog models the application state holds (the home page's is in home.h, the
// first-run flow's in onboarding.h, the settings dialog's in settings.h): the dictionary page and
// the styles page. Each keeps what its view shows and starts its own background requests; results
// come back through State::drain.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/shell/app_event.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/views/dictionary.h"
#include "apps/desktop/views/home.h"
#include "apps/desktop/views/styles.h"
#include "quon/edit/text_edit.h"
#include "quon/element/tx.h"
#include "quon/media/image_cache.h"

namespace vorlane::views {

using shell::Result;
using shell::Services;

}  // namespace vorlane::views
