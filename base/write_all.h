// Writing a whole buffer to a file descriptor through short writes and interruptions.
#pragma once

#include <string_view>

namespace base {

// Writes every byte of `bytes`, retrying after EINTR; false with errno set on a failure.
bool write_all(int fd, std::string_view bytes);

}  // namespace base
