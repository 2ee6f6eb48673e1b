// Content the views replace in place: a label keyed by its words is another element once its
// words change, and a page state or a section keyed by what it shows is another element once
// that changes, so the old one fades out where it was as the new one fades in, instead of
// swapping in one frame or being stretched into the new one. The scroll contents that hold
// such pages fill their viewport, so that a shorter page changes their height only out of view.
#pragma once

#include <string>
#include <string_view>

#include "apps/desktop/widgets/element.h"
#include "quon/motion/transition.h"

namespace vorlane::views {

// The words as one key path segment: a '/' is written as U+2215, and each run of digits as one
// '#', so that a count changes in place.
std::string words_key(std::string_view words);

// A quick fade out under a fade in, so that the two overlap only briefly.
quon::motion::Transition crossfade();

// At least as tall as the element's container (a scroll viewport: its visible height).
widgets::El fills_viewport(widgets::El e);

}  // namespace vorlane::views
