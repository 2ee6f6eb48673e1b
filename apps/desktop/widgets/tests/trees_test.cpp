// Element trees of the widgets: the button's looks, sizes, pointer states and leading icons,
// the blocks, the option list with its keys and check marks, the divided list's separators, the
// navigation row, the round icon button, the switch and the drop-down field.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/widgets/flex.h"
#include "apps/desktop/widgets/tests/tree_reads.h"
#include "apps/desktop/widgets/widgets.h"
#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/element/text_spec.h"
#include "quon/element/visual.h"
#include "quon/text/icon.h"

namespace vorlane::widgets {
namespace trees_test {

namespace engine = quon::layout::engine;
using engine::Align;
using engine::Dimension;
using quon::element::Tx;
using tree_reads::find;

struct App {
  std::vector<size_t> picks;
  int presses = 0;
};

std::vector<std::string> keys_of(const El& root) {
  std::vector<std::string> out;
  if (root.key_) out.push_back(*root.key_);
  for (const El& c : root.children_) {
    auto more = keys_of(c);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

engine::Style style(const El& e) {
  return e.style.engine_style();
}

const quon::text::Icon* icon_of(const El& e) {
  return e.visual && e.visual->icon ? e.visual->icon->icon : nullptr;
}

std::string text_of(const El& e) {
  return e.text ? e.text->content : "<no text>";
}

bool pointer_cursor(const El& e) {
  return e.handlers && e.handlers->cursor &&
         e.handlers->cursor->kind == quon::element::cursor::Kind::Pointer;
}

bool has_press(const El& e) {
  return e.handlers && bool(e.handlers->on_press);
}

// Runs the element's press handler on the state.
void press(const El& e, App& app) {
  ASSERT_TRUE(has_press(e));
  Tx tx;
  e.handlers->on_press(quon::element::States::of(app), tx);
}

TEST(Flex, AlignmentReadsTheSameFromTheInlineAndTheFullStyle) {
  // An absolute inset moves the style into its full part; the alignment must land there too.
  for (bool full : {false, true}) {
    SCOPED_TRACE(full);
    El e = quon::element::el::row();
    if (full) e = std::move(e).absolute(3, 4);
    ASSERT_EQ(e.style.has_cold(), full);
    e = flex::space_between(flex::items_center(std::move(e)));
    EXPECT_EQ(style(e).align_items.keyword, Align::Center);
    EXPECT_EQ(style(e).justify_content.keyword, Align::SpaceBetween);
    e = flex::content_center(std::move(e));
    EXPECT_EQ(style(e).justify_content.keyword, Align::Center);
    EXPECT_EQ(style(e).align_items.keyword, Align::Center) << "the cross axis kept";
  }
}

TEST(ButtonTree, EachKindHasItsLookSizeAndPointerState) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Color white6{1, 1, 1, 0.06f}, white5{1, 1, 1, 0.05f};
  const Color quiet = palette::at(palette::control(), 0.5f);
  struct Case {
    const char* name;
    Btn button;
    // What the element shows.
    float height, radius, icon_size;
    bool gradient;
    Color fill, hover, border;
    float border_width, opacity;
    bool cursor;
    const quon::text::Icon* icon;
    float turn;
    Color ink;
  };
  const Color none{};
  const Case cases[] = {
      {"primary", Btn::primary("b", "Salvar"), 36, 14, 0, true, none, white6, none, 0, 1, true,
       nullptr, 0, palette::text_on_accent()},
      {"secondary, disabled, keeps its tint",
       Btn{.key = "b", .label = "x", .enabled = false, .kind = BtnKind::Secondary}, 36, 14, 0,
       false, palette::control(), white5, none, 0, 0.5f, false, nullptr, 0, palette::text()},
      {"outline, small, with an icon",
       Btn{.key = "b", .label = "x", .icon = &icons::PLUS, .small = true, .kind = BtnKind::Outline},
       32, 16, 14, false, none, quiet, palette::hairline(), 1, 1, true, &icons::PLUS, 0,
       palette::text()},
      {"ghost, disabled", Btn{.key = "b", .label = "x", .enabled = false, .kind = BtnKind::Ghost},
       36, 14, 0, false, none, quiet, none, 0, 0.5f, false, nullptr, 0, palette::text()},
      {"kind 7 draws as ghost", Btn{.key = "b", .label = "x", .kind = BtnKind(7)}, 36, 14, 0, false,
       none, quiet, none, 0, 1, true, nullptr, 0, palette::text()},
      {"kind 255 draws as ghost", Btn{.key = "b", .label = "x", .kind = BtnKind(255)}, 36, 14, 0,
       false, none, quiet, none, 0, 1, true, nullptr, 0, palette::text()},
      {"the spinner wins over the icon",
       Btn{.key = "b",
           .spinner = 1.25f,
           .label = "x",
           .icon = &icons::PLUS,
           .kind = BtnKind::Secondary},
       36, 14, 16, false, palette::control(), white5, none, 0, 1, true, &icons::LOADER, 1.25f,
       palette::text()},
      {"a non-finite spinner angle turns nothing",
       Btn{.key = "b", .spinner = nan, .label = "x", .small = true, .kind = BtnKind::Primary}, 32,
       16, 14, true, none, white6, none, 0, 1, true, &icons::LOADER, 0, palette::text_on_accent()},
      {"an infinite spinner angle turns nothing",
       Btn{.key = "b", .spinner = inf, .label = "x", .kind = BtnKind::Ghost}, 36, 14, 16, false,
       none, quiet, none, 0, 1, true, &icons::LOADER, 0, palette::text()},
      {"a colour replaces the look's ink",
       Btn{.key = "b",
           .label = "x",
           .icon = &icons::TRASH_2,
           .color = palette::danger(),
           .kind = BtnKind::Primary},
       36, 14, 16, true, none, white6, none, 0, 1, true, &icons::TRASH_2, 0, palette::danger()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Btn b = c.button;
    const El e = std::move(b).build();
    ASSERT_EQ(e.key_, std::optional<std::string>("b"));
    const engine::Style s = style(e);
    EXPECT_EQ(s.flex_direction, engine::FlexDirection::Row);
    EXPECT_EQ(s.size.height, Dimension::points(c.height));
    EXPECT_EQ(s.size.width, Dimension::auto_()) << "only full_width fills the container";
    EXPECT_EQ(s.padding.left, engine::LengthPercentage::points(12));
    EXPECT_EQ(s.padding.right, engine::LengthPercentage::points(12));
    EXPECT_EQ(s.gap.width, engine::LengthPercentage::points(8));
    EXPECT_EQ(s.align_items.keyword, Align::Center);
    EXPECT_EQ(s.justify_content.keyword, Align::Center);
    EXPECT_EQ(e.radii.top_left, c.radius);
    EXPECT_EQ(e.radii.bottom_right, c.radius);

    const bool gradient = e.visual && e.visual->gradient_stops;
    ASSERT_EQ(gradient, c.gradient);
    if (gradient) {
      const auto& g = *e.visual->gradient_stops;
      EXPECT_EQ(g.kind.tag, quon::element::GradientKind::kLinear);
      EXPECT_FLOAT_EQ(g.kind.values[0], std::numbers::pi_v<float>) << "pointing down";
      ASSERT_EQ(g.stops.size(), 2u);
      EXPECT_EQ(g.stops[0].position, 0);
      EXPECT_EQ(g.stops[0].color, palette::accent_top());
      EXPECT_EQ(g.stops[1].position, 1);
      EXPECT_EQ(g.stops[1].color, palette::accent_bottom());
    }
    EXPECT_EQ(e.fill, c.fill);
    EXPECT_EQ(e.hover_fill, c.hover);
    EXPECT_EQ(e.border_width, c.border_width);
    if (c.border_width > 0) {
      EXPECT_EQ(e.border_color, c.border);
    }
    EXPECT_EQ(e.opacity, c.opacity);
    EXPECT_EQ(pointer_cursor(e), c.cursor);
    EXPECT_FALSE(has_press(e)) << "the page attaches the handler";

    // The leading icon (when any), then the label.
    ASSERT_EQ(e.children_.size(), c.icon ? 2u : 1u);
    if (c.icon) {
      const El& i = e.children_[0];
      EXPECT_EQ(icon_of(i), c.icon);
      EXPECT_EQ(style(i).size.width, Dimension::points(c.icon_size));
      EXPECT_EQ(i.visual->icon->turn, c.turn);
      EXPECT_EQ(i.visual->icon->icon_color, c.ink);
    }
    const El& label = e.children_.back();
    EXPECT_EQ(label.text->font.size, 14);
    EXPECT_EQ(label.text->font.weight, 500);
    EXPECT_EQ(label.text->font.line_height, 20);
    EXPECT_EQ(label.text->font.family, "") << "the window's default family";
    EXPECT_EQ(label.text->color, c.ink);
  }
}

TEST(ButtonTree, PrimaryAndOutlineKeepTheirDefaultsAndFullWidthFills) {
  Btn p = Btn::primary("btn-save", "Salvar");
  EXPECT_EQ(p.key, "btn-save");
  EXPECT_EQ(p.label, "Salvar");
  EXPECT_EQ(p.kind, BtnKind::Primary);
  EXPECT_FALSE(p.spinner || p.icon || p.color || p.small || p.full_width);
  EXPECT_TRUE(p.enabled);
  const Btn o = Btn::outline("btn-link", "Conectar");
  EXPECT_EQ(o.kind, BtnKind::Outline);
  p.full_width = true;
  EXPECT_EQ(style(std::move(p).build()).size.width, Dimension::percent(1));
}

TEST(BlockTrees, TextsHaveTheirFontsColoursAndWrapping) {
  struct Text {
    const char* name;
    El element;
    std::vector<size_t> path;  // child indices down to the text
    std::string content;
    float size, weight, line_height, spacing;
    Color colour;
    bool wrap;
  };
  std::vector<Text> cases;
  cases.push_back({"page title",
                   page_header("Título", "Sub"),
                   {0},
                   "Título",
                   18,
                   600,
                   28,
                   -0.45f,
                   palette::text(),
                   false});
  cases.push_back({"page subtitle wraps",
                   page_header("Título", "Sub"),
                   {2},
                   "Sub",
                   14,
                   400,
                   19.25f,
                   0,
                   palette::text_muted(),
                   true});
  cases.push_back({"heading title",
                   heading("Seção", "Linha"),
                   {0},
                   "Seção",
                   14,
                   600,
                   20,
                   -0.35f,
                   palette::text(),
                   false});
  cases.push_back({"heading subtitle does not wrap",
                   heading("Seção", "Linha"),
                   {1},
                   "Linha",
                   12,
                   400,
                   16.5f,
                   0,
                   palette::text_muted(),
                   false});
  cases.push_back(
      {"description", desc("Texto"), {}, "Texto", 12, 400, 16.5f, 0, palette::text_muted(), true});
  cases.push_back({"label block title",
                   label_block("Rótulo", desc("d")),
                   {0},
                   "Rótulo",
                   14,
                   500,
                   20,
                   0,
                   palette::text(),
                   false});
  cases.push_back(
      {"alert title", alert("Falhou"), {1, 0}, "Erro", 14, 500, 20, 0, palette::danger(), false});
  cases.push_back({"alert message",
                   alert("Falhou"),
                   {1, 1},
                   "Falhou",
                   14,
                   400,
                   20,
                   0,
                   palette::at(palette::danger(), 0.9f),
                   true});
  cases.push_back({"status text",
                   status_line(icons::CHECK, "Pronto", palette::accent(), {}),
                   {1},
                   "Pronto",
                   14,
                   400,
                   20,
                   0,
                   palette::accent(),
                   false});
  for (const Text& c : cases) {
    SCOPED_TRACE(c.name);
    const El* e = &c.element;
    for (size_t i : c.path) {
      ASSERT_LT(i, e->children_.size());
      e = &e->children_[i];
    }
    ASSERT_TRUE(e->text);
    EXPECT_EQ(e->text->content, c.content);
    EXPECT_EQ(e->text->font.size, c.size);
    EXPECT_EQ(e->text->font.weight, c.weight);
    EXPECT_EQ(e->text->font.line_height, c.line_height);
    EXPECT_EQ(e->text->font.letter_spacing, c.spacing);
    EXPECT_EQ(e->text->font.family, "");
    EXPECT_EQ(e->text->color, c.colour);
    EXPECT_EQ(e->text->wrap, c.wrap);
  }
}

TEST(BlockTrees, TheBlocksAreShapedAsTheirRolesAsk) {
  const El block = label_block("T", desc("d"));
  EXPECT_EQ(style(block).flex_direction, engine::FlexDirection::Column);
  EXPECT_EQ(style(block).flex_grow, 1);
  EXPECT_EQ(style(block).min_size.width, Dimension::points(0));
  ASSERT_EQ(block.children_.size(), 3u);
  EXPECT_EQ(style(block.children_[1]).size.height, Dimension::points(2));
  EXPECT_EQ(text_of(block.children_[2]), "d") << "the description as given";

  const El a = alert("m");
  EXPECT_EQ(a.fill, palette::alert_fill());
  EXPECT_EQ(a.border_color, palette::hairline());
  EXPECT_EQ(a.border_width, 1);
  EXPECT_EQ(a.radii.top_left, 18);
  EXPECT_EQ(style(a).size.width, Dimension::percent(1));
  EXPECT_EQ(style(a).padding.top, engine::LengthPercentage::points(12));
  EXPECT_EQ(style(a).padding.left, engine::LengthPercentage::points(16));
  const El& icon_column = a.children_[0];
  EXPECT_EQ(style(icon_column).padding.top, engine::LengthPercentage::points(2));
  EXPECT_EQ(icon_of(icon_column.children_[0]), &icons::CIRCLE_ALERT);
  EXPECT_EQ(icon_column.children_[0].visual->icon->icon_color, palette::danger());

  std::vector<El> children;
  children.push_back(desc("a"));
  children.push_back(desc("b"));
  const El c = card(std::move(children));
  EXPECT_EQ(c.fill, palette::card());
  EXPECT_EQ(c.radii.top_left, 14);
  EXPECT_EQ(style(c).gap.height, engine::LengthPercentage::points(12));
  EXPECT_EQ(style(c).padding.left, engine::LengthPercentage::points(14));
  EXPECT_EQ(c.children_.size(), 2u);

  const El d = divider(palette::accent());
  EXPECT_EQ(style(d).size.height, Dimension::points(1));
  EXPECT_EQ(style(d).size.width, Dimension::percent(1));
  EXPECT_EQ(d.fill, palette::accent());
}

TEST(BlockTrees, TheStatusLineTurnsTheLoaderOnlyWithASpinner) {
  const El still = status_line(icons::MIC, "Ouvindo", palette::accent(), std::nullopt);
  EXPECT_EQ(icon_of(still.children_[0]), &icons::MIC);
  EXPECT_EQ(still.children_[0].visual->icon->icon_color, palette::accent());
  EXPECT_EQ(style(still.children_[0]).size.width, Dimension::points(16));
  EXPECT_EQ(style(still).gap.width, engine::LengthPercentage::points(12));
  EXPECT_EQ(style(still).align_items.keyword, Align::Center);
  const El busy = status_line(icons::MIC, "Carregando", palette::text_muted(), 2.5f);
  EXPECT_EQ(icon_of(busy.children_[0]), &icons::LOADER);
  EXPECT_EQ(busy.children_[0].visual->icon->turn, 2.5f);
  const El bad = status_line(icons::MIC, "x", palette::text(), std::nanf(""));
  EXPECT_EQ(bad.children_[0].visual->icon->turn, 0);
}

TEST(BlockTrees, SpinnersTurnOnceASecond) {
  const float pi = std::numbers::pi_v<float>;
  const std::pair<double, float> cases[] = {
      {0, 0}, {0.25, pi / 2}, {1.5, pi}, {-0.25, 1.5f * pi}, {std::nan(""), 0}, {INFINITY, 0}};
  for (const auto& [t, angle] : cases)
    EXPECT_NEAR(spinner_angle(t), angle, 1e-5f) << t;
}

TEST(BlockTrees, DividedPartsNeighboursOnly) {
  for (size_t n : {0u, 1u, 2u, 5u}) {
    SCOPED_TRACE(n);
    std::vector<El> items;
    for (size_t i = 0; i < n; ++i)
      items.push_back(quon::element::el::row().key("item" + std::to_string(i)));
    const El list = divided(std::move(items));
    EXPECT_EQ(list.fill, palette::card());
    EXPECT_EQ(list.radii.top_left, 14);
    ASSERT_EQ(list.children_.size(), n == 0 ? 0 : 2 * n - 1);
    for (size_t i = 0; i < list.children_.size(); ++i) {
      const El& c = list.children_[i];
      if (i % 2 == 0) {
        EXPECT_EQ(c.key_, std::optional<std::string>("item" + std::to_string(i / 2)));
      } else {
        EXPECT_EQ(c.fill, (Color{1, 1, 1, 0.056f})) << "white at 0.7 of the hairline's 0.08";
        EXPECT_EQ(style(c).size.height, Dimension::points(1));
      }
    }
  }
}

TEST(SelectListTree, RowsAreKeyedAfterTheListAndOnlyTheChosenOneIsChecked) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    size_t selected;
    std::optional<size_t> checked;
  };
  const Case cases[] = {
      {"the second of three", {"a", "b", "c"}, 1, 1},
      {"an index past the end marks nothing", {"a", "b", "c"}, 3, std::nullopt},
      {"an empty list", {}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    const El list = select_list("sel-mic", c.options, c.selected, std::nullopt,
                                on_pick([](App& a, size_t i) { a.picks.push_back(i); }));
    EXPECT_EQ(list.key_, std::optional<std::string>("sel-mic-list"));
    EXPECT_EQ(list.fill, palette::popover());
    EXPECT_EQ(list.border_color, palette::at(palette::text(), 0.1f));
    EXPECT_EQ(list.border_width, 1);
    EXPECT_EQ(list.radii.top_left, 22);
    EXPECT_EQ(style(list).padding.left, engine::LengthPercentage::points(4));
    ASSERT_TRUE(list.visual);
    ASSERT_EQ(list.visual->shadows.size(), 1u);
    const auto& sh = list.visual->shadows[0];
    EXPECT_EQ(sh.color, (Color{0, 0, 0, 0.4f}));
    EXPECT_EQ(sh.y, 10);
    EXPECT_EQ(sh.blur, 24);
    ASSERT_EQ(list.children_.size(), c.options.size());
    for (size_t i = 0; i < c.options.size(); ++i) {
      const El& row = list.children_[i];
      EXPECT_EQ(row.key_, std::optional<std::string>("sel-mic-opt" + std::to_string(i)));
      const engine::Style s = style(row);
      EXPECT_EQ(s.size.width, Dimension::percent(1));
      EXPECT_EQ(s.size.height, Dimension::points(36));
      EXPECT_EQ(s.align_items.keyword, Align::Center);
      EXPECT_EQ(s.justify_content.keyword, Align::SpaceBetween);
      EXPECT_EQ(row.radii.top_left, 18);
      EXPECT_EQ(row.hover_fill, palette::control());
      EXPECT_EQ(row.fill, Color{}) << "chosen or not, no fill";
      EXPECT_TRUE(pointer_cursor(row));
      EXPECT_EQ(row.role, "option");
      ASSERT_EQ(row.children_.size(), 2u);
      EXPECT_EQ(text_of(row.children_[0]), c.options[i]);
      const El& mark = row.children_[1];
      if (c.checked == i) {
        EXPECT_EQ(icon_of(mark), &icons::CHECK);
        EXPECT_EQ(style(mark).size.width, Dimension::points(14));
      } else {
        EXPECT_EQ(icon_of(mark), nullptr);
        EXPECT_EQ(style(mark).size.width, Dimension::points(14));
        EXPECT_EQ(style(mark).size.height, Dimension::points(14));
      }
      press(row, app);
    }
    std::vector<size_t> all(c.options.size());
    for (size_t i = 0; i < all.size(); ++i)
      all[i] = i;
    EXPECT_EQ(app.picks, all) << "every row calls the one handler with its index";
  }
}

TEST(SelectListTree, AMaximumHeightPutsTheRowsInAScrollingColumn) {
  OnPick pick = on_pick([](App&, size_t) {});
  const El list = select_list("translate", {"a", "b", "c", "d"}, 3, 120, pick);
  EXPECT_EQ(style(list).max_size.height, Dimension::points(120));
  ASSERT_EQ(list.children_.size(), 1u);
  const El& scroll = list.children_[0];
  EXPECT_EQ(scroll.key_, std::optional<std::string>("translate-scroll"));
  EXPECT_EQ(scroll.scroll_viewport, 0) << "a vertical scroll viewport";
  EXPECT_EQ(scroll.scroll_axes, quon::element::ScrollAxes::Vertical);
  EXPECT_EQ(style(scroll).min_size.height, Dimension::points(0));
  EXPECT_EQ(style(scroll).flex_shrink, 1);
  EXPECT_EQ(keys_of(scroll),
            (std::vector<std::string>{"translate-scroll", "translate-opt0", "translate-opt1",
                                      "translate-opt2", "translate-opt3"}));
  EXPECT_EQ(pick.use_count(), 5u) << "the caller's and one per row";
}

TEST(NavigationTrees, TheNavItemAndTheRoundButtonCarryTheirHandler) {
  App app;
  for (bool active : {true, false}) {
    SCOPED_TRACE(active);
    const El item = nav_item("settings", "Configurações", icons::SETTINGS, active,
                             [](App& a, Tx&) { ++a.presses; });
    EXPECT_EQ(item.key_, std::optional<std::string>("settings"));
    EXPECT_EQ(item.fill, active ? palette::popover() : Color{});
    EXPECT_EQ(item.hover_fill, palette::at(palette::popover(), 0.7f));
    EXPECT_EQ(item.radii.top_left, 14);
    EXPECT_EQ(style(item).size.height, Dimension::points(36));
    EXPECT_EQ(style(item).gap.width, engine::LengthPercentage::points(12));
    EXPECT_TRUE(pointer_cursor(item));
    EXPECT_EQ(icon_of(item.children_[0]), &icons::SETTINGS);
    EXPECT_EQ(item.children_[0].visual->icon->icon_color,
              active ? palette::accent() : palette::text_muted());
    EXPECT_EQ(text_of(item.children_[1]), "Configurações");
    press(item, app);
  }
  const El round = round_icon_button("set-close", "Fechar", icons::X, palette::control(),
                                     palette::text(), 32, 16, [](App& a, Tx&) { a.presses += 10; });
  EXPECT_EQ(round.key_, std::optional<std::string>("set-close"));
  EXPECT_EQ(style(round).size.width, Dimension::points(32));
  EXPECT_EQ(style(round).size.height, Dimension::points(32));
  EXPECT_EQ(style(round).justify_content.keyword, Align::Center);
  EXPECT_EQ(round.radii.top_left, 16) << "half the size";
  EXPECT_EQ(round.fill, palette::control());
  EXPECT_EQ(round.hover_fill, (Color{1, 1, 1, 0.04f}));
  ASSERT_EQ(round.children_.size(), 1u);
  EXPECT_EQ(icon_of(round.children_[0]), &icons::X);
  EXPECT_EQ(style(round.children_[0]).size.width, Dimension::points(16));
  press(round, app);
  EXPECT_EQ(app.presses, 12);
}

TEST(SwitchTree, TheSwitchTakesThePressAndItsThumbMovesBy16WhenOn) {
  App app;
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    const El row =
        switch_row("sw-dock", "Manter no Dock", "Ao fechar", on, [](App& a, Tx&) { ++a.presses; });
    EXPECT_FALSE(has_press(row));
    EXPECT_EQ(style(row).justify_content.keyword, Align::SpaceBetween);
    ASSERT_EQ(row.children_.size(), 2u);
    EXPECT_EQ(text_of(row.children_[0].children_[0]), "Manter no Dock");
    EXPECT_EQ(text_of(row.children_[0].children_[2]), "Ao fechar");
    const El* track = find(row, "sw-dock");
    ASSERT_TRUE(track);
    EXPECT_EQ(style(*track).size.width, Dimension::points(44));
    EXPECT_EQ(style(*track).size.height, Dimension::points(20));
    EXPECT_EQ(track->radii.top_left, 10);
    EXPECT_EQ(track->border_width, 2);
    EXPECT_EQ(track->border_color, on ? palette::accent() : Color{});
    EXPECT_EQ(track->fill, on ? palette::accent() : palette::white(0.09f));
    EXPECT_TRUE(pointer_cursor(*track));
    const El* thumb = find(row, "sw-dock-thumb");
    ASSERT_TRUE(thumb);
    EXPECT_EQ(style(*thumb).size.width, Dimension::points(24));
    EXPECT_EQ(style(*thumb).size.height, Dimension::points(16));
    EXPECT_EQ(thumb->radii.top_left, 8);
    EXPECT_EQ(thumb->fill, on ? palette::text_on_accent() : palette::text());
    EXPECT_EQ(thumb->visual->offset[0], on ? 16 : 0);
    press(*track, app);
  }
  EXPECT_EQ(app.presses, 2);
}

TEST(SelectFieldTree, TheValueTheTriggerAndTheOpenList) {
  const std::vector<std::string> mics{"Padrão do sistema", "USB", "Bluetooth"};
  struct Case {
    const char* name;
    size_t selected;
    bool open, muted_first;
    std::string value;
    Color ink;
  };
  const Case cases[] = {
      {"muted first at index 0", 0, false, true, "Padrão do sistema", palette::text_muted()},
      {"muted first elsewhere", 2, true, true, "Bluetooth", palette::text()},
      {"not muted at index 0", 0, true, false, "Padrão do sistema", palette::text()},
      {"an index past the end shows nothing", 3, true, false, "", palette::text()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    OnPick pick = on_pick([](App& a, size_t i) { a.picks.push_back(i); });
    const El field = select_field(
        "sel-mic", mics, c.selected, c.open, c.muted_first, [](App& a, Tx&) { ++a.presses; }, pick);
    EXPECT_EQ(field.key_, std::optional<std::string>("sel-mic"));
    EXPECT_EQ(style(field).flex_direction, engine::FlexDirection::Column);
    EXPECT_EQ(style(field).size.width, Dimension::percent(1));
    const El& trigger = field.children_.at(0);
    EXPECT_EQ(trigger.key_, std::optional<std::string>("sel-mic-trigger"));
    EXPECT_EQ(style(trigger).size.height, Dimension::points(36));
    EXPECT_EQ(trigger.radii.top_left, 22);
    EXPECT_EQ(trigger.fill, (Color{1, 1, 1, 0.05f}));
    EXPECT_EQ(trigger.hover_fill, (Color{1, 1, 1, 0.03f}));
    EXPECT_TRUE(pointer_cursor(trigger));
    EXPECT_EQ(text_of(trigger.children_[0]), c.value);
    EXPECT_EQ(trigger.children_[0].text->color, c.ink);
    EXPECT_EQ(icon_of(trigger.children_[1]), &icons::CHEVRON_DOWN);
    press(trigger, app);
    EXPECT_EQ(app.presses, 1);

    ASSERT_EQ(field.children_.size(), c.open ? 2u : 1u);
    if (!c.open) {
      EXPECT_EQ(pick.use_count(), 1u) << "a closed field drops the pick handler";
      continue;
    }
    const El& list = field.children_[1];
    EXPECT_EQ(list.key_, std::optional<std::string>("sel-mic-list"));
    EXPECT_EQ(list.overlay, 1);
    const engine::Style s = style(list);
    EXPECT_EQ(s.position, engine::Position::Absolute);
    EXPECT_EQ(s.inset.left, engine::LengthPercentageAuto::points(0));
    EXPECT_EQ(s.inset.top, engine::LengthPercentageAuto::points(40));
    EXPECT_EQ(s.size.width, Dimension::percent(1));
    std::vector<std::string> marked;
    for (const El& row : list.children_)
      if (icon_of(row.children_[1]) == &icons::CHECK) marked.push_back(*row.key_);
    if (c.selected < mics.size())
      EXPECT_EQ(marked, std::vector<std::string>{"sel-mic-opt" + std::to_string(c.selected)});
    else
      EXPECT_TRUE(marked.empty());
    press(list.children_[1], app);
    EXPECT_EQ(app.picks, std::vector<size_t>{1});
  }
}

TEST(SelectFieldTree, ComposedKeysAppendToTheOwnersKey) {
  const El field = select_field(
      "sel-mic", {"a", "b"}, 0, true, false, [](App&, Tx&) {}, on_pick([](App&, size_t) {}));
  EXPECT_EQ(keys_of(field), (std::vector<std::string>{"sel-mic", "sel-mic-trigger", "sel-mic-list",
                                                      "sel-mic-opt0", "sel-mic-opt1"}));
  const El sw = switch_row("sw-dock", "t", "d", false, [](App&, Tx&) {});
  EXPECT_EQ(keys_of(sw), (std::vector<std::string>{"sw-dock", "sw-dock-thumb"}));
}

}  // namespace trees_test
}  // namespace vorlane::widgets
