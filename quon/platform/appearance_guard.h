// The guard around the window layer's appearance observer: an "effectiveAppearance" change
// reaches it only with an appearance as both its old and its new value, the old one filled in
// from the last appearance seen for the object when the system leaves it out.
#pragma once

namespace quon::platform::macos::appearance {

// Wraps the observer method of the window layer's delegate class; idempotent, and a call made
// before the class or its method exists tries again next time.
void install();

}  // namespace quon::platform::macos::appearance
