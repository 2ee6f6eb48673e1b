// The description of a pending file dialog, checked against jq's own key-sorted rendering, and
// the dialog every request is shown as in this program.
#include "quon/runtime/host/file_dialog_json.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/program_run.h"
#include "base/testing/temp_dir.h"

namespace quon::runtime::host::file_dialog {
namespace file_dialog_test {
namespace {

// jq -S: the same document with every object's keys sorted, pretty-printed by jq.
std::string sorted_by_jq(const std::string& json) {
  base::testing::TempDir dir;
  const auto in = dir.path() / "in.json";
  std::ofstream(in) << json;
  const base::testing::Ran r =
      base::testing::run_program("jq", {"-S", ".", in.string()}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

Request request(std::string title, Kind kind, std::vector<Filter> filters = {},
                std::optional<std::string> directory = {},
                std::optional<std::string> file_name = {}) {
  Request r;
  r.title = std::move(title);
  r.kind = uint8_t(kind);
  r.filters = std::move(filters);
  r.directory = std::move(directory);
  r.file_name = std::move(file_name);
  return r;
}

TEST(FileDialogJson, KeysAreSortedAndAbsentFieldsLeftOut) {
  struct Case {
    Request request;
    std::string want;
  } cases[] = {
      {request("Open a picture", Kind::Open, {{"Images", {"png", "jpg"}}, {"Anything", {}}}),
       R"({"filters":[{"extensions":["png","jpg"],"name":"Images"},{"extensions":[],"name":"Anything"}],"kind":"open","title":"Open a picture"})"},
      {request("Save", Kind::Save, {}, "/Users/me/Documents", "notes.txt"),
       R"({"directory":"/Users/me/Documents","fileName":"notes.txt","filters":[],"kind":"save","title":"Save"})"},
      {request("Pick a folder", Kind::Folder, {}, "/tmp"),
       R"({"directory":"/tmp","filters":[],"kind":"folder","title":"Pick a folder"})"},
  };
  for (const Case& c : cases) {
    const std::string dumped = to_json(c.request).dump();
    EXPECT_EQ(dumped, c.want);
    EXPECT_EQ(sorted_by_jq(dumped), sorted_by_jq(c.want));
    // Written in jq's sorted order already.
    EXPECT_EQ(to_json(c.request).dump(2) + "\n", sorted_by_jq(dumped));
  }
}

TEST(FileDialogShow, EveryDialogEndsWithTheMissingFeature) {
  const Result r = show_over(request("Open", Kind::Open));
  ASSERT_TRUE(std::holds_alternative<Failure>(r));
  EXPECT_EQ(std::get<Failure>(r).message, "file dialogs need Quon's native-file-dialog feature");
  Presenter p;
  EXPECT_FALSE(p.show(std::nullopt));
  EXPECT_FALSE(p.pending);
  Request save = request("Save", Kind::Save);
  save.id = 7;
  EXPECT_TRUE(p.show(save));
  ASSERT_TRUE(p.pending && p.pending->result);
  EXPECT_EQ(p.pending->id, 7u);
  EXPECT_EQ(*p.pending->result, (Result{Failure{kNoNativeDialogs}}));
}

}  // namespace
}  // namespace file_dialog_test
}  // namespace quon::runtime::host::file_dialog
