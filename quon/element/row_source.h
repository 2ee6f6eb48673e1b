// Where a virtual list's rows come from. Placeholder; the virtual list issue fills it in.
#pragma once

namespace quon {

struct RowSource {};

}  // namespace quon
