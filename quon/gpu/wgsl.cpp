// The WGSL declaration reader: a tokenizer, then a walk over the module's top-level
// declarations. Bodies of functions are skipped by matching braces.
#include "quon/gpu/wgsl.h"

#include <algorithm>
#include <charconv>
#include <map>

#include <fmt/core.h>

namespace quon::gpu::wgsl {
namespace {

struct Token {
  enum Kind { Word, Number, Punct, End } kind;
  std::string text;
  int line;
};

std::expected<std::vector<Token>, Error> tokenize(std::string_view s) {
  std::vector<Token> out;
  int line = 1;
  size_t i = 0;
  const auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (s.substr(i, 2) == "//") {
      while (i < s.size() && s[i] != '\n')
        ++i;
    } else if (s.substr(i, 2) == "/*") {
      int depth = 0;
      int start = line;
      do {
        if (s.substr(i, 2) == "/*") {
          ++depth;
          i += 2;
        } else if (s.substr(i, 2) == "*/") {
          --depth;
          i += 2;
        } else {
          if (s[i] == '\n') ++line;
          ++i;
        }
      } while (depth > 0 && i < s.size());
      if (depth > 0)
        return std::unexpected(Error(fmt::format("line {}: an unclosed comment", start)));
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < s.size() &&
                std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t j = i;
      while (j < s.size() && (ident(s[j]) || s[j] == '.' ||
                              ((s[j] == '-' || s[j] == '+') &&
                               (s[j - 1] == 'e' || s[j - 1] == 'E') && s.substr(i, 2) != "0x"))) {
        ++j;
      }
      out.push_back({Token::Number, std::string(s.substr(i, j - i)), line});
      i = j;
    } else if (ident(c)) {
      size_t j = i;
      while (j < s.size() && ident(s[j]))
        ++j;
      out.push_back({Token::Word, std::string(s.substr(i, j - i)), line});
      i = j;
    } else {
      std::string_view two = s.substr(i, 2);
      if (two == "->" || two == "::") {
        out.push_back({Token::Punct, std::string(two), line});
        i += 2;
      } else {
        out.push_back({Token::Punct, std::string(1, c), line});
        ++i;
      }
    }
  }
  out.push_back({Token::End, "", line});
  return out;
}

std::optional<double> number(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == 'u' || t.back() == 'i' || t.back() == 'f' || t.back() == 'h')) {
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') && t.back() == 'f') break;
    t.pop_back();
  }
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    uint64_t v = 0;
    auto r = std::from_chars(t.data() + 2, t.data() + t.size(), v, 16);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return static_cast<double>(v);
  }
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

struct Attribute {
  std::string name;
  std::vector<std::string> args;  // each argument's tokens joined
};

