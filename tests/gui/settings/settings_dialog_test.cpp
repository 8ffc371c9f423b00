// The settings dialog and the sound pack it stores, opened through the main
// window's Settings button; the next cue plays from the chosen pack.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stockitem.h>
#include <wx/uiaction.h>

#include "gui/app/app_test_support.h"
#include "gui/main/main_frame_fixture.h"
#include "settings/config_dir.h"
#include "ui/settings/settings_dialog.h"

namespace zelvo::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

std::vector<std::string> entries_of(const wxChoice& choice) {
  std::vector<std::string> entries;
  for (unsigned i = 0; i < choice.GetCount(); ++i) entries.push_back(choice.GetString(i).utf8_string());
  return entries;
}

// A main window with pack folders under sounds/ (each holding the cue files
// named), on a clean slate of packs.
class SettingsTest : public MainFrameTest {
 protected:
  void SetUp() override {
    MainFrameTest::SetUp();
    fs::remove_all(work_dir() / "sounds");
    fake_sounds().reset();
  }
  static void pack(const char* name, std::initializer_list<const char*> cues = {}) {
    fs::create_directories(work_dir() / "sounds" / name);
    for (const char* cue : cues) std::ofstream(work_dir() / "sounds" / name / cue) << "RIFF";
  }
  static void click_settings(ui::MainFrame& window) { click(window.btn_settings); }
};

TEST_F(SettingsTest, DialogLayout) {
  pack("retro");
  auto* dialog = new ui::SettingsDialog(frame, app().user_config);
  // 300 x 150, grown only where the labels need it: the size the dialog asks
  // for. Once shown, a window manager's frame may take a few pixels of it.
  wxSize expected(300, 150);
  expected.IncTo(dialog->ClientToWindowSize(dialog->GetChildren().front()->GetBestSize()));
  EXPECT_EQ(dialog->GetSize(), expected);
  ASSERT_TRUE(show_and_wait(dialog));
  EXPECT_EQ(dialog->GetTitle(), "Settings");
  EXPECT_EQ(dialog->GetParent(), frame.get());

  auto* box = dynamic_cast<wxStaticBox*>(dialog->choice->GetParent());
  ASSERT_NE(box, nullptr) << "the choice sits inside its labelled box";
  EXPECT_EQ(box->GetLabel(), "&Sound Pack");
  EXPECT_GE(dialog->choice->GetSize().x, box->GetClientSize().x - 2 * 5 - 10) << "stretched across the box";

  auto* apply = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_OK));
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(apply->GetLabel(), "&Apply");
  EXPECT_EQ(dialog->GetDefaultItem(), apply);
  auto* cancel = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_CANCEL));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->GetLabel(), wxGetStockLabel(wxID_CANCEL));
  dialog->Destroy();
}

struct ApplyCase {
  const char* name;
  std::vector<const char*> packs;       // folders under sounds/
  std::optional<const char*> stored;    // "soundpack" before; absent: no member
  std::vector<std::string> entries;     // the choice's entries
  const char* preselected;
  std::optional<const char*> select;    // what the user picks, if anything
  int result;                           // how the dialog ends
  std::optional<const char*> saved;     // "soundpack" saved; absent: nothing saved
};

void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.name; }

class ApplySettings : public SettingsTest, public testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplySettings, StoresAndConfirmsOnlyOnApply) {
  const auto& c = GetParam();
  for (const char* name : c.packs) pack(name);
  if (c.stored) {
    app().user_config["soundpack"] = *c.stored;
  } else {
    app().user_config.erase("soundpack");
  }
  const nlohmann::json before = app().user_config;

  std::vector<std::string> entries;
  std::string preselected;
  fake_dialogs().expect_modal<ui::SettingsDialog>([&](ui::SettingsDialog& d) {
    EXPECT_EQ(d.GetParent(), frame.get());
    entries = entries_of(*d.choice);
    preselected = d.choice->GetStringSelection().utf8_string();
    if (c.select) {
      EXPECT_TRUE(d.choice->SetStringSelection(*c.select));
    }
    return c.result;
  });
  std::optional<nlohmann::json> file_when_boxed;
  fake_dialogs().on_box = [&](const MessageBoxCall&) { file_when_boxed = read_settings_file(); };
  if (c.saved) fake_dialogs().box_answers.push_back(wxOK);  // the confirmation

  click_settings(*frame);

