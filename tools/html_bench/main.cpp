// `html_bench sanitize|import FILE`: reads the file, runs one pass and prints the size of what
// it made, so that the work cannot be left out; `html_bench clean FILE` prints the sanitised
// HTML itself.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "quon/edit/html.h"
#include "quon/edit/text_edit.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: html_bench sanitize|import|clean FILE\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "html_bench: cannot read %s\n", argv[2]);
    return 1;
  }
  std::ostringstream s;
  s << in.rdbuf();
  const std::string html = s.str();
  size_t made = 0;
  if (std::strcmp(argv[1], "clean") == 0) {
    const std::string out = quon::edit::html::sanitize_html(html);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "sanitize") == 0) {
    made = quon::edit::html::sanitize_html(html).size();
  } else if (std::strcmp(argv[1], "import") == 0) {
    const quon::edit::TextEdit e = quon::edit::html::parse_rich(html);
    made = e.text.size() + e.marks.size();
  } else {
    std::fprintf(stderr, "html_bench: unknown pass %s\n", argv[1]);
    return 2;
  }
  std::printf("%zu\n", made);
  return 0;
}
