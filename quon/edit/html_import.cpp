// The import of an HTML fragment into a rich edit: one forward pass that keeps paragraphs,
// lists, quotations, code blocks, line breaks and the seven inline marks, and flattens or drops
// everything else. It never fails.
#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "quon/edit/html.h"
#include "quon/edit/text_edit.h"

namespace quon::edit::html {

namespace {

using model::Mark;

constexpr size_t kMaxFrames = 512;

bool all_white(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const Utf8Char c = decode_utf8(s, i);
    // A no-break space is content here, as the appending keeps it.
    if (!white_space(c.cp) || c.cp == 0xA0) return false;
    i += c.len;
  }
  return true;
}

// Trimmed of Unicode white space at both ends.
std::string_view trim_white(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    const Utf8Char c = decode_utf8(s, b);
    if (!white_space(c.cp)) break;
    b += c.len;
  }
  size_t e = s.size();
  while (e > b) {
    const size_t at = char_floor(s, e - 1);
    if (!white_space(decode_utf8(s, at).cp)) break;
    e = at;
  }
  return s.substr(b, e - b);
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool heading(std::string_view name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

bool void_element(std::string_view name) {
  return one_of(name, {"hr", "col", "img", "wbr", "area", "base", "link", "meta", "embed", "input",
                       "track", "source"});
}

bool attr_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == ':' || c == '_';
}

// The decoded value of the first attribute of that name that has one.
std::optional<std::string> attribute(std::string_view attrs, std::string_view wanted) {
  size_t i = 0;
  const size_t n = attrs.size();
  while (i < n) {
    if (tag_space(attrs[i])) {
      ++i;
      continue;
    }
    if (!attr_name_char(attrs[i])) {
      ++i;
      continue;
    }
    const size_t name_start = i;
    while (i < n && attr_name_char(attrs[i]))
      ++i;
    const std::string_view name = attrs.substr(name_start, i - name_start);
    size_t j = i;
    while (j < n && tag_space(attrs[j]))
      ++j;
    if (j >= n || attrs[j] != '=') continue;
    ++j;
    while (j < n && tag_space(attrs[j]))
      ++j;
    std::string_view value;
    if (j < n && (attrs[j] == '"' || attrs[j] == '\'')) {
      const size_t close = attrs.find(attrs[j], j + 1);
      const size_t end = close == std::string_view::npos ? n : close;
      value = attrs.substr(j + 1, end - j - 1);
      i = close == std::string_view::npos ? n : close + 1;
    } else {
      size_t k = j;
      while (k < n && !tag_space(attrs[k]) && attrs[k] != '/' && attrs[k] != '>')
        ++k;
      value = attrs.substr(j, k - j);
      i = k;
    }
    if (ascii_iequals(name, wanted)) return unescape(value);
  }
  return std::nullopt;
}

// Whether the markup at '<' is one of the block names that swallow white space before them.
bool block_markup_at(std::string_view html, size_t lt) {
  if (lt >= html.size()) return false;
  size_t i = lt + 1;
  while (i < html.size() && html[i] == '/')
    ++i;
  size_t e = i;
  while (e < html.size() && e - i < 11 && !tag_space(html[e]) && html[e] != '/' && html[e] != '>')
    ++e;
  if (e >= html.size() || (!tag_space(html[e]) && html[e] != '/' && html[e] != '>')) return false;
  std::string name(html.substr(i, e - i));
  for (char& c : name)
    c = ascii_lower(c);
  return heading(name) || one_of(name, {"p", "div", "ul", "ol", "li", "blockquote", "pre"});
}

// Appends the character; a byte that starts no valid UTF-8 sequence becomes U+FFFD, so that the
// model's text is UTF-8 and its marks sit on character boundaries.
void append_char(std::string& out, std::string_view s, size_t at, Utf8Char c) {
  if (c.cp == 0xFFFD && c.len == 1) {
    append_utf8(out, c.cp);
  } else {
    out.append(s.substr(at, c.len));
  }
}

struct ActiveMark {
  Mark mark;
  size_t start;
};

struct TagFrame {
  std::string name;
  std::vector<Mark> opened;
  std::vector<Mark> suppressed;
};

struct PendingBreak {
  size_t position;
  size_t lines;
};

struct StyleMarks {
  std::vector<Mark> add;
  std::vector<uint8_t> remove;
};

void add_kind(std::vector<uint8_t>& kinds, uint8_t k) {
  if (std::find(kinds.begin(), kinds.end(), k) == kinds.end()) kinds.push_back(k);
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && tag_space(s[i]))
      ++i;
    const size_t b = i;
    while (i < s.size() && !tag_space(s[i]))
      ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

void read_style(std::string_view css, StyleMarks& out) {
  size_t from = 0;
  while (from <= css.size()) {
    size_t semi = css.find(';', from);
    if (semi == std::string_view::npos) semi = css.size();
    const std::string_view decl = css.substr(from, semi - from);
    from = semi + 1;
    const size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view prop = trim_white(decl.substr(0, colon));
    const std::vector<std::string_view> value = words(trim_white(decl.substr(colon + 1)));
    if (value.empty()) continue;
    if (ascii_iequals(prop, "text-decoration") || ascii_iequals(prop, "text-decoration-line")) {
      for (std::string_view w : value) {
        if (ascii_iequals(w, "none")) {
          add_kind(out.remove, model::kUnderline);
          add_kind(out.remove, model::kStrike);
        } else if (ascii_iequals(w, "underline")) {
          out.add.push_back({model::kUnderline, {}});
        } else if (ascii_iequals(w, "line-through")) {
          out.add.push_back({model::kStrike, {}});
        }
      }
    } else if (ascii_iequals(prop, "font-style")) {
      if (ascii_iequals(value[0], "italic") || ascii_iequals(value[0], "oblique")) {
        out.add.push_back({model::kItalic, {}});
      } else if (ascii_iequals(value[0], "normal")) {
        add_kind(out.remove, model::kItalic);
      }
    } else if (ascii_iequals(prop, "font-weight")) {
      const std::string_view w = value[0];
      if (ascii_iequals(w, "bold") || ascii_iequals(w, "bolder")) {
        out.add.push_back({model::kBold, {}});
      } else if (ascii_iequals(w, "normal") || ascii_iequals(w, "lighter")) {
        add_kind(out.remove, model::kBold);
      } else {
        double weight = 0;
        const auto [end, err] = std::from_chars(w.data(), w.data() + w.size(), weight);
        if (err == std::errc() && end == w.data() + w.size() && weight == weight) {
          if (weight >= 600) {
            out.add.push_back({model::kBold, {}});
          } else {
            add_kind(out.remove, model::kBold);
          }
        }
      }
    }
  }
}

class Importer {
 public:
  explicit Importer(std::string_view html) : html_(html) { blocks_.push_back({}); }

