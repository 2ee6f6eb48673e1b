// The styles page's model over inline services and a backend whose saves fail on demand: the
// choice's refusals, saves and reverts, the translate table, and the page's rows and pop-up.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/views/state.h"
#include "apps/desktop/views/styles.h"
#include "apps/desktop/views/tests/counting_backend.h"
#include "apps/desktop/widgets/tests/tree_reads.h"
#include "quon/element/handlers.h"
#include "quon/element/text_spec.h"

namespace vorlane::views {
namespace styles_test {

using namespace std::chrono_literals;
using quon::element::Tx;
using testing::Rig;
using widgets::El;
using widgets::tree_reads::find;

// Chooses with the state's account and services, as the page's handlers do.
bool choose(Rig& rig, std::string_view style) {
  return rig.state.rules.select_style(style, rig.state.account, rig.state.services);
}

TEST(Rules, TranslateStylesAreTestedOnBytes) {
  struct Case {
    std::string_view id;
    bool translate;
    std::optional<size_t> index;
  };
  for (const Case& c : std::vector<Case>{{"translate_en", true, 0},
                                         {"translate_de", true, 3},
                                         {"translate_ru", true, 9},
                                         {"translate_", true, std::nullopt},
                                         {"translate_xx", true, std::nullopt},
                                         {"translate_dee", true, std::nullopt},
                                         {"translate", false, std::nullopt},
                                         {"Translate_de", false, std::nullopt},
                                         {"formal", false, std::nullopt}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(is_translate_style(c.id), c.translate);
    EXPECT_EQ(rules::translate_index(c.id), c.index);
  }
  EXPECT_EQ(rules::translate_label("translate_dee"), "inglês");
  EXPECT_EQ(rules::translate_label("translate_ko"), "coreano");
  EXPECT_EQ(rules::translate_choices(),
            (std::vector<std::string>{"inglês", "espanhol", "francês", "alemão", "italiano",
                                      "português", "japonês", "chinês", "coreano", "russo"}));
}

TEST(Rules, LoadingTakesTheStyleAndOnlyATranslateOneNamesTheLanguage) {
  Rules r;
  EXPECT_TRUE(r.loading);
  api::SettingsState s;
  s.snapshot.prompt_mode = "casual";
  r.on_loaded(s);
  EXPECT_FALSE(r.loading);
  EXPECT_EQ(r.mode, "casual");
  EXPECT_EQ(r.last_translate, "translate_en");
  s.snapshot.prompt_mode = "translate_fr";
  r.on_loaded(s);
  EXPECT_EQ(r.last_translate, "translate_fr");
  r.on_loaded(std::unexpected(std::string("no settings")));
  EXPECT_EQ(r.load_error, "no settings");
  EXPECT_EQ(r.mode, "translate_fr");
}

TEST(Rules, OpeningKeepsTheSaveMessageAndClosesThePopup) {
  Rig rig;
  rig.state.rules.save_error = "old";
  rig.state.rules.load_error = "x";
  rig.state.rules.translate_open = true;
  rig.state.select_view(View::Styles);
  EXPECT_TRUE(rig.state.rules.loading);
  EXPECT_FALSE(rig.state.rules.load_error);
  EXPECT_FALSE(rig.state.rules.translate_open);
  EXPECT_EQ(rig.state.rules.save_error, "old");
  rig.state.drain();
  EXPECT_FALSE(rig.state.rules.loading);
}

TEST(Rules, TheSameStyleAgainSavesNothingButClosesThePopup) {
  Rig rig;
  rig.state.account = AccountState::SignedIn;
  rig.state.rules.save_error = "old";
  rig.state.rules.translate_open = true;
  EXPECT_FALSE(choose(rig, "fast"));
  EXPECT_FALSE(rig.state.rules.translate_open);
  EXPECT_EQ(rig.state.rules.save_error, "old");
  EXPECT_EQ(rig.state.rules.seq, 0u);
  EXPECT_EQ(rig.backend->count("save_settings"), 0);
}

TEST(Rules, SignedOutOnlyFastIsSaved) {
  for (AccountState account : {AccountState::Unknown, AccountState::SignedOut}) {
    Rig rig;
    rig.state.account = account;
    rig.state.rules.mode = "formal";
    rig.state.rules.save_error = "old";
    EXPECT_TRUE(choose(rig, "casual"));
    EXPECT_EQ(rig.state.rules.mode, "formal");
    EXPECT_FALSE(rig.state.rules.save_error);
    EXPECT_TRUE(choose(rig, "translate_de"));
    EXPECT_EQ(rig.state.rules.last_translate, "translate_en");
    EXPECT_EQ(rig.backend->count("save_settings"), 0);
    EXPECT_FALSE(choose(rig, "fast"));
    EXPECT_EQ(rig.state.rules.mode, "fast");
    EXPECT_EQ(rig.state.rules.previous, "formal");
    rig.state.drain();
    EXPECT_EQ(rig.backend->count("save_settings"), 1);
    EXPECT_EQ(rig.backend->inner->engine_snapshot().prompt_mode, "fast");
    EXPECT_FALSE(rig.state.rules.previous);
  }
}

TEST(Rules, AnOlderFailureIsIgnoredWhileTheLatestDecides) {
  Rig rig;
  rig.state.account = AccountState::SignedIn;
  rig.backend->save_failures = {"offline", ""};
  EXPECT_FALSE(choose(rig, "formal"));  // A: fails
  EXPECT_FALSE(choose(rig, "casual"));  // B: succeeds
  EXPECT_EQ(rig.state.rules.seq, 2u);
  rig.state.drain();
  EXPECT_EQ(rig.state.rules.mode, "casual");
  EXPECT_FALSE(rig.state.rules.save_error);
  EXPECT_FALSE(rig.state.rules.previous);
}

TEST(Rules, AFailedLatestSaveGoesBackToWhatTheEarlierOnesStored) {
  struct Case {
    std::deque<std::string> outcomes;  // of A ("formal") then B ("casual"); "" stores
    std::string stored;
  };
  for (const Case& c : std::vector<Case>{{{"", "offline"}, "formal"},
                                         {{"offline", "offline"}, "fast"},
                                         {{"offline", ""}, "casual"},
                                         {{"", ""}, "casual"}}) {
    SCOPED_TRACE(c.stored);
    Rig rig;
    rig.state.account = AccountState::SignedIn;
    rig.backend->save_failures = c.outcomes;
    choose(rig, "formal");
    choose(rig, "casual");
    rig.state.drain();
    EXPECT_EQ(rig.backend->inner->engine_snapshot().prompt_mode, c.stored);
    EXPECT_EQ(rig.state.rules.mode, c.stored);
    EXPECT_FALSE(rig.state.rules.previous);
  }
}

TEST(Rules, AFailureRevertsOnlyTheStyleStillShown) {
  {  // a reload changed the style before the failure arrived
    Rig rig;
    rig.state.account = AccountState::SignedIn;
    rig.backend->save_failures = {"offline"};
    choose(rig, "formal");
    api::SettingsState reloaded;
    reloaded.snapshot.prompt_mode = "yoda";
    rig.state.rules.on_loaded(reloaded);
    rig.state.drain();
    EXPECT_EQ(rig.state.rules.mode, "yoda");
    EXPECT_EQ(rig.state.rules.save_error, "offline");
  }
  {  // a failed translate style after a base style
    Rig rig;
    rig.state.account = AccountState::SignedIn;
    choose(rig, "formal");
    rig.state.drain();
    rig.backend->save_failures = {"offline"};
    choose(rig, "translate_de");
    EXPECT_EQ(rig.state.rules.last_translate, "translate_de");
    rig.state.drain();
    EXPECT_EQ(rig.state.rules.mode, "formal");
    EXPECT_EQ(rig.state.rules.last_translate, "translate_de");
    EXPECT_EQ(rig.state.rules.save_error, "offline");
    EXPECT_FALSE(rig.state.rules.previous);
  }
  {  // a failed base style after a translate one names that language again
    Rig rig;
    rig.state.account = AccountState::SignedIn;
    choose(rig, "translate_ja");
    rig.state.drain();
    rig.state.rules.last_translate = "translate_ko";
    rig.backend->save_failures = {"offline"};
    choose(rig, "casual");
    rig.state.drain();
    EXPECT_EQ(rig.state.rules.mode, "translate_ja");
    EXPECT_EQ(rig.state.rules.last_translate, "translate_ja");
  }
}

TEST(StylesPage, RowsKeepThreeChildrenAndTheTranslateRowSitsBeforeTheLast) {
  Rules r;
  r.loading = false;
  r.mode = "translate_de";
  r.last_translate = "translate_xx";
  for (AccountState account : {AccountState::SignedOut, AccountState::SignedIn}) {
    El page = rules::view(r, account, 0);
    const El* fast = find(page, "style-fast");
    ASSERT_NE(fast, nullptr);
    const El* list = nullptr;
    std::function<void(const El&)> parent_of = [&](const El& e) {
      for (const El& c : e.children_) {
        if (&c == fast) list = &e;
        parent_of(c);
      }
    };
    parent_of(page);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> keys;
    for (const El& row : list->children_) {
      keys.push_back(row.key_.value_or(""));
      EXPECT_EQ(row.children_.size(), 3u) << keys.back();
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"style-fast", "style-formal", "style-casual",
                                              "style-relaxado", "style-translate", "style-yoda"}));
    // Signed out: the other base styles are dimmed as locked, "fast" and the chosen row not.
    EXPECT_EQ(find(page, "style-formal")->opacity, account == AccountState::SignedIn ? 1 : 0.8f);
    EXPECT_EQ(find(page, "style-fast")->opacity, 1);
    EXPECT_EQ(find(page, "style-translate")->opacity, 1);  // selected for every language
    const El* trigger = find(page, "translate-trigger");
    ASSERT_NE(trigger, nullptr);
    const El& label = trigger->children_.at(0);
    ASSERT_TRUE(label.text);
    EXPECT_EQ(label.text->content, "inglês");  // an identifier not in the table
    ASSERT_EQ(label.text->spans.size(), 1u);
    EXPECT_EQ(label.text->spans[0].start, 0u);
    EXPECT_EQ(label.text->spans[0].end, std::string_view("inglês").size());
    EXPECT_TRUE(label.text->spans[0].background);
  }
}

// Presses the row with the key on the page as the state now draws it.
void press(State& s, const std::string& key) {
  El page = rules::view(s.rules, s.account, 0);
  const El* row = find(page, key);
  ASSERT_TRUE(row && row->handlers && row->handlers->on_press) << key;
  Tx tx;
  row->handlers->on_press(quon::element::States::of(s), tx);
}

TEST(StylesPage, QuickPicksAreStoredInTheOrderTheyWereMade) {
  Rig rig{.inline_mode = false};
  State& s = rig.state;
  s.account = AccountState::SignedIn;
  s.rules.loading = false;
  // The first pick's save holds back until another one has been applied: saves that run side
  // by side let the second overtake it. The bound only ends the wait when they are kept in
  // order, where the second cannot start first.
  rig.backend->before_save = [&](const api::SettingsUpdate& u) {
    if (u.prompt_mode == "formal") (void)rig.backend->wait_saved(1, 500ms);
  };
  press(s, "style-formal");
  press(s, "style-casual");
  ASSERT_TRUE(s.services.wait_for_threads(10s));
  s.drain();
  EXPECT_EQ(rig.backend->inner->engine_snapshot().prompt_mode, "casual");
  EXPECT_EQ(s.rules.mode, "casual");
  EXPECT_FALSE(s.rules.save_error);
}

TEST(StylesPage, ThePopupIsTheCatcherAndTheAnchoredList) {
  Rules r;
  EXPECT_TRUE(rules::translate_popup(r).empty());
  r.translate_open = true;
  r.last_translate = "translate_it";
  std::vector<El> popup = rules::translate_popup(r);
  ASSERT_EQ(popup.size(), 2u);
  EXPECT_EQ(popup[0].key_, "translate-catcher");
  ASSERT_TRUE(popup[1].anchor_spec);
  EXPECT_EQ(popup[1].anchor_spec->key, "translate-trigger");
  EXPECT_EQ(popup[1].anchor_spec->gap, 6);
  EXPECT_EQ(popup[1].anchor_spec->side, 1);   // below
  EXPECT_EQ(popup[1].anchor_spec->align, 0);  // start
  EXPECT_NE(find(popup[1], "translate-opt9"), nullptr);
  EXPECT_EQ(find(popup[1], "translate-opt10"), nullptr);
}

}  // namespace styles_test
}  // namespace vorlane::views