class Reader {
 public:
  explicit Reader(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  std::expected<Declarations, Error> run() {
    while (peek().kind != Token::End) {
      if (auto ok = declaration(); !ok) return std::unexpected(ok.error());
    }
    // Structs may use structs declared after them: lay out until sizes settle.
    for (size_t pass = 0; pass <= d_.structs.size(); ++pass) {
      for (auto& s : d_.structs) {
        if (auto ok = lay_out(s); !ok) return std::unexpected(ok.error());
      }
    }
    for (auto& e : d_.entry_points) {
      for (size_t i = 0; i < pending_sizes_[e.name].size() && i < 3; ++i) {
        const std::string& arg = pending_sizes_[e.name][i];
        auto v = value(arg);
        if (!v || *v < 1) {
          return std::unexpected(Error(fmt::format(
              "entry point {}: a workgroup size \"{}\" that is not a number", e.name, arg)));
        }
        e.workgroup_size[i] = static_cast<uint32_t>(*v);
      }
    }
    return std::move(d_);
  }

 private:
  const Token& peek(size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
  const Token& take() {
    const Token& tok = t_[pos_];
    if (pos_ + 1 < t_.size()) ++pos_;
    return tok;
  }
  bool accept(std::string_view text) {
    if (peek().kind != Token::End && peek().text == text) {
      take();
      return true;
    }
    return false;
  }
  Error error(std::string_view what) const {
    return Error(fmt::format("line {}: {}", peek().line, what));
  }
  std::expected<void, Error> expect(std::string_view text) {
    if (accept(text)) return {};
    return std::unexpected(error(fmt::format("expected \"{}\", found \"{}\"", text, peek().text)));
  }
  std::expected<std::string, Error> word() {
    if (peek().kind != Token::Word)
      return std::unexpected(error(fmt::format("expected a name, found \"{}\"", peek().text)));
    return take().text;
  }

  // Tokens up to (not including) one of the stop texts at nesting depth 0, joined.
  std::string until(std::initializer_list<std::string_view> stops) {
    std::string out;
    int depth = 0;
    while (peek().kind != Token::End) {
      const std::string& x = peek().text;
      if (depth == 0 && std::find(stops.begin(), stops.end(), x) != stops.end()) break;
      if (x == "(" || x == "[" || x == "{") ++depth;
      if (x == ")" || x == "]" || x == "}") --depth;
      if (depth < 0) break;
      if (!out.empty() && peek().kind == Token::Word &&
          std::isalnum(static_cast<unsigned char>(out.back())))
        out += ' ';
      out += take().text;
    }
    return out;
  }

  // A type: a name with optional template arguments.
  std::expected<std::string, Error> type() {
    auto name = word();
    if (!name) return name;
    std::string out = *name;
    if (peek().text == "<") {
      int depth = 0;
      do {
        const std::string& x = peek().text;
        if (x == "<") ++depth;
        if (x == ">") --depth;
        if (peek().kind == Token::End) return std::unexpected(error("an unclosed template list"));
        if (x == ",") {
          out += ", ";
          take();
        } else {
          out += take().text;
        }
      } while (depth > 0);
    }
    return out;
  }

  std::expected<std::vector<Attribute>, Error> attributes() {
    std::vector<Attribute> out;
    while (accept("@")) {
      auto name = word();
      if (!name) return std::unexpected(name.error());
      Attribute a{*name, {}};
      if (accept("(")) {
        while (!accept(")")) {
          a.args.push_back(until({",", ")"}));
          accept(",");
          if (peek().kind == Token::End) return std::unexpected(error("an unclosed attribute"));
        }
      }
      out.push_back(std::move(a));
    }
    return out;
  }

  static const Attribute* find(const std::vector<Attribute>& attrs, std::string_view name) {
    for (const auto& a : attrs) {
      if (a.name == name) return &a;
    }
    return nullptr;
  }

  std::optional<double> value(const std::string& text) const {
    if (auto n = number(text)) return n;
    if (auto it = consts_.find(text); it != consts_.end()) return it->second;
    for (const auto& o : d_.overrides) {
      if (o.name == text) return o.default_value;
    }
    return std::nullopt;
  }

  std::expected<uint32_t, Error> index_of(const std::vector<Attribute>& attrs,
                                          std::string_view name) {
    const Attribute* a = find(attrs, name);
    if (!a || a->args.size() != 1)
      return std::unexpected(error(fmt::format("a resource without @{}", name)));
    auto v = value(a->args[0]);
    if (!v || *v < 0)
      return std::unexpected(error(fmt::format("@{}({}) is not a number", name, a->args[0])));
    return static_cast<uint32_t>(*v);
  }

  std::expected<void, Error> skip_block() {
    if (auto ok = expect("{"); !ok) return ok;
    int depth = 1;
    while (depth > 0) {
      if (peek().kind == Token::End) return std::unexpected(error("an unclosed block"));
      const std::string& x = take().text;
      if (x == "{") ++depth;
      if (x == "}") --depth;
    }
    return {};
  }

  std::expected<void, Error> declaration() {
    auto attrs = attributes();
    if (!attrs) return std::unexpected(attrs.error());
    if (accept(";")) return {};
    auto keyword = word();
    if (!keyword) return std::unexpected(keyword.error());
    const std::string& k = *keyword;
    if (k == "enable" || k == "requires" || k == "diagnostic") {
      until({";"});
      return expect(";");
    }
    if (k == "struct") return structure();
    if (k == "alias") {
      auto name = word();
      if (!name) return std::unexpected(name.error());
      if (auto ok = expect("="); !ok) return ok;
      auto t = type();
      if (!t) return std::unexpected(t.error());
      aliases_[*name] = *t;
      return expect(";");
    }
    if (k == "const") {
      auto name = word();
      if (!name) return std::unexpected(name.error());
      if (accept(":")) {
        if (auto t = type(); !t) return std::unexpected(t.error());
      }
      if (auto ok = expect("="); !ok) return ok;
      std::string init = until({";"});
      if (auto v = number(init)) consts_[*name] = *v;
      return expect(";");
    }
    if (k == "override") {
      Override o;
      auto name = word();
      if (!name) return std::unexpected(name.error());
      o.name = *name;
      if (accept(":")) {
        auto t = type();
        if (!t) return std::unexpected(t.error());
        o.type = *t;
      }
      if (const Attribute* id = find(*attrs, "id"); id && id->args.size() == 1) {
        if (auto v = value(id->args[0])) o.id = static_cast<uint32_t>(*v);
      }
      if (accept("=")) {
        std::string init = until({";"});
        if (init == "true") {
          o.default_value = 1;
        } else if (init == "false") {
          o.default_value = 0;
        } else {
          o.default_value = number(init);
        }
      }
      d_.overrides.push_back(std::move(o));
      return expect(";");
    }
    if (k == "var") return variable(*attrs);
    if (k == "fn") return function(*attrs);
    return std::unexpected(error(fmt::format("an unknown declaration \"{}\"", k)));
  }

  std::expected<void, Error> structure() {
    Struct s;
    auto name = word();
    if (!name) return std::unexpected(name.error());
    s.name = *name;
    if (auto ok = expect("{"); !ok) return ok;
    std::vector<std::vector<Attribute>> member_attrs;
    while (!accept("}")) {
      auto attrs = attributes();
      if (!attrs) return std::unexpected(attrs.error());
      Member m;
      auto mname = word();
      if (!mname) return std::unexpected(mname.error());
      m.name = *mname;
      if (auto ok = expect(":"); !ok) return ok;
      auto t = type();
      if (!t) return std::unexpected(t.error());
      m.type = *t;
      if (const Attribute* loc = find(*attrs, "location"); loc && loc->args.size() == 1) {
        if (auto v = value(loc->args[0])) m.location = static_cast<uint32_t>(*v);
      }
      if (const Attribute* b = find(*attrs, "builtin"); b && b->args.size() == 1)
        m.builtin = b->args[0];
      if (const Attribute* i = find(*attrs, "interpolate"); i && !i->args.empty())
        m.flat = i->args[0] == "flat";
      s.members.push_back(std::move(m));
      member_attrs.push_back(std::move(*attrs));
      if (!accept(",") && peek().text != "}") accept(";");
    }
    accept(";");
    s.align = 1;
    member_attributes_[s.name] = std::move(member_attrs);
    d_.structs.push_back(std::move(s));
    return {};
  }

  std::expected<void, Error> variable(const std::vector<Attribute>& attrs) {
    std::string space, access;
    if (accept("<")) {
      auto s = word();
      if (!s) return std::unexpected(s.error());
      space = *s;
      if (accept(",")) {
        auto a = word();
        if (!a) return std::unexpected(a.error());
        access = *a;
      }
      if (auto ok = expect(">"); !ok) return ok;
    }
    auto name = word();
    if (!name) return std::unexpected(name.error());
    std::string t;
    if (accept(":")) {
      auto ty = type();
      if (!ty) return std::unexpected(ty.error());
      t = *ty;
    }
    if (accept("=")) until({";"});
    if (auto ok = expect(";"); !ok) return ok;
    if (space == "private" || space == "workgroup") return {};
    Binding b;
    auto group = index_of(attrs, "group");
    if (!group) return std::unexpected(group.error());
    auto binding = index_of(attrs, "binding");
    if (!binding) return std::unexpected(binding.error());
    b.group = *group;
    b.binding = *binding;
    b.name = *name;
    b.type = t;
    if (space == "uniform") {
      b.kind = BindingKind::Uniform;
    } else if (space == "storage") {
      b.kind = access == "read_write" ? BindingKind::Storage : BindingKind::ReadOnlyStorage;
    } else if (t == "sampler") {
      b.kind = BindingKind::Sampler;
    } else if (t == "sampler_comparison") {
      b.kind = BindingKind::ComparisonSampler;
    } else if (t.starts_with("texture_depth")) {
      b.kind = BindingKind::DepthTexture;
    } else if (t.starts_with("texture_storage")) {
      b.kind = BindingKind::StorageTexture;
    } else if (t.starts_with("texture_")) {
      b.kind = BindingKind::Texture;
    } else {
      return std::unexpected(error(fmt::format("resource \"{}\" of an unknown kind", b.name)));
    }
    d_.bindings.push_back(std::move(b));
    return {};
  }

  std::expected<void, Error> function(const std::vector<Attribute>& attrs) {
    auto name = word();
    if (!name) return std::unexpected(name.error());
    if (auto ok = expect("("); !ok) return ok;
    until({")"});
    if (auto ok = expect(")"); !ok) return ok;
    if (accept("->")) {
      if (auto a = attributes(); !a) return std::unexpected(a.error());
      if (auto t = type(); !t) return std::unexpected(t.error());
    }
    if (auto ok = skip_block(); !ok) return ok;
    EntryPoint e;
    e.name = *name;
    if (find(attrs, "vertex")) {
      e.stage = Stage::Vertex;
    } else if (find(attrs, "fragment")) {
      e.stage = Stage::Fragment;
    } else if (find(attrs, "compute")) {
      e.stage = Stage::Compute;
      const Attribute* size = find(attrs, "workgroup_size");
      if (!size || size->args.empty() || size->args.size() > 3) {
        return std::unexpected(
            error(fmt::format("compute entry point {} without @workgroup_size", e.name)));
      }
      pending_sizes_[e.name] = size->args;
    } else {
      return {};
    }
    d_.entry_points.push_back(std::move(e));
    return {};
  }

  std::expected<void, Error> lay_out(Struct& s) {
    uint32_t offset = 0, align = 1;
    const auto& attrs = member_attributes_[s.name];
    for (size_t i = 0; i < s.members.size(); ++i) {
      Member& m = s.members[i];
      auto l = type_layout(resolve(m.type), d_);
      if (!l) {
        // Stage inputs and outputs may hold types without a memory layout; they have none.
        if (m.location || !m.builtin.empty()) continue;
        return std::unexpected(
            Error(fmt::format("struct {}: member {} of unknown type {}", s.name, m.name, m.type)));
      }
      m.align = l->align;
      m.size = l->size;
      if (const Attribute* a = find(attrs[i], "align"); a && a->args.size() == 1) {
        if (auto v = value(a->args[0])) m.align = static_cast<uint32_t>(*v);
      }
      if (const Attribute* a = find(attrs[i], "size"); a && a->args.size() == 1) {
        if (auto v = value(a->args[0])) m.size = static_cast<uint32_t>(*v);
      }
      m.align = std::max(m.align, 1u);
      offset = (offset + m.align - 1) / m.align * m.align;
      m.offset = offset;
      offset += m.size;
      align = std::max(align, m.align);
    }
    s.align = align;
    s.size = (offset + align - 1) / align * align;
    return {};
  }

  std::string resolve(const std::string& t) const {
    auto it = aliases_.find(t);
    return it == aliases_.end() ? t : resolve(it->second);
  }

  std::vector<Token> t_;
  size_t pos_ = 0;
  Declarations d_;
  std::map<std::string, double> consts_;
  std::map<std::string, std::string> aliases_;
  std::map<std::string, std::vector<std::vector<Attribute>>> member_attributes_;
  std::map<std::string, std::vector<std::string>> pending_sizes_;
};

uint32_t round_up(uint32_t v, uint32_t a) {
  return (v + a - 1) / a * a;
}

std::optional<Layout> scalar(std::string_view t) {
  if (t == "f32" || t == "i32" || t == "u32" || t == "bool") return Layout{4, 4};
  if (t == "f16") return Layout{2, 2};
  return std::nullopt;
}

// "vec4f" -> ("vec4", "f32"); other names come back as they are.
std::pair<std::string, std::string> shorthand(std::string_view t) {
  static const std::map<char, std::string> suffix{
      {'f', "f32"}, {'i', "i32"}, {'u', "u32"}, {'h', "f16"}};
  bool vec = t.size() == 5 && t.starts_with("vec");
  bool mat = t.size() == 7 && t.starts_with("mat") && t[4] == 'x';
  if ((vec || mat) && suffix.count(t.back())) {
    return {std::string(t.substr(0, t.size() - 1)), suffix.at(t.back())};
  }
  return {std::string(t), ""};
}

}  // namespace

const EntryPoint* Declarations::entry(std::string_view name) const {
  for (const auto& e : entry_points) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

const Struct* Declarations::find_struct(std::string_view name) const {
  for (const auto& s : structs) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::optional<Layout> type_layout(std::string_view type, const Declarations& known) {
  std::string t(type);
  t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
  if (auto s = scalar(t)) return s;
  std::string base = t, arg;
  if (auto lt = t.find('<'); lt != std::string::npos && t.back() == '>') {
    base = t.substr(0, lt);
    arg = t.substr(lt + 1, t.size() - lt - 2);
  } else {
    auto [b, a] = shorthand(t);
    base = b;
    arg = a;
  }
  if (base == "atomic") return Layout{4, 4};
  if (base.size() == 4 && base.starts_with("vec")) {
    auto s = scalar(arg);
    int n = base[3] - '0';
    if (!s || n < 2 || n > 4) return std::nullopt;
    uint32_t align = s->size * (n == 3 ? 4 : n);
    return Layout{s->size * n, align};
  }
  if (base.size() == 6 && base.starts_with("mat") && base[4] == 'x') {
    int cols = base[3] - '0', rows = base[5] - '0';
    auto column = type_layout(fmt::format("vec{}<{}>", rows, arg), known);
    if (!column || cols < 2 || cols > 4) return std::nullopt;
    return Layout{cols * round_up(column->size, column->align), column->align};
  }
  if (base == "array") {
    // The element type may itself hold commas inside its template list.
    int depth = 0;
    size_t comma = std::string::npos;
    for (size_t i = 0; i < arg.size(); ++i) {
      if (arg[i] == '<') ++depth;
      if (arg[i] == '>') --depth;
      if (arg[i] == ',' && depth == 0) comma = i;
    }
    auto element = type_layout(arg.substr(0, comma), known);
    if (!element) return std::nullopt;
    uint32_t stride = round_up(element->size, element->align);
    if (comma == std::string::npos) return Layout{stride, element->align};  // runtime-sized
    auto count = number(arg.substr(comma + 1));
    if (!count || *count < 1) return std::nullopt;
    return Layout{static_cast<uint32_t>(*count) * stride, element->align};
  }
  if (const Struct* s = known.find_struct(t)) return Layout{s->size, s->align};
  return std::nullopt;
}

std::expected<Declarations, Error> read(std::string_view source) {
  auto tokens = tokenize(source);
  if (!tokens) return std::unexpected(tokens.error());
  return Reader(std::move(*tokens)).run();
}

}  // namespace quon::gpu::wgsl