  TextEdit run() {
    size_t pos = 0;
    while (pos < html_.size()) {
      if (html_[pos] != '<') {
        size_t lt = html_.find('<', pos);
        if (lt == std::string_view::npos) lt = html_.size();
        chunk(html_.substr(pos, lt - pos), lt);
        pos = lt;
        continue;
      }
      const std::optional<size_t> next = markup(pos);
      if (!next) break;
      pos = *next;
    }
    return finish();
  }

 private:
  // Markup at '<': where scanning resumes, or none when the rest of the input is consumed.
  std::optional<size_t> markup(size_t pos) {
    const std::string_view rest = html_.substr(pos);
    if (rest.starts_with("<!--")) {
      const size_t end = html_.find("-->", pos + 4);
      if (end == std::string_view::npos) return std::nullopt;
      return end + 3;
    }
    if (rest.starts_with("<!") || rest.starts_with("<?")) {
      const size_t gt = html_.find('>', pos + 2);
      if (gt == std::string_view::npos) return std::nullopt;
      return gt + 1;
    }
    const size_t gt = html_.find('>', pos + 1);
    if (gt == std::string_view::npos) {
      // No tag follows: the rest is text like any other.
      chunk(rest, html_.size());
      return std::nullopt;
    }
    std::string_view inner = trim_white(html_.substr(pos + 1, gt - pos - 1));
    if (inner.empty()) return gt + 1;
    const bool closing = inner.front() == '/';
    const bool self_closing = inner.back() == '/';
    while (!inner.empty() && inner.front() == '/')
      inner.remove_prefix(1);
    while (!inner.empty() && inner.back() == '/')
      inner.remove_suffix(1);
    inner = trim_white(inner);
    size_t name_end = 0;
    while (name_end < inner.size() && !tag_space(inner[name_end]) && inner[name_end] != '/' &&
           !white_space(decode_utf8(inner, name_end).cp))
      ++name_end;
    std::string name(inner.substr(0, name_end));
    for (char& c : name)
      c = ascii_lower(c);
    const std::string_view attrs = inner.substr(name_end);
    if (closing) {
      close_tag(name);
      return gt + 1;
    }
    if (!self_closing && one_of(name, {"style", "script", "head"})) return skip_raw(name, gt + 1);
    open_tag(name, attrs, self_closing || void_element(name));
    if (name == "pre") pre_end_ = gt + 1;
    return gt + 1;
  }

