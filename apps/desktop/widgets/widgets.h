// Everything a page or dialog builds with: the palette, the icons, the button, the blocks, the
// option list, the navigation row, the round icon button, the settings controls and keyboard
// access.
#pragma once

#include "apps/desktop/widgets/blocks.h"
#include "apps/desktop/widgets/btn.h"
#include "apps/desktop/widgets/controls.h"
#include "apps/desktop/widgets/icons.h"
#include "apps/desktop/widgets/keys.h"
#include "apps/desktop/widgets/nav.h"
#include "apps/desktop/widgets/palette.h"
#include "apps/desktop/widgets/select_list.h"
