// The title picker on the platform's single-choice list.

#include "sign_in_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

// Signs in first, because the titles on offer come from the sign-in reply, then opens the picker
// and answers it through the fake dialog. choose() takes the index of a label, or -1 for Close.
class TitlePickerTest : public SignInTest {
 protected:
  FakeListDialog& dialog() { return platform().list_dialog; }
  // Needs at least one list shown before, since back() on an empty vector is undefined; assert
  // that the dialog is open first.
  const FakeListDialog::Shown& last_shown() { return dialog().shown().back(); }
};

TEST_F(TitlePickerTest, ShowsTheLabelsWithTheStoredTitlePreselected) {
  struct Case {
    std::optional<std::string> stored;
    std::string shown_text;  // text of publishName_list_text when the picker opens
    int selected;
  };
  // "A" occurs twice under different stream names, so the cases can tell a first match from a last
  // one.
  const std::vector<Title> titles = {{"A", "s1"}, {"B", "s2"}, {"C", "s3", true}, {"A", "s4"}};
  // With "s2" stored and "A" on show, item 1 matches by stream name and items 0 and 3 by title, so
  // 3 is selected. The first row shows that the text on show counts for nothing when no title is
  // stored.
  const Case cases[] = {
      {std::nullopt, "B", 0},                  // nothing stored: the first
      {"s2", "B", 1},         {"s3", "x", 2},  // an MP4 title by its stream name
      {"gone", "A", 3},                        // by the title shown; the last match stays
      {"s2", "A", 3},                          // both rules count, the last matching item wins
      {"gone", "none", 0},
  };
  for (const Case& c : cases) {
    make();
    // Has to come before start(), which reads the record.
    if (c.stored) platform().record.preload({{"publishName_list_data", *c.stored}});
    start();
    sign_in(ok_reply(titles));
    screen()[el::publishName_list_text].set_text(c.shown_text);
    screen()[el::publishName_list_text].set_visible(true);
    ASSERT_TRUE(ui::user_click(screen(), "publishName_list_text"));
    ASSERT_TRUE(dialog().open());
    EXPECT_EQ(last_shown().title, "タイトル名(LIVE対応分)");
    EXPECT_EQ(last_shown().labels, (std::vector<std::string>{"A", "B", "MP4:C", "A"}));
    EXPECT_EQ(last_shown().close_label, "Close");
    EXPECT_EQ(last_shown().selected, c.selected)
        << c.stored.value_or("(none)") << " " << c.shown_text;
  }
}

TEST_F(TitlePickerTest, ChoosingATitleShowsAndStoresIt) {
  start();
  sign_in(ok_reply(two_titles));
  screen()[el::publishName_droplist_mc].set_visible(true);
  ASSERT_TRUE(ui::user_click(screen(), "publishName_droplist_mc"));
  // Counted after the sign-in, so that only the picker's own writes are measured from here.
  const int flushes = platform().record.flush_count();
  dialog().choose(0);
  EXPECT_FALSE(dialog().open());
  EXPECT_EQ(screen()[el::publishName_list_text].text(), "朝の会議");
  EXPECT_EQ(state().publishName_list_selectedIndex, 0);
  EXPECT_EQ(platform().record.flushed().at("publishName_list_data"),
            platform::StoredValue(std::string("s1")));
  EXPECT_EQ(platform().record.flush_count(), flushes + 1);

  // An MP4 label matches no title: nothing new is stored, the write still happens.
  t->app.account.title_picker.title_picker_show();
  dialog().choose(1);
  EXPECT_EQ(screen()[el::publishName_list_text].text(), "MP4:夜の会議");
  EXPECT_EQ(state().publishName_list_selectedIndex, 1);
  EXPECT_EQ(platform().record.flushed().at("publishName_list_data"),
            platform::StoredValue(std::string("s1")));
  EXPECT_EQ(platform().record.flush_count(), flushes + 2);

  // Close changes nothing.
  t->app.account.title_picker.title_picker_show();
  dialog().choose(-1);
  EXPECT_EQ(state().publishName_list_selectedIndex, 1);
  EXPECT_EQ(platform().record.flush_count(), flushes + 2);
}

TEST_F(TitlePickerTest, AFailedWriteSaysSo) {
  start();
  sign_in(ok_reply(two_titles));
  // Set only after the sign-in, so the failure hits the write made by the choice.
  platform().record.set_flush_failure("read-only");
  t->app.account.title_picker.title_picker_show();
  dialog().choose(0);
  // This is the picker's own wording, not the message the settings store shows when a plain flush
  // fails.
  EXPECT_EQ(prompt(), "書き込みエラー(read-only)");
}

TEST_F(TitlePickerTest, ThePickerStaysShutWhileBroadcasting) {
  start();
  sign_in(ok_reply(two_titles));
  state().publishName_list_enabled = false;
  // Called directly instead of through a click, so the refusal must come from the picker itself
  // and not from an unreachable element.
  t->app.account.title_picker.title_picker_show();
  EXPECT_TRUE(dialog().shown().empty());
}

}  // namespace
}  // namespace vexa::test
