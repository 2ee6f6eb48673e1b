// The in-memory backend.
#include "quon/clipboard/memory.h"

#include <utility>

namespace quon::clipboard {

namespace memory_detail {

class MemoryBoard final : public Board {
 public:
  explicit MemoryBoard(Memory& m) : m_(m) {}
  int64_t change_count() override { return int64_t(m_.change); }
  std::optional<ZeroingText> plain_text() override {
    if (!m_.content) return std::nullopt;
    if (m_.content->text.empty() && !m_.content->text_only()) return std::nullopt;
    return m_.content->text;
  }
  std::expected<void, std::string> clear() override {
    m_.content.reset();
    ++m_.change;
    return {};
  }
  std::expected<void, std::string> write(const ClipboardWrite& w) override {
    if (m_.fail_with) return std::unexpected(*m_.fail_with);
    m_.content = w.content;
    m_.content->own = false;
    ++m_.change;
    return {};
  }

 private:
  Memory& m_;
};

}  // namespace memory_detail

std::optional<ClipboardContent> reduce(const ClipboardContent& content, ReadKind kind) {
  switch (kind) {
    case ReadKind::PlainText:
      if (content.text.empty() && !content.text_only()) return std::nullopt;
      return ClipboardContent::from(content.text);
    case ReadKind::Rich: {
      ClipboardContent c;
      c.text = content.text;
      c.html = content.html;
      c.rtf = content.rtf;
      if (c.text.empty() && !c.html && !c.rtf && !content.text_only()) return std::nullopt;
      return c;
    }
    case ReadKind::Everything:
      break;
  }
  ClipboardContent c = content;
  c.own = false;
  return c;
}

void MemoryClipboard::handle(Request request) {
  std::unique_lock g(memory_->lock);
  Memory& m = *memory_;
  memory_detail::MemoryBoard board(m);
  const Instant now = std::chrono::steady_clock::now();
  m.tracker.check(board, now);
  if (auto* w = std::get_if<Request::Write>(&request.value)) {
    m.tracker.write(board, std::move(*w), now);
  } else if (auto* c = std::get_if<Request::Clear>(&request.value)) {
    m.tracker.expire(board, c->slot.get());
  } else if (auto* r = std::get_if<Request::Read>(&request.value)) {
    std::optional<ClipboardAnswer> a = answer_locked(r->what);
    const std::vector<Notify> due = m.tracker.take_decided();
    g.unlock();
    fire(due);
    if (a && r->answer.send(std::move(*a))) call(r->wake);
    return;
  }
  const std::vector<Notify> due = m.tracker.take_decided();
  g.unlock();
  fire(due);
}

std::optional<ClipboardAnswer> MemoryClipboard::answer(const ReadRequest& what) {
  std::unique_lock g(memory_->lock);
  memory_detail::MemoryBoard board(*memory_);
  memory_->tracker.check(board, std::chrono::steady_clock::now());
  std::optional<ClipboardAnswer> a = answer_locked(what);
  const std::vector<Notify> due = memory_->tracker.take_decided();
  g.unlock();
  fire(due);
  return a;
}

std::optional<ClipboardAnswer> MemoryClipboard::answer_locked(const ReadRequest& what) {
  Memory& m = *memory_;
  const auto* focused = std::get_if<ReadRequest::Focused>(&what.what);
  if (!m.content) {
    if (focused) return std::nullopt;
    return ClipboardAnswer{ClipboardContent{}, what};
  }
  std::optional<ClipboardContent> c =
      reduce(*m.content, focused ? focused->kind : ReadKind::Everything);
  if (!c) return std::nullopt;
  ClipboardContent content = untrusted(std::move(*c));
  memory_detail::MemoryBoard board(m);
  m.tracker.own_check(board, content);
  return ClipboardAnswer{std::move(content), what};
}

}  // namespace quon::clipboard
