// The export of a range of a rich edit as a flat HTML fragment: paragraphs, nested lists,
// quotations and code blocks, soft breaks as <br>, and inline marks written afresh for every
// piece between two mark boundaries, so that the import reads back the same model.
#include <algorithm>

#include "quon/edit/html.h"
#include "quon/edit/text_edit.h"

namespace quon::edit::html {

namespace {

struct Segment {
  size_t start;
  size_t end;
  Block block;
  bool soft;
};

bool code_kind(uint8_t kind) {
  return kind >= model::kCodeBlock;
}

std::vector<Segment> segments(const TextEdit& edit, size_t lo, size_t hi) {
  std::vector<Segment> out;
  const std::vector<model::ParagraphInfo> lines = edit.paragraphs();
  for (size_t i = 0; i < lines.size(); ++i) {
    const model::ParagraphInfo& p = lines[i];
    const size_t reach = p.end + (i + 1 < lines.size() ? 1 : 0);
    if (p.start > hi || reach < lo) continue;
    const size_t s = std::max(p.start, lo), e = std::min(p.end, hi);
    const bool whole = p.start >= lo && p.end <= hi;
    if (s < e || whole) out.push_back({s, std::max(s, e), p.block, p.joined && p.start > lo});
  }
  return out;
}

// By mark kind, bold to code; a link writes its target.
constexpr std::string_view kOpenTags[] = {"<strong>", "<em>", "<u>", "<s>", "<code>"};
constexpr std::string_view kCloseTags[] = {"</strong>", "</em>", "</u>", "</s>", "</code>"};

void open_tag(const model::Mark& mark, std::string& out) {
  if (mark.kind < std::size(kOpenTags)) {
    out += kOpenTags[mark.kind];
  } else if (mark.kind == model::kLinkMark) {
    out += "<a href=\"";
    escape(mark.value, out);
    out += "\">";
  }
}

void close_tag(uint8_t kind, std::string& out) {
  if (kind < std::size(kCloseTags)) {
    out += kCloseTags[kind];
  } else if (kind == model::kLinkMark) {
    out += "</a>";
  }
}

class Writer {
 public:
  Writer(const TextEdit& edit, std::string& out) : edit_(edit), out_(out) {}

  void run(const std::vector<Segment>& segs) {
    size_t i = 0;
    while (i < segs.size()) {
      const Segment& s = segs[i];
      if (s.block.is_list()) {
        i = list_run(segs, i);
      } else if (code_kind(s.block.kind)) {
        out_ += "<pre><code>";
        escape(text(s), out_);
        bool last_empty = false;
        for (++i; i < segs.size() && code_kind(segs[i].block.kind); ++i) {
          out_.push_back('\n');
          escape(text(segs[i]), out_);
          last_empty = segs[i].start == segs[i].end;
        }
        // The line feed before "</pre>" shows no line, so an empty last line needs one more.
        if (last_empty) out_.push_back('\n');
        out_ += "</code></pre>";
      } else {
        const bool quote = s.block.kind == model::kQuote;
        out_ += quote ? "<blockquote>" : "<p>";
        i = joined_content(segs, i);
        out_ += quote ? "</blockquote>" : "</p>";
      }
    }
  }

 private:
  std::string_view text(const Segment& s) const {
    return std::string_view(edit_.text).substr(s.start, s.end - s.start);
  }

  // The segment's content and that of the soft segments of its block after it; the index after.
  size_t joined_content(const std::vector<Segment>& segs, size_t i) {
    const Block block = segs[i].block;
    // A list line continues an item of its own kind and level; the level means nothing else.
    const auto continues = [&](const Segment& s) {
      return s.soft && s.block.kind == block.kind &&
             (!block.is_list() || s.block.level == block.level);
    };
    serialize_with_pills(edit_, segs[i].start, segs[i].end, out_);
    bool last_empty = false;
    for (++i; i < segs.size() && continues(segs[i]); ++i) {
      out_ += "<br>";
      serialize_with_pills(edit_, segs[i].start, segs[i].end, out_);
      last_empty = segs[i].start == segs[i].end;
    }
    // A break at the end of a block shows no line, so an empty last line needs one more.
    if (last_empty) out_ += "<br>";
    return i;
  }

