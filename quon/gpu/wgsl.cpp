// The WGSL declaration reader: a tokenizer, then a walk over the module's top-level
// declarations. Bodies of functions are skipped by matching braces.
#include "quon/gpu/wgsl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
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

constexpr uint64_t kMaxU32 = std::numeric_limits<uint32_t>::max();

// A whole number from least to 2^32 - 1: what an index, a count or a byte size may be.
std::optional<uint32_t> as_u32(std::optional<double> v, double least = 0) {
  if (!v || !(*v >= least) || *v > double(kMaxU32) || *v != std::floor(*v)) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::string out_of_range(std::string_view attribute, std::string_view arg, int least = 0) {
  return fmt::format("@{}({}) is not a whole number from {} to {}", attribute, arg, least, kMaxU32);
}

// type_layout, telling a type too large for 32-bit sizes from one without a layout.
std::optional<Layout> layout_of(std::string_view type, const Declarations& known, bool& too_large);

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
    // Structs may use structs declared after them: lay out until sizes settle, which takes
    // at most one pass per struct. One that still grows in the pass after contains itself.
    for (size_t pass = 0; pass <= d_.structs.size(); ++pass) {
      for (size_t i = 0; i < d_.structs.size(); ++i) {
        Struct& s = d_.structs[i];
        const uint32_t before = s.size;
        if (auto ok = lay_out(s, member_attributes_[i]); !ok) return std::unexpected(ok.error());
        if (pass == d_.structs.size() && s.size != before) {
          return std::unexpected(Error(fmt::format("struct {}: contains itself", s.name)));
        }
      }
    }
    for (auto& e : d_.entry_points) {
      for (size_t i = 0; i < pending_sizes_[e.name].size() && i < 3; ++i) {
        const std::string& arg = pending_sizes_[e.name][i];
        auto v = value(arg);
        if (!v) {
          return std::unexpected(Error(fmt::format(
              "entry point {}: a workgroup size \"{}\" that is not a number", e.name, arg)));
        }
        auto size = as_u32(v, 1);
        if (!size) {
          return std::unexpected(Error(fmt::format(
              "entry point {}: a workgroup size \"{}\" that is not a whole number from 1 to {}",
              e.name, arg, kMaxU32)));
        }
        e.workgroup_size[i] = *size;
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
          if (peek().kind == Token::End) return std::unexpected(error("an unclosed attribute"));
          // An argument ends at a comma or the closing parenthesis, not at a stray bracket.
          if (!accept(",") && peek().text != ")") {
            return std::unexpected(error(fmt::format("expected \")\", found \"{}\"", peek().text)));
          }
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
    if (!v) return std::unexpected(error(fmt::format("@{}({}) is not a number", name, a->args[0])));
    auto index = as_u32(v);
    if (!index) return std::unexpected(error(out_of_range(name, a->args[0])));
    return *index;
  }

  // An optional index attribute: nothing when absent or not a number the reader knows.
  std::expected<std::optional<uint32_t>, Error> optional_index(const std::vector<Attribute>& attrs,
                                                               std::string_view name) {
    const Attribute* a = find(attrs, name);
    if (!a || a->args.size() != 1) return std::nullopt;
    auto v = value(a->args[0]);
    if (!v) return std::nullopt;
    auto index = as_u32(v);
    if (!index) return std::unexpected(error(out_of_range(name, a->args[0])));
    return index;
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
      // The aliases form chains; one that would lead back to its own name is refused, so
      // that resolving a name always ends.
      for (auto to = *t;;) {
        if (to == *name)
          return std::unexpected(error(fmt::format("alias {} refers to itself", *name)));
        auto it = aliases_.find(to);
        if (it == aliases_.end()) break;
        to = it->second;
      }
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
      auto id = optional_index(*attrs, "id");
      if (!id) return std::unexpected(id.error());
      o.id = *id;
      auto name = word();
      if (!name) return std::unexpected(name.error());
      o.name = *name;
      if (accept(":")) {
        auto t = type();
        if (!t) return std::unexpected(t.error());
        o.type = *t;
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
      auto location = optional_index(*attrs, "location");
      if (!location) return std::unexpected(location.error());
      m.location = *location;
      auto mname = word();
      if (!mname) return std::unexpected(mname.error());
      m.name = *mname;
      if (auto ok = expect(":"); !ok) return ok;
      auto t = type();
      if (!t) return std::unexpected(t.error());
      m.type = *t;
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
    member_attributes_.push_back(std::move(member_attrs));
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

  // Offsets are summed in 64 bits: a struct must fit in 32.
  std::expected<void, Error> lay_out(Struct& s, const std::vector<std::vector<Attribute>>& attrs) {
    uint64_t offset = 0;
    uint32_t align = 1;
    for (size_t i = 0; i < s.members.size(); ++i) {
      Member& m = s.members[i];
      bool too_large = false;
      auto l = layout_of(resolve(m.type), d_, too_large);
      if (!l) {
        if (too_large) {
          return std::unexpected(
              Error(fmt::format("struct {}: member {} of type {} is larger than {} bytes", s.name,
                                m.name, m.type, kMaxU32)));
        }
        // Stage inputs and outputs may hold types without a memory layout; they have none.
        if (m.location || !m.builtin.empty()) continue;
        return std::unexpected(
            Error(fmt::format("struct {}: member {} of unknown type {}", s.name, m.name, m.type)));
      }
      m.align = l->align;
      m.size = l->size;
      for (auto [name, field, least] :
           {std::tuple{"align", &Member::align, 1}, std::tuple{"size", &Member::size, 0}}) {
        const Attribute* a = find(attrs[i], name);
        if (!a || a->args.size() != 1) continue;
        auto v = value(a->args[0]);
        if (!v) continue;
        auto n = as_u32(v, least);
        if (!n) {
          return std::unexpected(Error(fmt::format("struct {}: member {}: {}", s.name, m.name,
                                                   out_of_range(name, a->args[0], least))));
        }
        m.*field = *n;
      }
      offset = (offset + m.align - 1) / m.align * m.align;
      if (offset > kMaxU32) break;
      m.offset = static_cast<uint32_t>(offset);
      offset += m.size;
      align = std::max(align, m.align);
    }
    offset = (offset + align - 1) / align * align;
    if (offset > kMaxU32) {
      return std::unexpected(
          Error(fmt::format("struct {}: larger than {} bytes", s.name, kMaxU32)));
    }
    s.align = align;
    s.size = static_cast<uint32_t>(offset);
    return {};
  }

  std::string resolve(std::string t) const {
    for (auto it = aliases_.find(t); it != aliases_.end(); it = aliases_.find(t))
      t = it->second;
    return t;
  }

  std::vector<Token> t_;
  size_t pos_ = 0;
  Declarations d_;
  std::map<std::string, double> consts_;
  std::map<std::string, std::string> aliases_;
  std::vector<std::vector<std::vector<Attribute>>> member_attributes_;  // per struct, in order
  std::map<std::string, std::vector<std::string>> pending_sizes_;
};

uint64_t round_up(uint64_t v, uint64_t a) {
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

std::optional<Layout> layout_of(std::string_view type, const Declarations& known, bool& too_large) {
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
    auto column = layout_of(fmt::format("vec{}<{}>", rows, arg), known, too_large);
    if (!column || cols < 2 || cols > 4) return std::nullopt;
    return Layout{cols * static_cast<uint32_t>(round_up(column->size, column->align)),
                  column->align};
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
    auto element = layout_of(arg.substr(0, comma), known, too_large);
    if (!element) return std::nullopt;
    // A runtime-sized array takes the size of one element.
    uint64_t size = round_up(element->size, element->align);
    if (comma != std::string::npos) {
      auto n = number(arg.substr(comma + 1));
      auto count = as_u32(n, 1);
      if (!count) {
        too_large = n && *n > double(kMaxU32) && *n == std::floor(*n);
        return std::nullopt;
      }
      size *= *count;
    }
    if (size > kMaxU32) {
      too_large = true;
      return std::nullopt;
    }
    return Layout{static_cast<uint32_t>(size), element->align};
  }
  if (const Struct* s = known.find_struct(t)) return Layout{s->size, s->align};
  return std::nullopt;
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
  bool too_large = false;
  return layout_of(type, known, too_large);
}

std::expected<Declarations, Error> read(std::string_view source) {
  auto tokens = tokenize(source);
  if (!tokens) return std::unexpected(tokens.error());
  return Reader(std::move(*tokens)).run();
}

}  // namespace quon::gpu::wgsl
