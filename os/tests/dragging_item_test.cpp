// NSURL's view of a file URL string: the scheme and host it accepts and the path it decodes.
#include "os/appkit/dragging_item.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace os::appkit {
namespace {

TEST(DraggingItem, FilePathOfUrlDecodesLocalPathsOnly) {
  struct Case {
    std::string url;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///tmp/a%20b.txt", "/tmp/a b.txt"},
      {"FILE://localhost/tmp/x", "/tmp/x"},
      {"file:///tmp/%C3%BC/", "/tmp/\xc3\xbc"},
      {"file:///tmp/a?q#f", "/tmp/a"},
      {"file://example.com/tmp/x", std::nullopt},
      {"https://example.com/x", std::nullopt},
      {"file:///tmp/%zz", std::nullopt},
      {"file:///tmp/a%2", std::nullopt},
      // A NUL, escaped or not, would cut the path short where the system reads it.
      {"file:///tmp/a%00b", std::nullopt},
      {std::string("file:///tmp/a\0b", 15), std::nullopt},
      // Only letters of the scheme match without regard to case.
      {"file:\x0f\x0f/tmp/x", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(file_path_of_url(c.url), c.path) << c.url;
}

}  // namespace
}  // namespace os::appkit
