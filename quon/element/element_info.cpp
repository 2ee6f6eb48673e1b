// The JSON form of an element info, written by hand to keep JSON libraries out of the element
// library.
#include "quon/element/element_info.h"
#include "base/escape.h"

#include <charconv>
#include <cmath>

namespace quon::element {

namespace {

class Writer {
 public:
  void key(std::string_view k) {
    if (!first_) out_ += ',';
    first_ = false;
    string(k);
    out_ += ':';
  }
  void open(char c) {
    out_ += c;
    first_ = true;
  }
  void close(char c) {
    out_ += c;
    first_ = false;
  }
  void item() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  void string(std::string_view s) { base::append_quoted(out_, s); }
  template <class F>
  void number(F v) {
    if (!std::isfinite(v)) {
      out_ += "null";
      return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }
  void integer(uint64_t v) { out_ += std::to_string(v); }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void null() { out_ += "null"; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool first_ = true;
};

void rect(Writer& w, const motion::Rect& r) {
  w.open('[');
  for (float v : {r.x, r.y, r.w, r.h}) {
    w.item();
    w.number(v);
  }
  w.close(']');
}

void color(Writer& w, const Color& c) {
  w.open('[');
  for (float v : {c.r, c.g, c.b, c.a}) {
    w.item();
    w.number(v);
  }
  w.close(']');
}

void prop(Writer& w, const PropReading& p) {
  w.open('{');
  w.key("tracked");
  w.boolean(p.tracked);
  w.key("animating");
  w.boolean(p.animating);
  w.key("value");
  color(w, p.value);
  w.close('}');
}

}  // namespace

std::string to_json(const ElementInfo& info) {
  Writer w;
  w.open('{');
  w.key("key_path");
  w.string(info.key_path);
  w.key("source_text");
  if (info.source_text)
    w.string(*info.source_text);
  else
    w.null();
  w.key("frame");
  rect(w, info.frame);
  w.key("clip");
  rect(w, info.clip);
  w.key("fill");
  prop(w, info.fill);
  w.key("text_color");
  prop(w, info.text_color);
  w.key("flight_lands");
  w.boolean(info.flight_lands);
  w.key("launches_flying");
  w.boolean(info.launches_flying);
  w.key("launches_carried");
  w.number(info.launches_carried);
  w.key("node_time");
  w.number(info.node_time);
  w.key("loop_phase");
  if (info.loop_phase)
    w.number(*info.loop_phase);
  else
    w.null();
  w.key("anchor_depth");
  w.integer(info.anchor_depth);
  w.key("anchor_opacity");
  w.number(info.anchor_opacity);
  w.key("intent");
  w.integer(info.intent);
  w.key("selection");
  if (info.selection) {
    w.open('[');
    w.item();
    w.integer((*info.selection)[0]);
    w.item();
    w.integer((*info.selection)[1]);
    w.close(']');
  } else {
    w.null();
  }
  w.key("flags");
  w.open('{');
  for (size_t i = 0; i < ElementInfo::kFlagCount; ++i) {
    w.key(ElementInfo::kFlagNames[i]);
    w.boolean(info.flags[i] != 0);
  }
  w.close('}');
  w.close('}');
  return w.take();
}

}  // namespace quon::element
