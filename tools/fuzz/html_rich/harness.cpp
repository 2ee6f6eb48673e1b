// The HTML import over arbitrary bytes: the model it builds keeps its invariants (one block per
// line, list levels up to 3, joined lines ascending inside the text, marks ordered, non-empty
// and on character boundaries), and the import of its export is the same model.
#include <string>

#include "quon/edit/html.h"
#include "quon/edit/text_edit.h"
#include "tools/fuzz/common/harness.h"

namespace {

namespace edit = quon::edit;

bool boundary(const std::string& s, size_t at) {
  return at == s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
}

void check(const edit::TextEdit& e) {
  const size_t lines = edit::count_newlines(e.text) + 1;
  if (e.blocks.size() != lines) fuzz::fail("the blocks do not match the lines");
  for (const edit::Block& b : e.blocks) {
    if (b.kind > edit::kCodeBlock || (b.is_list() && b.level > 3)) fuzz::fail("a bad block");
  }
  for (size_t i = 0; i < e.joined.size(); ++i) {
    if (e.joined[i] == 0 || e.joined[i] >= lines || (i > 0 && e.joined[i] <= e.joined[i - 1]))
      fuzz::fail("joined lines out of order or range");
  }
  for (size_t i = 0; i < e.marks.size(); ++i) {
    const edit::MarkRange& m = e.marks[i];
    if (m.start >= m.end || m.end > e.text.size()) fuzz::fail("a mark out of range");
    if (!boundary(e.text, m.start) || !boundary(e.text, m.end)) fuzz::fail("a mark off a boundary");
    if (i > 0 && e.marks[i - 1].start > m.start) fuzz::fail("marks out of order");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const edit::TextEdit e = edit::html::parse_rich(fuzz::as_text(data, size));
  check(e);
  if (e.text.empty()) return 0;
  const std::string out = edit::html::export_range(e, 0, e.text.size());
  const edit::TextEdit back = edit::html::parse_rich(out);
  check(back);
  if (back.text != e.text) fuzz::fail("the import of the export changes the text");
  if (back.blocks != e.blocks) fuzz::fail("the import of the export changes the blocks");
  if (back.joined != e.joined) fuzz::fail("the import of the export changes the joined lines");
  if (back.marks != e.marks) fuzz::fail("the import of the export changes the marks");
  return 0;
}
