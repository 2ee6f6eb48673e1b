// The dictionary's model over inline services and a backend whose saves fail on demand: word
// normalisation, duplicates by full lower case, the optimistic list with its backup and
// sequence, and the page's grid and dialog.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/views/dictionary.h"
#include "apps/desktop/views/state.h"
#include "apps/desktop/views/tests/counting_backend.h"
#include "apps/desktop/widgets/tests/tree_reads.h"
#include "base/unicode_char.h"

namespace vorlane::views {
namespace dictionary_test {

using dictionary::normalize_word;
using testing::Rig;
using widgets::El;
using widgets::tree_reads::find;
using Terms = std::vector<std::string>;

// A state whose dictionary page was shown and loaded with `terms`.
struct Loaded : Rig {
  explicit Loaded(const Terms& terms) {
    api::SettingsUpdate u;
    u.dictionary_terms = terms;
    (void)backend->inner->save_settings(u);
    state.select_view(View::Dictionary);
    state.drain();
  }
  // Types into the dialog's field and saves, as Enter does.
  void save(std::string_view text) {
    state.dictionary.input = quon::edit::TextEdit(text);
    state.dictionary.save_word(state.services);
  }
};

TEST(NormalizeWord, SplitsAtEveryWhiteSpaceCharacter) {
  // The 25 characters with the White_Space property (Unicode PropList.txt).
  const std::u32string white =
      U"\t\n\v\f\r \u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004"
      U"\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f"
      U"\u3000";
  ASSERT_EQ(white.size(), 25u);
  for (char32_t c : white) {
    const std::string ws = base::encode_utf8(std::u32string(1, c));
    SCOPED_TRACE(uint32_t(c));
    EXPECT_EQ(normalize_word(ws + "Ana" + ws + ws + ws + "Silva" + ws), "Ana Silva");
  }
  EXPECT_EQ(normalize_word("  Ana   Silva "), "Ana Silva");
  EXPECT_EQ(normalize_word(" \t \t"), "");
  EXPECT_EQ(normalize_word("São\u200bPaulo"), "São\u200bPaulo");  // zero width: not white space
  EXPECT_EQ(normalize_word("ÉDIPO"), "ÉDIPO");                    // case as typed
}

TEST(Dictionary, SavingAWordValidatesItAndAppendsIt) {
  Loaded rig({"Vorlane", "Quillmind"});
  Dictionary& d = rig.state.dictionary;
  ASSERT_EQ(d.terms, (Terms{"Vorlane", "Quillmind"}));
  d.add_word();
  rig.save(" \t ");
  EXPECT_EQ(d.message, "Digite uma palavra para salvar no dicionário.");
  EXPECT_TRUE(d.dialog_open);
  rig.save("VORLANE");  // capitals against an existing term
  EXPECT_EQ(d.message, "Esta palavra já está no dicionário.");
  EXPECT_TRUE(d.dialog_open);
  rig.save("  Ana   Silva ");
  EXPECT_FALSE(d.dialog_open);
  EXPECT_FALSE(d.message);
  EXPECT_EQ(d.terms, (Terms{"Vorlane", "Quillmind", "Ana Silva"}));
  EXPECT_EQ(d.backup, (Terms{"Vorlane", "Quillmind"}));
  rig.state.drain();
  EXPECT_FALSE(d.backup);
  EXPECT_EQ(rig.backend->inner->engine_snapshot().dictionary_terms, *d.terms);
  rig.save("ana silva");  // the dialog is closed: nothing happens
  EXPECT_EQ(rig.backend->count("save_settings"), 1);
}

TEST(Dictionary, DuplicatesCompareByFullLowerCase) {
  Loaded rig({"Straße", "ΟΔΟΣ"});
  Dictionary& d = rig.state.dictionary;
  d.add_word();
  rig.save("STRASSE");  // lower case "strasse" differs from "straße"
  EXPECT_FALSE(d.message);
  d.add_word();
  rig.save("οδος");  // final sigma: "ΟΔΟΣ" lowers to "οδος"
  EXPECT_EQ(d.message, "Esta palavra já está no dicionário.");
}

TEST(Dictionary, EditingReplacesInPlaceAndSkipsOnlyTheOldTerm) {
  Loaded rig({"vorlane", "Quillmind", "vorlane", "Brinmoor"});
  Dictionary& d = rig.state.dictionary;
  d.edit_word("Quillmind");
  rig.save("BRINMOOR");
  EXPECT_EQ(d.message, "Esta palavra já está no dicionário.");
  EXPECT_EQ(d.terms, (Terms{"vorlane", "Quillmind", "vorlane", "Brinmoor"}));
  d.edit_word("vorlane");
  EXPECT_FALSE(d.message);  // opening the dialog clears the message
  rig.save("Vorlane");
  EXPECT_FALSE(d.message);
  EXPECT_EQ(d.terms, (Terms{"Vorlane", "Quillmind", "Vorlane", "Brinmoor"}));
}

TEST(Dictionary, DeletingRemovesEveryEqualEntryAndTheLatestReplyDecides) {
  Loaded rig({"a", "b", "a", "A", "c"});
  Dictionary& d = rig.state.dictionary;
  rig.backend->save_failures = {"offline", ""};
  d.delete_term("a", rig.state.services);
  EXPECT_EQ(d.terms, (Terms{"b", "A", "c"}));
  d.delete_term("b", rig.state.services);
  EXPECT_EQ(d.terms, (Terms{"A", "c"}));
  rig.state.drain();  // the first (failed) reply is stale
  EXPECT_EQ(d.terms, (Terms{"A", "c"}));
  EXPECT_FALSE(d.message);
  EXPECT_FALSE(d.backup);
}

TEST(Dictionary, AFailedSaveRestoresTheListAndShowsTheMessageAbovePage) {
  Loaded rig({"a", "b"});
  Dictionary& d = rig.state.dictionary;
  rig.backend->save_failures = {"disk full"};
  d.add_word();
  rig.save("c");
  rig.state.drain();
  EXPECT_EQ(d.terms, (Terms{"a", "b"}));
  EXPECT_EQ(d.message, "disk full");
  El page = dictionary::view(d, 0);
  EXPECT_NE(find(page, "term1"), nullptr);
  EXPECT_EQ(find(page, "term2"), nullptr);
  d.add_word();
  EXPECT_FALSE(d.message);
}

TEST(Dictionary, NothingIsSavedBeforeTheFirstLoad) {
  Rig rig;
  Dictionary& d = rig.state.dictionary;
  d.persist_terms({"x"}, rig.state.services);
  d.add_word();
  rig.state.dictionary.input = quon::edit::TextEdit("x");
  d.save_word(rig.state.services);
  EXPECT_FALSE(d.terms);
  EXPECT_FALSE(d.dialog_open);
  EXPECT_EQ(rig.backend->count("save_settings"), 0);
  d.on_loaded(std::unexpected(std::string("no backend")));
  EXPECT_FALSE(d.loading);
  EXPECT_EQ(d.load_error, "no backend");
}

TEST(Dictionary, ShowingThePageClearsTheLoadErrorAndTheDialogButNotTheMessage) {
  Loaded rig({"a"});
  Dictionary& d = rig.state.dictionary;
  d.edit_word("a");
  d.message = "kept";
  d.load_error = "old";
  rig.state.select_view(View::Dictionary);
  EXPECT_FALSE(d.loading);  // a list is known
  EXPECT_FALSE(d.load_error);
  EXPECT_FALSE(d.dialog_open);
  EXPECT_FALSE(d.editing);
  EXPECT_EQ(d.message, "kept");
}

TEST(DictionaryPage, SevenTermsFillThreeRowsOfThree) {
  Dictionary d;
  d.loading = false;
  d.terms = Terms{"a", "b", "c", "d", "e", "f", "g"};
  El page = dictionary::view(d, 0);
  const El* first = find(page, "term0");
  ASSERT_NE(first, nullptr);
  const El* grid = nullptr;
  for (const El& block : page.children_)
    for (const El& row : block.children_)
      for (const El& cell : row.children_)
        if (!cell.children_.empty() && &cell.children_[0] == first) grid = &block;
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->children_.size(), 3u);
  for (const El& row : grid->children_)
    EXPECT_EQ(row.children_.size(), 3u);
  const El& last = grid->children_[2];
  ASSERT_EQ(last.children_[0].children_.size(), 1u);
  EXPECT_EQ(last.children_[0].children_[0].key_, "term6");
  EXPECT_TRUE(last.children_[1].children_.empty());
  EXPECT_TRUE(last.children_[2].children_.empty());
  EXPECT_NE(find(page, "dict-add"), nullptr);
  d.terms = Terms{};
  EXPECT_NE(find(dictionary::view(d, 0), "dict-add-empty"), nullptr);
}

TEST(DictionaryPage, TheSaveButtonWaitsForAWord) {
  Dictionary d;
  d.add_word();
  for (const auto& [text, enabled] : std::vector<std::pair<std::string, bool>>{
           {"", false}, {" \t\u3000", false}, {" x ", true}}) {
    d.input = quon::edit::TextEdit(text);
    El dialog = dictionary::dialog(d);
    const El* save = find(dialog, "dict-save");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->disabled, !enabled) << text;
    EXPECT_EQ(bool(save->handlers), enabled) << text;
  }
  const El dialog = dictionary::dialog(d);
  const El* card = find(dialog, "dict-dialog");
  ASSERT_NE(card, nullptr);
  EXPECT_NE(find(*card, "dict-close"), nullptr);
  EXPECT_NE(find(*card, "dict-input"), nullptr);
}

}  // namespace dictionary_test
}  // namespace vorlane::views