  void close_list() {
    out_ += open_.back() ? "</ol>" : "</ul>";
    open_.pop_back();
  }

  size_t list_run(const std::vector<Segment>& segs, size_t i) {
    while (i < segs.size() && segs[i].block.is_list()) {
      const size_t level = std::min(segs[i].block.level, model::kMaxListLevel);
      const bool ordered = segs[i].block.kind == model::kNumberedList;
      while (open_.size() > level + 1)
        close_list();
      if (open_.size() == level + 1 && open_.back() != ordered) close_list();
      while (open_.size() <= level) {
        const bool type = open_.size() < level && !open_.empty() ? open_.back() : ordered;
        out_ += type ? "<ol>" : "<ul>";
        open_.push_back(type);
      }
      out_ += "<li>";
      i = joined_content(segs, i);
      out_ += "</li>";
    }
    while (!open_.empty())
      close_list();
    return i;
  }

  const TextEdit& edit_;
  std::string& out_;
  std::vector<bool> open_;  // the open lists, innermost last; true: ordered
};

}  // namespace

void serialize_marks(const TextEdit& edit, size_t a, size_t b, std::string& out) {
  if (a >= b) return;
  const std::string_view text = edit.text;
  std::vector<const MarkRange*> over;
  for (const MarkRange& m : edit.marks) {
    if (m.start < b && m.end > a && m.mark.kind != model::kPill) over.push_back(&m);
  }
  if (over.empty()) {
    escape(text.substr(a, b - a), out);
    return;
  }
  std::vector<size_t> cuts = {a, b};
  for (const MarkRange* m : over) {
    cuts.push_back(std::clamp<size_t>(m->start, a, b));
    cuts.push_back(std::clamp<size_t>(m->end, a, b));
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  std::vector<const MarkRange*> active, ordered;
  size_t next = 0;
  for (size_t c = 0; c + 1 < cuts.size(); ++c) {
    const size_t p = cuts[c], q = cuts[c + 1];
    std::erase_if(active, [&](const MarkRange* m) { return m->end <= p; });
    for (; next < over.size() && over[next]->start <= p; ++next) {
      if (over[next]->end > p) active.push_back(over[next]);
    }
    ordered = active;
    std::stable_sort(ordered.begin(), ordered.end(), [](const MarkRange* x, const MarkRange* y) {
      return x->mark.kind < y->mark.kind;
    });
    for (const MarkRange* m : ordered)
      open_tag(m->mark, out);
    escape(text.substr(p, q - p), out);
    for (auto m = ordered.rbegin(); m != ordered.rend(); ++m)
      close_tag((*m)->mark.kind, out);
  }
}

void serialize_with_pills(const TextEdit& edit, size_t a, size_t b, std::string& out) {
  size_t at = a;
  for (const MarkRange& m : edit.marks) {
    if (m.mark.kind != model::kPill || m.start < at || m.end > b || m.start >= m.end) continue;
    serialize_marks(edit, at, m.start, out);
    out += "<span data-pill=\"";
    escape(m.mark.value, out);
    out += "\">";
    serialize_marks(edit, m.start, m.end, out);
    out += "</span>";
    at = m.end;
  }
  serialize_marks(edit, at, b, out);
}

std::string export_range(const TextEdit& edit, size_t lo, size_t hi) {
  std::string out;
  if (lo >= hi) return out;
  Writer(edit, out).run(segments(edit, lo, hi));
  return out;
}

}  // namespace quon::edit::html

namespace quon::edit {

std::string TextEdit::selected_html() const {
  const auto [lo, hi] = range();
  if (secure || lo >= hi) return {};
  TextEdit copy(*this);
  copy.sync_invariants();
  return html::export_range(copy, lo, hi);
}

}  // namespace quon::edit