  std::optional<size_t> skip_raw(std::string_view name, size_t from) {
    for (size_t at = html_.find("</", from); at != std::string_view::npos;
         at = html_.find("</", at + 2)) {
      if (!ascii_iequals(html_.substr(at + 2, name.size()), name)) continue;
      const size_t gt = html_.find('>', at + 2 + name.size());
      return gt == std::string_view::npos ? html_.size() : gt + 1;
    }
    return std::nullopt;
  }

  Block context_block() const {
    if (code_depth_ > 0) return {model::kCodeBlock, 0};
    if (item_depth_ > 0 && !lists_.empty()) {
      const uint8_t level = uint8_t(std::min<size_t>(lists_.size() - 1, model::kMaxListLevel));
      return {lists_.back() ? model::kNumberedList : model::kBulletList, level};
    }
    if (quote_depth_ > 0) return {model::kQuote, 0};
    return {};
  }

  void record(const ActiveMark& m, size_t end) {
    if (m.start < end) marks_.push_back({m.mark, uint32_t(m.start), uint32_t(end)});
  }

  // Records the open marks up to the text's end (when asked) and starts a new line.
  void new_line(Block block, bool record_marks) {
    if (record_marks) {
      for (const ActiveMark& m : active_)
        record(m, text_.size());
    }
    text_.push_back('\n');
    blocks_.push_back(block);
    for (ActiveMark& m : active_)
      m.start = text_.size();
  }

  void start_block(Block block, bool record_marks) {
    if (!has_text_ && (!started_ || open_)) {
      blocks_.back() = block;
    } else {
      new_line(block, record_marks);
      has_text_ = false;
    }
    started_ = open_ = true;
  }

  void soft_break() {
    // A break after a closed code block continues no code: it begins a line of the context.
    if (code_depth_ == 0 && blocks_.back().kind == model::kCodeBlock) {
      new_line(context_block(), true);
      return;
    }
    new_line(blocks_.back(), code_depth_ == 0);
    if (code_depth_ == 0) soft_.push_back(uint32_t(blocks_.size() - 1));
  }

  bool break_applicable() const {
    return pending_ && pending_->position == text_.size() && pending_->lines == blocks_.size();
  }

  void line_break() {
    if (break_applicable()) {
      soft_break();
      started_ = open_ = true;
    }
    if (code_depth_ == 0) {
      pending_ = PendingBreak{text_.size(), blocks_.size()};
      started_ = open_ = has_text_ = true;
    } else {
      code_break();
      pending_.reset();
    }
  }

  // A line break inside a code block: a new code line, marks restarting without a record.
  void code_break() {
    new_line({model::kCodeBlock, 0}, false);
    code_break_line_ = blocks_.size() - 1;
    has_text_ = false;
  }

  // A code block's last line break begins no line of its own, as a browser shows it; what
  // follows the block then starts a line of its own too.
  void drop_trailing_code_break() {
    if (code_break_line_ == 0 || code_break_line_ + 1 != blocks_.size() || !text_.ends_with('\n'))
      return;
    text_.pop_back();
    blocks_.pop_back();
    code_break_line_ = 0;
    for (ActiveMark& m : active_)
      m.start = std::min(m.start, text_.size());
    has_text_ = true;
  }