  ASSERT_EQ(fake_dialogs().modals.size(), 1u);
  EXPECT_EQ(fake_dialogs().modals[0].title, "Settings");
  EXPECT_THAT(entries, ElementsAreArray(c.entries));
  EXPECT_EQ(preselected, c.preselected);
  if (c.saved) {
    auto expected = before;
    expected["soundpack"] = *c.saved;
    EXPECT_EQ(app().user_config, expected);
    ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
    const auto& box = fake_dialogs().boxes[0];
    EXPECT_EQ(box.text, "Settings have been applied.");
    EXPECT_EQ(box.title, "Settings Saved");
    EXPECT_EQ(box.style, wxOK | wxICON_INFORMATION);
    EXPECT_EQ(box.parent, nullptr);
    ASSERT_TRUE(file_when_boxed && file_when_boxed->is_object()) << "saved before the box";
    EXPECT_EQ((*file_when_boxed)["soundpack"], *c.saved);
  } else {
    EXPECT_EQ(app().user_config, before);
    EXPECT_THAT(fake_dialogs().boxes, IsEmpty());
    EXPECT_FALSE(fs::exists(settings::get_settings_path()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ApplySettings,
    testing::Values(
        ApplyCase{"NoSoundsFolder", {}, std::nullopt, {"default"}, "default", std::nullopt, wxID_OK, "default"},
        ApplyCase{"ApplyWithoutChange", {"retro", "Arcade", "default"}, "retro", {"Arcade", "default", "retro"},
                  "retro", std::nullopt, wxID_OK, "retro"},
        ApplyCase{"ChooseAnotherPack", {"retro"}, "default", {"default", "retro"}, "default", "retro", wxID_OK,
                  "retro"},
        // The stored pack's folder is gone: the first entry is selected and stored.
        ApplyCase{"RemovedPack", {"retro", "Arcade"}, "gone", {"Arcade", "default", "retro"}, "Arcade",
                  std::nullopt, wxID_OK, "Arcade"},
        ApplyCase{"Cancel", {"retro"}, "default", {"default", "retro"}, "default", "retro", wxID_CANCEL,
                  std::nullopt},
        ApplyCase{"CancelWithRemovedPack", {"retro"}, "gone", {"default", "retro"}, "default", std::nullopt,
                  wxID_CANCEL, std::nullopt}),
    [](const testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

// Escape pressed for real on the shown dialog, after another pack was
// picked: nothing is stored and no box is shown.
TEST_F(SettingsTest, EscapeCancels) {
  pack("retro");
  fake_dialogs().expect_modal<ui::SettingsDialog>([](ui::SettingsDialog& d) {
    d.SetReturnCode(0);
    EXPECT_TRUE(show_and_wait(&d));
    EXPECT_TRUE(d.choice->SetStringSelection("retro"));
    d.choice->SetFocus();
    EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == d.choice; }));
    wxUIActionSimulator keyboard;
    keyboard.Char(WXK_ESCAPE);
    EXPECT_TRUE(pump_until([&] { return d.GetReturnCode() != 0; }));
    EXPECT_EQ(d.GetReturnCode(), wxID_CANCEL);
    return d.GetReturnCode();
  });
  click_settings(*frame);
  ASSERT_EQ(fake_dialogs().modals.size(), 1u);
  EXPECT_EQ(app().user_config["soundpack"], "default");
  EXPECT_THAT(fake_dialogs().boxes, IsEmpty());
  EXPECT_FALSE(fs::exists(settings::get_settings_path()));
}

// The cue after Apply plays from the new pack, and a cue the pack lacks from
// "default"; going back to "default" takes effect just as soon.
TEST_F(SettingsTest, TheNextCuePlaysFromTheChosenPackFileByFile) {
  pack("default", {"receive.wav", "send.wav"});
  pack("retro", {"receive.wav"});
  auto choose = [&](const char* name) {
    fake_dialogs().expect_modal<ui::SettingsDialog>([name](ui::SettingsDialog& d) {
      EXPECT_TRUE(d.choice->SetStringSelection(name));
      return wxID_OK;
    });
    fake_dialogs().box_answers.push_back(wxOK);  // the confirmation
    click_settings(*frame);
  };
  const fs::path sounds = fs::canonical(work_dir() / "sounds");
  auto played = [&] {
    std::vector<std::string> relative;
    for (const auto& path : fake_sounds().played) relative.push_back(fs::relative(path, sounds).generic_string());
    fake_sounds().reset();
    return relative;
  };

  choose("retro");
  app().play_sound("receive.wav");
  app().play_sound("send.wav");
  EXPECT_THAT(played(), ElementsAre("retro/receive.wav", "default/send.wav"));

  choose("default");
  app().play_sound("receive.wav");
  EXPECT_THAT(played(), ElementsAre("default/receive.wav"));
}

}  // namespace
}  // namespace zelvo::test
