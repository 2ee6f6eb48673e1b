// Coverage of each record kind against the reference of tools/render_reference.py (numpy and
// scipy: the distance ramp from the pixel centre to the geometric outline, shadows exact across
// x by erf). Each scene's tolerance is the sum of the error sources named in scenes.txt.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "quon/render/testing/fixture.h"

namespace quon::render::testing {
namespace {

const std::string kDir = std::string(VORLANE_SOURCE_DIR) + "/quon/render/tests/coverage/";

struct Scene {
  std::string name;
  uint32_t width = 0, height = 0;
  Instance record;
  std::string image, glyph;
  double tol = 0;
};

// The error sources a tolerance is made of; scenes.txt says what each stands for.
double tolerance(const std::string& sum) {
  const std::map<std::string, double> sources{
      {"0", 0}, {"q", 0.5 / 255}, {"o", 1.0 / 2048}, {"e", 0.0005}, {"f", 0.00001}};
  double total = 0;
  std::stringstream in(sum);
  std::string term;
  while (std::getline(in, term, '+'))
    total += sources.at(term);
  return total;
}

std::vector<float> numbers(const std::string& list) {
  std::vector<float> out;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ','))
    out.push_back(std::stof(item));
  return out;
}

std::vector<Scene> scenes() {
  std::ifstream in(kDir + "scenes.txt");
  std::vector<Scene> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream words(line);
    Scene s;
    words >> s.name >> s.width >> s.height;
    s.record = record(0);
    s.record.params = {};
    std::string item;
    while (words >> item) {
      auto eq = item.find('=');
      std::string key = item.substr(0, eq), value = item.substr(eq + 1);
      if (key == "image") {
        s.image = value;
      } else if (key == "glyph") {
        s.glyph = value;
      } else if (key == "tol") {
        s.tol = tolerance(value);
      } else {
        auto v = numbers(value);
        std::array<float, 4>* lane = key == "rect"     ? &s.record.rect
                                     : key == "radii"  ? &s.record.radii
                                     : key == "fill"   ? &s.record.fill
                                     : key == "border" ? &s.record.border
                                     : key == "params" ? &s.record.params
                                     : key == "uv"     ? &s.record.uv
                                                       : &s.record.clip;
        for (size_t i = 0; i < 4; ++i)
          (*lane)[i] = v[i];
      }
    }
    out.push_back(s);
  }
  return out;
}

struct Reference {
  uint32_t width = 0, height = 0;
  std::vector<float> values;  // RGBA and the edge mark per pixel
};

Reference load_reference(const std::string& name) {
  std::ifstream in(kDir + name + ".f32", std::ios::binary);
  Reference r;
  int channels = 0;
  in >> r.width >> r.height >> channels;
  in.get();
  r.values.resize(size_t{r.width} * r.height * 5);
  in.read(reinterpret_cast<char*>(r.values.data()), std::streamsize(r.values.size() * 4));
  return r;
}

// The test patterns the reference script uses.
void put_image(media::ImagePages& atlas, const std::string& size) {
  uint32_t w = std::stoul(size), h = std::stoul(size.substr(size.find('x') + 1));
  media::ImagePage page;
  page.width = w;
  page.height = h;
  page.pixels.resize(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &page.pixels[(size_t{y} * w + x) * 4];
      p[0] = uint8_t((x * 53 + y * 17) % 256);
      p[1] = uint8_t((x * 29 + y * 71 + 40) % 256);
      p[2] = uint8_t((x * x * 7 + y * 13 + 90) % 256);
      p[3] = (x + y) % 3 == 0 ? 128 : 255;
    }
  }
  page.mark_all_dirty();
  atlas.pages.push_back(std::move(page));
}

void put_glyph(text::Atlas& atlas, const std::string& spec) {
  uint32_t w = std::stoul(spec), h = std::stoul(spec.substr(spec.find('x') + 1));
  std::string at = spec.substr(spec.find('@') + 1);
  uint32_t ox = std::stoul(at), oy = std::stoul(at.substr(at.find(',') + 1));
  auto& page = atlas.primary;
  page.pixels.assign(size_t{text::Atlas::kWidth} * 2048, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      page.pixels[size_t{oy + y} * text::Atlas::kWidth + ox + x] = uint8_t((x * 41 + y * 23) % 256);
  page.dirty = true;
  page.dirty_from = 0;
  page.dirty_to = 2048;
}

struct Coverage : ::testing::TestWithParam<Scene> {};

TEST_P(Coverage, AgreesWithTheGeometricReference) {
  const Scene& s = GetParam();
  RenderContext t;
  if (!s.image.empty()) put_image(t.images, s.image);
  if (!s.glyph.empty()) put_glyph(t.atlas, s.glyph);
  Image image = t.render({s.record}, s.width, s.height);
  Reference ref = load_reference(s.name);
  ASSERT_EQ(ref.width, s.width) << "run tools/render_reference.py";
  ASSERT_EQ(ref.height, s.height);
  double worst = 0, worst_edge = 0;
  size_t failures = 0;
  for (uint32_t y = 0; y < s.height; ++y) {
    for (uint32_t x = 0; x < s.width; ++x) {
      size_t px = size_t{y} * s.width + x;
      bool edge = ref.values[px * 5 + 4] > 0.5f;
      for (int c = 0; c < 4; ++c) {
        double got = image.rgba[px * 4 + c] / 255.0;
        double want = ref.values[px * 5 + c];
        double error = std::fabs(got - want);
        (edge ? worst_edge : worst) = std::max(edge ? worst_edge : worst, error);
        if (error > s.tol && failures++ < 4) {
          ADD_FAILURE() << s.name << " pixel (" << x << ", " << y << ") channel " << c << ": "
                        << got << " against " << want << (edge ? " (edge)" : "");
        }
      }
    }
  }
  RecordProperty("worst", std::to_string(worst));
  RecordProperty("worst_edge", std::to_string(worst_edge));
  std::cout << s.name << ": worst " << worst * 255 << "/255, at edges " << worst_edge * 255
            << "/255\n";
}

INSTANTIATE_TEST_SUITE_P(Kinds, Coverage, ::testing::ValuesIn(scenes()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quon::render::testing