  // Only a line feed right after the "<pre>" tag is swallowed, as a browser does.
  void append_code(std::string_view s, bool after_pre) {
    bool fresh = after_pre && open_ && !has_text_;
    for (size_t i = 0; i < s.size();) {
      const Utf8Char c = decode_utf8(s, i);
      if (c.cp == '\n' || c.cp == '\r') {
        // A line feed (or CR LF) right at the start of a code block is swallowed.
        const bool crlf = c.cp == '\r' && i + 1 < s.size() && s[i + 1] == '\n';
        if (fresh && (c.cp == '\n' || crlf)) {
          open_ = false;
        } else {
          code_break();
          started_ = true;
          open_ = false;
        }
        fresh = false;
        i += crlf ? 2 : 1;
        continue;
      }
      if (c.cp == '\t' || !control(c.cp)) {
        append_char(text_, s, i, c);
        started_ = has_text_ = true;
        open_ = fresh = false;
      }
      i += c.len;
    }
  }

  void append_collapsed(std::string_view s) {
    bool suppress = text_.empty() || text_.back() == '\n' || text_.back() == ' ';
    for (size_t i = 0; i < s.size();) {
      const Utf8Char c = decode_utf8(s, i);
      if (c.cp == 0xA0) {
        append_char(text_, s, i, c);
        suppress = false;
        started_ = open_ = has_text_ = true;
      } else if (white_space(c.cp)) {
        if (!suppress) {
          text_.push_back(' ');
          suppress = true;
          started_ = open_ = has_text_ = true;
        }
      } else if (!control(c.cp)) {
        append_char(text_, s, i, c);
        suppress = false;
        started_ = open_ = has_text_ = true;
      }
      i += c.len;
    }
  }

  void chunk(std::string_view raw, size_t lt) {
    const std::string decoded = unescape(raw);
    if (code_depth_ > 0) {
      append_code(decoded, lt - raw.size() == pre_end_);
      return;
    }
    const bool white = all_white(decoded);
    if (!open_ && white && (!started_ || has_text_)) return;
    if (open_ && !has_text_ && white && block_markup_at(html_, lt)) return;
    if (!open_ && (!started_ || has_text_)) {
      const Block block = context_block();
      if (!started_) {
        blocks_.back() = block;
        started_ = open_ = true;
      } else if (!white) {
        start_block(block, true);
      }
    }
    if (pending_) {
      if (white && break_applicable()) return;
      if (!white) {
        if (break_applicable()) soft_break();
        pending_.reset();
      }
    }
    append_collapsed(decoded);
  }

  ActiveMark* find_active(uint8_t kind) {
    for (ActiveMark& m : active_) {
      if (m.mark.kind == kind) return &m;
    }
    return nullptr;
  }

  // Ends an active mark at the position, noting it as the frame's to restore.
  void suppress(ActiveMark* m, size_t at, TagFrame& frame) {
    if (code_depth_ == 0) record(*m, at);
    frame.suppressed.push_back(std::move(m->mark));
    active_.erase(active_.begin() + (m - active_.data()));
  }

  void open_tag(const std::string& name, std::string_view attrs, bool is_void) {
    if (name == "br") {
      line_break();
      return;
    }
    if (!is_void && stack_.size() >= kMaxFrames) return;

    if (name == "pre") {
      const bool record_marks = code_depth_ == 0;
      ++code_depth_;
      start_block({model::kCodeBlock, 0}, record_marks);
    } else if (name == "p" || name == "div" || heading(name)) {
      start_block(context_block(), code_depth_ == 0);
    } else if (name == "blockquote") {
      ++quote_depth_;
      start_block(context_block(), code_depth_ == 0);
    } else if (name == "li") {
      ++item_depth_;
      start_block(context_block(), code_depth_ == 0);
    } else if (name == "ul" || name == "ol") {
      lists_.push_back(name == "ol");
      if (has_text_) open_ = false;
    }

    StyleMarks style;
    if (name == "strong" || name == "b" || heading(name)) {
      style.add.push_back({model::kBold, {}});
    } else if (name == "em" || name == "i") {
      style.add.push_back({model::kItalic, {}});
    } else if (name == "u" || name == "ins") {
      style.add.push_back({model::kUnderline, {}});
    } else if (name == "s" || name == "strike" || name == "del") {
      style.add.push_back({model::kStrike, {}});
    } else if (name == "code") {
      if (code_depth_ == 0) style.add.push_back({model::kCode, {}});
    } else if (name == "a") {
      if (const std::optional<std::string> href = attribute(attrs, "href");
          href && href_allowed(*href))
        style.add.push_back({model::kLinkMark, std::string(trim_white(*href))});
    } else if (name == "span") {
      if (std::optional<std::string> pill = attribute(attrs, "data-pill"))
        style.add.push_back({model::kPill, std::move(*pill)});
    }
    if (const std::optional<std::string> css = attribute(attrs, "style")) read_style(*css, style);
    std::erase_if(style.add, [&](const Mark& m) {
      return std::find(style.remove.begin(), style.remove.end(), m.kind) != style.remove.end();
    });

    TagFrame frame{name, {}, {}};
    const size_t at = text_.size();
    for (uint8_t kind : style.remove) {
      if (ActiveMark* m = find_active(kind)) suppress(m, at, frame);
    }
    for (Mark& mark : style.add) {
      if (ActiveMark* m = find_active(mark.kind)) {
        if (mark.kind < model::kLinkMark || m->mark.value == mark.value) continue;
        suppress(m, at, frame);
      }
      frame.opened.push_back(mark);
      active_.push_back({std::move(mark), at});
    }
    if (is_void) return;
    ++open_count_[name];
    stack_.push_back(std::move(frame));
  }

  void close_tag(const std::string& name) {
    const auto count = open_count_.find(name);
    if (count == open_count_.end() || count->second == 0) return;
    size_t top = stack_.size();
    while (top > 0 && stack_[top - 1].name != name)
      --top;
    if (top == 0) return;
    bool block_closed = false;
    while (stack_.size() >= top) {
      TagFrame frame = std::move(stack_.back());
      stack_.pop_back();
      --open_count_[frame.name];
      const size_t at = text_.size();
      for (auto m = frame.opened.rbegin(); m != frame.opened.rend(); ++m) {
        for (size_t i = active_.size(); i-- > 0;) {
          if (active_[i].mark != *m) continue;
          if (code_depth_ == 0) record(active_[i], at);
          active_.erase(active_.begin() + ptrdiff_t(i));
          break;
        }
      }
      for (Mark& m : frame.suppressed) {
        if (find_active(m.kind)) continue;
        active_.push_back({std::move(m), at});
      }
      const std::string_view n = frame.name;
      if (n == "pre") {
        code_depth_ -= code_depth_ > 0;
        if (code_depth_ == 0) drop_trailing_code_break();
      } else if (n == "blockquote") {
        quote_depth_ -= quote_depth_ > 0;
      } else if (n == "li") {
        item_depth_ -= item_depth_ > 0;
      } else if (n == "ul" || n == "ol") {
        if (!lists_.empty()) lists_.pop_back();
      }
      block_closed = block_closed || n == "pre" || n == "blockquote" || n == "li" || n == "ul" ||
                     n == "ol" || n == "p" || n == "div" || heading(n);
    }
    if (block_closed) open_ = false;
  }

  TextEdit finish() {
    pending_.reset();
    drop_trailing_code_break();
    if (code_depth_ == 0) {
      for (const ActiveMark& m : active_)
        record(m, text_.size());
    }
    active_.clear();
    TextEdit e = TextEdit::from_parts(std::move(text_), std::move(marks_), std::move(blocks_));
    e.joined = std::move(soft_);
    e.sync_invariants();
    return e;
  }

  std::string_view html_;
  std::string text_;
  std::vector<Block> blocks_;
  std::vector<MarkRange> marks_;
  std::vector<uint32_t> soft_;
  std::vector<ActiveMark> active_;
  std::vector<TagFrame> stack_;
  std::unordered_map<std::string, size_t> open_count_;
  std::vector<bool> lists_;  // true: ordered
  size_t code_depth_ = 0, item_depth_ = 0, quote_depth_ = 0;
  size_t pre_end_ = std::string_view::npos;  // just after the last "<pre>" tag
  size_t code_break_line_ = 0;               // the line a code line break began; 0: none
  bool started_ = false, open_ = false, has_text_ = false;
  std::optional<PendingBreak> pending_;
};

}  // namespace

TextEdit parse_rich(std::string_view html) {
  return Importer(html).run();
}

}  // namespace quon::edit::html

namespace quon::edit {

TextEdit TextEdit::from_html(std::string_view html) {
  TextEdit e = html::parse_rich(html);
  e.rich = true;
  return e;
}

}  // namespace quon::edit
