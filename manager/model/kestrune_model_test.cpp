#include "manager/model/kestrune_model.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <tuple>

#include "manager/game/exe_patcher.h"
#include "manager/mods/file_access.h"
#include "platform/file.h"
#include "platform/path.h"
#include "tests/support/game_archive.h"
#include "tests/support/scratch_game.h"
#include "tests/support/scripted_messenger.h"
#include "tests/support/system_reason.h"

namespace kestrune {
namespace {

using namespace std::string_literals;

const std::string kUnpatched = "MZ..imagehlp.dll\0..."s;
const std::string kPatched = "MZ..varnlode.dll\0..."s;

// The dialog's side of a session in a scratch game folder with the game's executable.
class ModelTest : public ::testing::Test {
 protected:
  ModelTest() {
    Game.Write("Veltrix.exe", kUnpatched);
    std::filesystem::create_directory("mods");
  }

  // Opens the dialog; false when it would end the program.
  bool Open() {
    Model = std::make_unique<KestruneModel>(Messenger, Game.Dir.Path.string());
    View = DialogView{};
    return Model->Initialise(View);
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (const ModRow& row : View.Rows) titles.push_back(row.Texts[0]);
    return titles;
  }

  testing_support::ScratchGame Game;
  testing_support::ScriptedMessenger Messenger;
  std::unique_ptr<KestruneModel> Model;
  DialogView View;
};

TEST_F(ModelTest, AFirstStartCreatesTheSettingsAndTheFirstSaveAddsTheManagersOwn) {
  ASSERT_TRUE(Open());
  const std::string created =
      "[VARNLODE]\r\nEnabled=1\r\nPlaceTocAtEnd=1\r\nLogType=\r\nLogFile=varnlode.log\r\n"
      "ModsDbIni=mods\\modsDB.ini\r\nEnableSaveFileRedirection=1\r\nSaveFileFallback=varnlode."
      "sav\r\n"
      "HandleCpksWithoutExtFiles=0\r\nReadBlockSizeKB=4096\r\n";
  EXPECT_EQ(Game.Read("varnlode.ini"), created);
  EXPECT_TRUE(Messenger.Take().empty());
  EXPECT_EQ(Model->ModsDbPath(), "mods\\modsDB.ini");
  EXPECT_TRUE(View.EnableMods && View.SaveRedirection && View.SaveRedirectionEnabled);
  EXPECT_FALSE(View.ScanExe || View.CheckUpdates || View.Renderer || View.RendererOptionsEnabled);
  EXPECT_FALSE(View.RestoreSaveEnabled || View.DownloadUpdateEnabled);
  EXPECT_TRUE(View.Rows.empty());  // the no-mods row

  Model->SaveAll(View);
  EXPECT_EQ(Game.Read("varnlode.ini"),
            created +
                "[Kestrune]\r\nFirstTime=0\r\nScanExe=2\r\nCheckUpdates=0\r\nEnableRenderer=0\r\n"
                "EnableRingCap=0\r\n");
  EXPECT_EQ(Game.Read("mods\\modsDB.ini"),
            "[Main]\r\nReverseLoadOrder=1\r\nActiveModCount=0\r\n");  // a missing database: "Bottom
                                                                      // To Top"
}

TEST_F(ModelTest, EveryStartForcesTwoValuesAndReadsTheRest) {
  const struct {
    const char* Settings;
    const char* PatchStatus;
    bool SupportActive, ScanBox, EnableMods;
    const char* ModsDbPath;
    const char* SavedScanExe;
  } cases[] = {
      {"[VARNLODE]\r\nReadBlockSizeKB=64\r\nHandleCpksWithoutExtFiles=1\r\n", "Mods Disabled",
       false, false, true, "mods/modsDB.ini", "2"},
      {"[Kestrune]\r\nScanExe=0\r\n", "Not Scanned", true, false, true, "mods/modsDB.ini", "0"},
      {"[Kestrune]\r\nScanExe=1\r\n[VARNLODE]\r\nModsDbIni=my\\db.ini\r\n", "Mods Disabled", false,
       true, true, "my\\db.ini", "1"},
      {"[Kestrune]\r\nScanExe=5\r\n[VARNLODE]\r\nEnabled=0\r\n", "Mods Disabled", false, false,
       false, "mods/modsDB.ini", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Settings);
    Game.Write("varnlode.ini", c.Settings);
    ASSERT_TRUE(Open());
    const std::string settings = Game.Read("varnlode.ini");
    EXPECT_NE(settings.find("ReadBlockSizeKB=4096\r\n"), std::string::npos);
    EXPECT_NE(settings.find("HandleCpksWithoutExtFiles=0\r\n"), std::string::npos);
    EXPECT_EQ(settings.find("LogFile"), std::string::npos);  // the file existed
    EXPECT_EQ(View.PatchStatus, c.PatchStatus);
    EXPECT_EQ(Model->ModSupportActive(), c.SupportActive);
    EXPECT_EQ(View.ScanExe, c.ScanBox);
    EXPECT_EQ(View.EnableMods, c.EnableMods);
    EXPECT_EQ(View.SaveRedirectionEnabled, c.EnableMods);
    EXPECT_EQ(Model->ModsDbPath(), c.ModsDbPath);
    Model->SaveAll(View);
    const std::string saved = Game.Read("varnlode.ini");
    EXPECT_NE(saved.find("ScanExe="s + c.SavedScanExe + "\r\n"), std::string::npos);
    EXPECT_NE(saved.find("Enabled="s + (c.EnableMods ? "1" : "0")), std::string::npos);
    EXPECT_NE(saved.find("ModsDbIni="s + c.ModsDbPath + "\r\n"), std::string::npos);
  }
}

TEST_F(ModelTest, WithoutTheGameNothingIsWritten) {
  std::filesystem::remove("Veltrix.exe");
  EXPECT_FALSE(Open());
  EXPECT_EQ(Messenger.Take(), std::vector<std::string>{kNoGameText});
  EXPECT_TRUE(Game.Snapshot().empty());
}

TEST_F(ModelTest, TheLauncherStoresTheDatabasePathAlone) {
  std::filesystem::remove("Veltrix.exe");  // the start would simply fail
  EXPECT_EQ(KestruneModel::RunLauncher("other mods\\db.ini"), "Veltrix.exe");
  EXPECT_EQ(Game.Read("varnlode.ini"), "[VARNLODE]\r\nModsDbIni=other mods\\db.ini\r\n");
}

TEST_F(ModelTest, SaveAndPlayIsEnabledByTheRule) {
  const struct {
    const char* Settings;
    bool Patched, AlternateExists, Enabled;
  } cases[] = {
      {"", false, false, false},                            // mods on, game unpatched, no renderer
      {"", true, false, true},                              // patched
      {"[VARNLODE]\r\nEnabled=0\r\n", false, false, true},  // mods off
      {"[Kestrune]\r\nScanExe=0\r\n", false, false, true},  // taken as patched
      {"[Kestrune]\r\nEnableRenderer=1\r\n", false, false, false},  // no alternate executable
      {"[Kestrune]\r\nEnableRenderer=1\r\n", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Settings) + (c.Patched ? " patched" : "") +
                 (c.AlternateExists ? " alternate" : ""));
    Game.Write("varnlode.ini", c.Settings);
    Game.Write("Veltrix.exe", c.Patched ? kPatched : kUnpatched);
    if (c.AlternateExists)
      Game.Write("Veltrix.zivederavu.exe", kPatched);
    else
      std::filesystem::remove("Veltrix.zivederavu.exe");
    ASSERT_TRUE(Open());
    EXPECT_EQ(View.SaveAndPlayEnabled, c.Enabled);
    EXPECT_EQ(View.RendererStatus,
              c.AlternateExists ? "Alternate EXE is ready" : "Alternate EXE needs to be created");
  }
  // Ticking the renderer enables Save and Play only once the alternate executable exists.
  std::filesystem::remove("Veltrix.zivederavu.exe");
  Game.Write("varnlode.ini", "");
  Game.Write("Veltrix.exe", kUnpatched);
  ASSERT_TRUE(Open());
  View.Renderer = true;
  Model->RendererClicked(View);
  EXPECT_TRUE(View.RendererOptionsEnabled);
  EXPECT_FALSE(View.SaveAndPlayEnabled);
  View.EnableMods = false;
  Model->EnableModsClicked(View);
  EXPECT_FALSE(View.SaveRedirectionEnabled);
  EXPECT_FALSE(View.SaveAndPlayEnabled);
}

TEST_F(ModelTest, SaveAndPlayAsksBeforeStartingAnUnpatchedGame) {
  ASSERT_TRUE(Open());
  Messenger.Answer({false});
  EXPECT_EQ(Model->SaveAndPlay(View), std::nullopt);
  EXPECT_EQ(Messenger.Take(), std::vector<std::string>{kUnpatchedQuestion});
  EXPECT_TRUE(Game.Exists("mods\\modsDB.ini"));  // saved first
  Messenger.Answer({true});
  EXPECT_EQ(Model->SaveAndPlay(View), "Veltrix.exe");
  Messenger.Take();
  // Patched, no question; with the renderer, the alternate executable.
  Game.Write("Veltrix.exe", kPatched);
  ASSERT_TRUE(Open());
  View.Renderer = true;
  Model->RendererClicked(View);
  EXPECT_EQ(Model->SaveAndPlay(View), "Veltrix.zivederavu.exe");
  // ScanExe 0 takes the game as patched unscanned: the question comes only when the file plainly
  // is not.
  const struct {
    std::string Exe;
    bool Asked;
  } cases[] = {{kUnpatched, true}, {kPatched, false}, {"MZ..kernel32.dll\0"s, false}};
  for (const auto& c : cases) {
    Game.Write("varnlode.ini", "[Kestrune]\r\nScanExe=0\r\n");
    Game.Write("Veltrix.exe", c.Exe);
    ASSERT_TRUE(Open());
    EXPECT_TRUE(View.SaveAndPlayEnabled);
    if (c.Asked) Messenger.Answer({false});
    EXPECT_EQ(Model->SaveAndPlay(View).has_value(), !c.Asked) << c.Exe;
    EXPECT_EQ(Messenger.Take().size(), c.Asked ? 1u : 0u) << c.Exe;
  }
}

// A new player: start, tick a mod, Save, Close, start again. The box was never touched, so the
// game is scanned again and Save and Play waits for mod support.
TEST_F(ModelTest, ScanExe0IsWrittenOnlyWhenThePlayerClearsTheBox) {
  Game.Write("mods\\One\\mod.ini", "[Desc]\r\nTitle=One\r\n");
  ASSERT_TRUE(Open());
  View.Rows[0].Ticked = true;
  Model->SaveAll(View);
  ASSERT_TRUE(Open());
  EXPECT_EQ(View.PatchStatus, "Mods Disabled");
  EXPECT_FALSE(View.SaveAndPlayEnabled);
  EXPECT_NE(Game.Read("varnlode.ini").find("ScanExe=2\r\n"), std::string::npos);
  // Ticked and cleared again: the player's last word is "do not scan".
  for (const bool ticked : {true, false}) {
    View.ScanExe = ticked;
    Model->ScanExeClicked(View);
  }
  Model->SaveAll(View);
  EXPECT_NE(Game.Read("varnlode.ini").find("ScanExe=0\r\n"), std::string::npos);
  ASSERT_TRUE(Open());
  EXPECT_EQ(View.PatchStatus, "Not Scanned");
  View.ScanExe = true;
  Model->ScanExeClicked(View);
  Model->SaveAll(View);
  EXPECT_NE(Game.Read("varnlode.ini").find("ScanExe=1\r\n"), std::string::npos);
}

TEST_F(ModelTest, InstallAndUninstallSwapTheImportAndTheStatus) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(View.PatchStatus, "Mods Disabled");
  EXPECT_FALSE(View.SaveAndPlayEnabled);
  Messenger.Answer({true});
  Model->InstallUninstall(View);
  EXPECT_EQ(Messenger.Take(), (std::vector<std::string>{kBackupQuestion, kActivatedText}));
  EXPECT_EQ(Game.Read("Veltrix.exe"), kPatched);
  EXPECT_EQ(Game.Read("Veltrix.exe.backup"), kUnpatched);
  EXPECT_EQ(View.PatchStatus, "Mods Enabled");
  EXPECT_TRUE(View.SaveAndPlayEnabled);
  Model->InstallUninstall(View);
  EXPECT_EQ(Messenger.Take(), std::vector<std::string>{kDeactivatedText});
  EXPECT_EQ(Game.Read("Veltrix.exe"), kUnpatched);
  EXPECT_EQ(View.PatchStatus, "Mods Disabled");
  // A failure changes no state.
  std::filesystem::remove("Veltrix.exe");
  platform::FileError notThere;
  platform::ReadWholeFile("Veltrix.exe", 1, &notThere);
  Model->InstallUninstall(View);
  EXPECT_EQ(Messenger.Take(), std::vector<std::string>{WithReason(kCannotPatchText, notThere)});
  // A full disk or a held executable: the file as it was, and the player told why.
  Game.Write("Veltrix.exe", kUnpatched);
  for (const auto& [budget, held, why] :
       {std::tuple{std::int64_t{0}, false, platform::FileError::DiskFull()},
        std::tuple{std::int64_t{-1}, true, platform::FileError::InUse()}}) {
    platform::InjectFileFaults(budget, held);
    Model->InstallUninstall(View);
    platform::InjectFileFaults(-1, false);
    EXPECT_EQ(Messenger.Take(), std::vector<std::string>{WithReason(kCannotPatchText, why)});
    EXPECT_EQ(Game.Read("Veltrix.exe"), kUnpatched);
  }
  EXPECT_EQ(View.PatchStatus, "Mods Disabled");
  EXPECT_FALSE(Model->ModSupportActive());
}

// With ScanExe 0 the file is not scanned at the start: Install/Uninstall looks at it when clicked,
// and a swap that would change nothing is not reported as done.
TEST_F(ModelTest, WithScanExe0TheClickDecidesFromTheFile) {
  const std::string neither = "MZ..kernel32.dll\0"s;
  const struct {
    std::string Before, After, Said, Status;
    bool SupportActive;
  } cases[] = {
      {kPatched, kUnpatched, kDeactivatedText, "Mods Disabled", false},
      {kUnpatched, kPatched, kActivatedText, "Mods Enabled", true},
      {neither, neither, NameNotFoundText(kLoaderImport), "Not Scanned", true},
  };
  Game.Write("Veltrix.exe.backup", kUnpatched);
  for (const auto& c : cases) {
    Game.Write("varnlode.ini", "[Kestrune]\r\nScanExe=0\r\n");
    Game.Write("Veltrix.exe", c.Before);
    ASSERT_TRUE(Open());
    Model->InstallUninstall(View);
    EXPECT_EQ(Messenger.Take(), std::vector<std::string>{c.Said});
    EXPECT_EQ(Game.Read("Veltrix.exe"), c.After);
    EXPECT_EQ(View.PatchStatus, c.Status);
    EXPECT_EQ(Model->ModSupportActive(), c.SupportActive);
  }
}

TEST_F(ModelTest, ABackupThatCannotBeWrittenSaysSoAndNothingMore) {
  std::filesystem::create_directory("Veltrix.exe.backup~");  // the backup cannot be made
  ASSERT_TRUE(Open());
  Messenger.Answer({true});
  Model->InstallUninstall(View);
  EXPECT_EQ(
      Messenger.Take(),
      (std::vector<std::string>{
          kBackupQuestion,
          WithReason(kBackupFailedText, testing_support::ReasonCreating("Veltrix.exe.backup~"))}));
  EXPECT_EQ(Game.Read("Veltrix.exe"), kUnpatched);
  EXPECT_EQ(View.PatchStatus, "Mods Disabled");
}

TEST_F(ModelTest, TheAlternateExecutableCommandShowsItsState) {
  ASSERT_TRUE(Open());
  View.Renderer = true;
  Model->RendererClicked(View);
  Model->CreateAlternateExe(View);  // the stand-in is far too small for the patch
  ASSERT_EQ(Messenger.Take().size(), 1u);
  EXPECT_FALSE(Model->AlternateExeReady());
  EXPECT_FALSE(View.SaveAndPlayEnabled);
  Model->ShowRendererHelp();
  EXPECT_EQ(Messenger.Take(), std::vector<std::string>{kRendererHelpText});
}

// A session with three mods: tick, move, close without saving, save.
class ModsSessionTest : public ModelTest {
 protected:
  ModsSessionTest() {
    Game.Write("mods\\One\\mod.ini",
               "[Desc]\r\nTitle=One\r\nDescription=First mod\r\nVersion=1.2\r\nAuthor=Ann\r\n"
               "URL=http://example.invalid/one\r\n[Main]\r\nSaveFile=one.sav\r\n");
    Game.Write("mods\\One\\one.sav.new", "pristine");
    Game.Write("mods\\Two\\mod.ini",
               "[Desc]\r\nTitle=Two\r\nDescription=\r\nDate=2026-12-01\r\n"
               "[Main]\r\nUpdateServer=http://example.invalid/two/\r\n");
    Game.Write("mods\\Three\\mod.ini", "[Desc]\r\nTitle=Three\r\n");
    Game.Write("mods\\modsDB.ini",
               "[Main]\r\nReverseLoadOrder=0\r\nActiveModCount=1\r\nActiveMod0=Two\r\n"
               "[Mods]\r\nTwo=Two\\mod.ini\r\n");
  }
  int Row(const std::string& title) const {
    const std::vector<std::string> titles = Titles();
    return static_cast<int>(std::find(titles.begin(), titles.end(), title) - titles.begin());
  }
};

// A mod taken to another place: the mods between shift by one, ticks stay with their mods, the
// selection follows the moved mod, and rows outside the list move nothing.
TEST_F(ModsSessionTest, AModMovesToAnyPlaceInOneStep) {
  ASSERT_TRUE(Open());
  const std::vector<std::string> start = Titles();  // Two (ticked), then One and Three
  const int last = static_cast<int>(start.size()) - 1;
  const struct {
    int From, To;
    std::vector<std::string> Order;
  } cases[] = {
      {last, 0, {start[2], start[0], start[1]}},  // Alt+Home, "Move to top"
      {0, last, {start[1], start[2], start[0]}},  // Alt+End, "Move to bottom"
      {1, 1, start},
      {-1, 0, start},
      {0, 3, start},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.From) + " to " + std::to_string(c.To));
    ASSERT_TRUE(Open());
    View.SelectionMark = c.From;
    Model->MoveModTo(View, c.From, c.To);
    EXPECT_EQ(Titles(), c.Order);
    EXPECT_TRUE(View.Rows[Row("Two")].Ticked);
    EXPECT_FALSE(View.Rows[Row("One")].Ticked || View.Rows[Row("Three")].Ticked);
    if (c.Order != start) {
      EXPECT_EQ(View.SelectionMark, c.To);
    }
  }
  // The order moved to is the one saved (of the ticked mods, which the database orders).
  View.Rows[last].Ticked = true;
  Model->MoveModTo(View, last, 0);
  Model->SaveAll(View);
  EXPECT_EQ(Titles(), (std::vector<std::string>{start[2], start[0], start[1]}));
  EXPECT_EQ(Model->FolderOfRow(0), "mods\\" + start[2] + "\\");
  EXPECT_EQ(Model->FolderOfRow(3), "");
}

TEST_F(ModsSessionTest, TicksAndMovesAreSavedOrDiscarded) {
  ASSERT_TRUE(Open());
  ASSERT_EQ(View.Rows.size(), 3u);
  EXPECT_EQ(View.Rows[0].Texts,
            (std::array<std::string, 5>{"Two", "1.0", "Unknown", "No", "Check"}));
  EXPECT_TRUE(View.Rows[0].Ticked);
  EXPECT_FALSE(View.BottomToTop);

  // Tick One, move it to the top; edges and no selection move nothing.
  View.Rows[Row("One")].Ticked = true;
  View.SelectionMark = Row("One");
  while (View.SelectionMark > 0) Model->UpDown(View, -1);
  const std::vector<std::string> order = Titles();
  EXPECT_EQ(order[0], "One");
  Model->UpDown(View, -1);
  View.SelectionMark = 2;
  Model->UpDown(View, +1);
  View.SelectionMark = -1;
  Model->UpDown(View, -1);
  EXPECT_EQ(Titles(), order);
  EXPECT_TRUE(View.Rows[0].Ticked && View.Rows[1].Ticked);

  // Closing discards: the next dialog shows the database as it was.
  ASSERT_TRUE(Open());
  EXPECT_EQ(Titles()[0], "Two");
  EXPECT_FALSE(View.Rows[Row("One")].Ticked);

  View.Rows[Row("One")].Ticked = true;
  View.SelectionMark = Row("One");
  while (View.SelectionMark > 0) Model->UpDown(View, -1);
  View.BottomToTop = true;
  Model->SaveAll(View);
  const std::string saved = Game.Read("mods\\modsDB.ini");
  EXPECT_EQ(
      saved.substr(0, saved.find("[Mods]")),
      "[Main]\r\nReverseLoadOrder=1\r\nActiveModCount=2\r\nActiveMod0=One\r\nActiveMod1=Two\r\n");
  for (const char* line :
       {"Two=Two\\mod.ini\r\n", "One=One\\mod.ini\r\n", "Three=Three\\mod.ini\r\n"})
    EXPECT_NE(saved.find(line), std::string::npos) << line;
  EXPECT_EQ(Titles()[0], "One");  // reloaded from what was saved
  EXPECT_TRUE(View.BottomToTop);
}

// Column widths the player set are kept in the settings once they differ from the first ones, and
// come back at the next start; a value that is not a width for each column is ignored.
TEST_F(ModsSessionTest, ColumnWidthsAreKeptAcrossSessions) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(View.ColumnWidths, (std::vector<int>{154, 43, 99, 38, 53}));
  Model->SaveAll(View);
  EXPECT_EQ(Game.Read("varnlode.ini").find("ModsListColumns"), std::string::npos);
  View.ColumnWidths = {300, 43, 99, 38, 80};
  Model->SaveAll(View);
  EXPECT_NE(Game.Read("varnlode.ini").find("\r\nModsListColumns=300,43,99,38,80\r\n"),
            std::string::npos);
  ASSERT_TRUE(Open());
  EXPECT_EQ(View.ColumnWidths, (std::vector<int>{300, 43, 99, 38, 80}));
  // Back to the first widths: written too, so that they stay.
  View.ColumnWidths = {154, 43, 99, 38, 53};
  Model->SaveAll(View);
  ASSERT_TRUE(Open());
  EXPECT_EQ(View.ColumnWidths, (std::vector<int>{154, 43, 99, 38, 53}));
  // A column closed (0) stays closed; a width past any screen is kept as the widest read back.
  View.ColumnWidths = {300, 0, 99, 38, 90000};
  Model->SaveAll(View);
  ASSERT_TRUE(Open());
  EXPECT_EQ(View.ColumnWidths, (std::vector<int>{300, 0, 99, 38, 4000}));
  for (const char* bad :
       {"1,2,3,4", "1,2,3,4,5,6", "1,2,x,4,5", "1,,3,4,5", "-1,2,3,4,5", "1,2,3,4,99999", ""}) {
    Game.Write("varnlode.ini", std::string("[Kestrune]\r\nModsListColumns=") + bad + "\r\n");
    ASSERT_TRUE(Open());
    EXPECT_EQ(View.ColumnWidths, (std::vector<int>{154, 43, 99, 38, 53})) << bad;
  }
}

// A row's tooltip shows its cells in full and the mod's folder name.
// Leaving asks about what Save would write differently: ticks, the ticked mods' order, the load
// order and the options; not the place of an unticked mod, which no file keeps.
TEST_F(ModsSessionTest, UnsavedChangesAreThoseSaveWouldWrite) {
  const struct {
    const char* Name;
    std::function<void(KestruneModel&, DialogView&)> Change;
    bool Unsaved;
  } cases[] = {
      {"nothing", [](KestruneModel&, DialogView&) {}, false},
      {"a tick", [](KestruneModel&, DialogView& v) { v.Rows[1].Ticked = true; }, true},
      {"ticked and unticked",
       [](KestruneModel&, DialogView& v) {
         v.Rows[1].Ticked = true;
         v.Rows[1].Ticked = false;
       },
       false},
      {"an unticked mod moved", [](KestruneModel& m, DialogView& v) { m.MoveModTo(v, 2, 1); },
       false},
      {"ticked mods reordered",
       [](KestruneModel& m, DialogView& v) {
         v.Rows[1].Ticked = true;
         m.MoveModTo(v, 1, 0);
       },
       true},
      {"the load order", [](KestruneModel&, DialogView& v) { v.BottomToTop = !v.BottomToTop; },
       true},
      {"an option", [](KestruneModel&, DialogView& v) { v.RingCap = !v.RingCap; }, true},
      {"saved",
       [](KestruneModel& m, DialogView& v) {
         v.Rows[1].Ticked = true;
         v.RingCap = !v.RingCap;
         m.SaveAll(v);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(Open());
    EXPECT_FALSE(Model->HasUnsavedChanges(View));
    c.Change(*Model, View);
    EXPECT_EQ(Model->HasUnsavedChanges(View), c.Unsaved);
  }
}

// A Save that cannot write the database tells the player why, changes no file, and leaves the
// list as the player made it, its changes still unsaved (so that leaving asks again).
TEST_F(ModsSessionTest, ASaveThatCannotWriteSaysSoAndKeepsTheList) {
  ASSERT_TRUE(Open());
  const std::string database = Game.Read("mods\\modsDB.ini");
  std::filesystem::create_directories(Game.Path("mods\\modsDB.ini~"));  // where the new file goes
  View.Rows[Row("Three")].Ticked = true;
  Model->MoveModTo(View, Row("Three"), 0);
  const std::vector<ModRow> made = View.Rows;
  EXPECT_FALSE(Model->SaveAll(View));
  const std::vector<std::string> told = Messenger.Take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(
      told[0].starts_with("Couldn't save the mods list to mods\\modsDB.ini; the file was "
                          "not changed, and the list stays as you left it.\n\nThe system "
                          "said: "))
      << told[0];
  EXPECT_EQ(Game.Read("mods\\modsDB.ini"), database);
  EXPECT_EQ(View.Rows, made);
  EXPECT_TRUE(Model->HasUnsavedChanges(View));
  EXPECT_EQ(Model->SaveAndPlay(View), std::nullopt);  // nor is the game started
  Messenger.Take();
  std::filesystem::remove(Game.Path("mods\\modsDB.ini~"));
  EXPECT_TRUE(Model->SaveAll(View));
  EXPECT_FALSE(Model->HasUnsavedChanges(View));
  EXPECT_EQ(Titles()[0], "Three");
}

// "Show conflicts…" is computed for the list as the player sees it, not saved: its ticks and
// order, and the mod shown as if it were ticked.
TEST_F(ModsSessionTest, ConflictsFollowTheListAsItIsNow) {
  Game.Write("data\\stage.cpk",
             testing_support::BuildGameArchive({{"chr", "hero.txt", "Hero", 1}}));
  for (const char* mod : {"One", "Two", "Three"}) {
    Game.Write(std::string("mods\\") + mod + "\\mod.ini",
               std::string("[Desc]\r\nTitle=") + mod + " mod\r\n[Main]\r\nIncludeDir0=.\r\n");
    Game.Write(std::string("mods\\") + mod + "\\stage\\chr\\hero.txt", mod);
  }
  ASSERT_TRUE(Open());
  const std::string database = Game.Read("mods\\modsDB.ini");
  auto winnerFor = [&](const std::string& title) {
    const std::optional<ConflictsJob> job = Model->ConflictsJobOf(View, Row(title));
    EXPECT_TRUE(job);
    const ConflictsReport report = FindModConflicts(*job);
    EXPECT_EQ(report.Rows.size(), 1u) << report.Summary;
    return report.Rows.empty() ? "" : report.Rows[0].Winner + " | " + report.Rows[0].Others;
  };
  // Two is ticked in the file; One, shown, counts as ticked after it.
  EXPECT_EQ(winnerFor("One mod"), "Two mod | One mod, the game's archive");
  // Three ticked and moved to the top, not saved: it wins.
  View.Rows[Row("Three mod")].Ticked = true;
  Model->MoveModTo(View, Row("Three mod"), 0);
  EXPECT_EQ(winnerFor("Two mod"), "Three mod | Two mod, the game's archive");
  EXPECT_EQ(Game.Read("mods\\modsDB.ini"), database);
  EXPECT_FALSE(Model->ConflictsJobOf(View, 3));  // no such mod
}

// A path typed in the box loads its list, and the mods listed before keep the ticks the player
// gave them; a mod new to the list comes as its database has it.
TEST_F(ModsSessionTest, ATypedPathKeepsTheTicksOfTheModsStillListed) {
  Game.Write("mods\\Four\\mod.ini", "[Desc]\r\nTitle=Four\r\n");
  Game.Write("mods\\other.ini",
             "[Main]\r\nActiveModCount=2\r\nActiveMod0=Three\r\nActiveMod1=Four\r\n[Mods]\r\n"
             "Three=Three\\mod.ini\r\nFour=Four\\mod.ini\r\n");
  ASSERT_TRUE(Open());
  std::filesystem::remove_all("mods/Four");
  Model->LoadModsList(View);  // Four is not listed yet
  std::filesystem::create_directories("mods/Four");
  Game.Write("mods\\Four\\mod.ini", "[Desc]\r\nTitle=Four\r\n");
  View.Rows[Row("One")].Ticked = true;
  View.Rows[Row("Two")].Ticked = false;
  Model->ModsDirectoryChanged(View, "mods\\other.ini", true);
  EXPECT_EQ(Model->ModsDbPath(), "mods\\other.ini");
  EXPECT_TRUE(View.Rows[Row("One")].Ticked);
  EXPECT_FALSE(View.Rows[Row("Two")].Ticked);
  EXPECT_FALSE(View.Rows[Row("Three")].Ticked);
  EXPECT_TRUE(View.Rows[Row("Four")].Ticked);
  // Without keeping them (the file dialog's choice), the database's ticks.
  Model->ModsDirectoryChanged(View, "mods\\other.ini");
  EXPECT_FALSE(View.Rows[Row("One")].Ticked);
  EXPECT_TRUE(View.Rows[Row("Three")].Ticked);
}

// The names a path passes through while it is typed (or cleared and typed again) load lists of
// their own, some empty: back at the first database, the player's unsaved ticks and order are all
// there, and leaving would ask.
TEST_F(ModsSessionTest, ATypedPathThroughOtherNamesKeepsTheListMade) {
  ASSERT_TRUE(Open());
  View.Rows[Row("Three")].Ticked = true;
  Model->MoveModTo(View, Row("Three"), 0);
  View.Rows[Row("Two")].Ticked = false;
  const std::vector<ModRow> made = View.Rows;
  for (const char* typed : {"mods\\modsDB.in", "", "m", "mods\\modsDB.ini"})
    Model->ModsDirectoryChanged(View, typed, true);
  EXPECT_EQ(View.Rows, made);
  EXPECT_TRUE(Model->HasUnsavedChanges(View));
}

// A folder unzipped one level too deep, or with its description saved as text, is listed greyed
// after the mods, is never saved as a mod, and its fix (asked first) lists the mod.
TEST_F(ModsSessionTest, InstallMistakesAreListedAndFixed) {
  Game.Write("mods\\Skins-1.2\\Skins\\mod.ini", "[Desc]\r\nTitle=Skins\r\n");
  ASSERT_TRUE(Open());
  ASSERT_EQ(View.Rows.size(), 4u);
  const ModRow& row = View.Rows[3];
  EXPECT_EQ(row.Texts[0], "Skins-1.2");
  EXPECT_EQ(row.Texts[2], "Unzipped too deep");
  EXPECT_EQ(
      Model->RowTip(3),
      "Skins-1.2\nNot listed as a mod: mod.ini is one folder down, in Skins\nRight-click it to "
      "fix it.");
  EXPECT_TRUE(row.Dimmed);
  EXPECT_FALSE(row.Ticked);
  EXPECT_EQ(Model->FixOfRow(3), "Move \"Skins\" up into the mods folder");
  EXPECT_EQ(Model->FixOfRow(0), std::nullopt);
  EXPECT_EQ(Model->FolderOfRow(3), "mods\\Skins-1.2\\");
  // Never ticked, moved or saved.
  View.Rows[3].Ticked = true;
  View.Rows[Row("One")].Ticked = true;
  Model->MoveModTo(View, 3, 0);
  EXPECT_EQ(View.Rows[3].Texts[0], "Skins-1.2");
  Model->SaveAll(View);
  EXPECT_EQ(Game.Read("mods\\modsDB.ini").find("Skins"), std::string::npos);

  // Answered No: nothing moves; Yes: the mod is listed, the ticks stay.
  View.Rows[Row("Three")].Ticked = true;
  Messenger.Answer({false});
  Model->FixInstallMistake(View, 3);
  EXPECT_EQ(Messenger.Take(),
            std::vector<std::string>{"Move mods\\Skins-1.2\\Skins up to mods\\Skins? The mod will "
                                     "then be listed."});
  EXPECT_TRUE(Game.Exists("mods\\Skins-1.2\\Skins\\mod.ini"));
  Messenger.Answer({true});
  Model->FixInstallMistake(View, 3);
  EXPECT_EQ(Messenger.Take().size(), 1u);
  EXPECT_TRUE(Game.Exists("mods\\Skins\\mod.ini"));
  EXPECT_FALSE(Game.Exists("mods\\Skins-1.2"));
  ASSERT_EQ(View.Rows.size(), 4u);
  EXPECT_FALSE(View.Rows[Row("Skins")].Dimmed);
  EXPECT_TRUE(View.Rows[Row("Three")].Ticked) << "ticks stay through the fix";
  EXPECT_EQ(Titles().back(), "Skins") << "the fixed mod comes after the others";
}

// A fix keeps the order the player gave the list, not yet saved.
TEST_F(ModsSessionTest, AFixedInstallMistakeKeepsTheListsOrder) {
  Game.Write("mods\\Skins-1.2\\Skins\\mod.ini", "[Desc]\r\nTitle=Skins\r\n");
  ASSERT_TRUE(Open());
  Model->MoveModTo(View, Row("Three"), 0);
  const std::vector<std::string> made = Titles();
  Messenger.Answer({true});
  Model->FixInstallMistake(View, 3);
  Messenger.Take();
  EXPECT_EQ(Titles(), (std::vector<std::string>{made[0], made[1], made[2], "Skins"}));
}

TEST_F(ModsSessionTest, ARowsTipNamesTheModAndItsFolder) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(Model->RowTip(Row("One")), "One\nVersion: 1.2\nAuthor: Ann\nFolder: One");
  EXPECT_EQ(Model->RowTip(3), "");
  EXPECT_EQ(Model->RowTip(-1), "");
}

TEST_F(ModsSessionTest, TheSelectedModDecidesTheButtonsAndTheInformation) {
  ASSERT_TRUE(Open());
  const struct {
    const char* Title;
    bool Restore, Download;
    const char* Info;
  } cases[] = {
      {"One", true, false,
       "Mod Title: One\nFirst mod\nVersion: 1.2\nAuthor: Ann\nURL: http://example.invalid/one\n"
       "Folder: One\n"},
      {"Two", false, true,
       "Mod Title: Two\nVersion: 1.0\nDate: 2026-12-01\nAuthor: Unknown\nFolder: Two\n"},
      {"Three", false, false,
       "Mod Title: Three\nNone\nVersion: 1.0\nAuthor: Unknown\nFolder: Three\n"},
  };
  for (const auto& c : cases) {
    View.SelectionMark = Row(c.Title);
    Model->SelectionCheck(View);
    EXPECT_EQ(View.RestoreSaveEnabled, c.Restore) << c.Title;
    EXPECT_EQ(View.DownloadUpdateEnabled, c.Download) << c.Title;
    Model->ShowModInfo(View);
    EXPECT_EQ(Messenger.Take(), std::vector<std::string>{c.Info});
  }
  View.SelectionMark = Row("One");
  Model->SelectionCheck(View);
  Game.Write("mods\\One\\one.sav", "played");
  Messenger.Answer({true});
  Model->RestoreSaveFile(View);
  EXPECT_EQ(Messenger.Take().back(), "Save file succesfully restored!");
  EXPECT_EQ(Game.Read("mods\\One\\one.sav"), "pristine");
  // No selection: no information.
  View.SelectionMark = -1;
  Model->ShowModInfo(View);
  EXPECT_TRUE(Messenger.Take().empty());
}

// After a reload the mod at the selection mark may be another: the buttons follow it.
TEST_F(ModsSessionTest, TheButtonsFollowTheModAtTheMarkAfterAReload) {
  Game.Write("mods\\modsDB.ini", "[Main]\r\nActiveModCount=0\r\n");
  ASSERT_TRUE(Open());
  View.SelectionMark = Row("Two");
  while (View.SelectionMark > 0) Model->UpDown(View, -1);
  Model->SelectionCheck(View);
  ASSERT_TRUE(View.DownloadUpdateEnabled);
  View.Rows[Row("Three")].Ticked = true;
  Model->SaveAll(View);
  ASSERT_EQ(Titles()[0], "Three");  // the ticked mod comes first, at the mark
  Model->SelectionCheck(View);
  EXPECT_FALSE(View.DownloadUpdateEnabled);
  EXPECT_FALSE(View.RestoreSaveEnabled);
  // Moved to the top, One (with its pristine save) is at the mark.
  View.SelectionMark = Row("One");
  while (View.SelectionMark > 0) Model->UpDown(View, -1);
  EXPECT_TRUE(View.RestoreSaveEnabled);
  EXPECT_FALSE(View.DownloadUpdateEnabled);
}

TEST_F(ModsSessionTest, ClearingSaveRedirectionWarnsEachTime) {
  ASSERT_TRUE(Open());
  for (const bool ticked : {false, true, false}) {
    View.SaveRedirection = ticked;
    Model->SaveRedirectionClicked(View);
  }
  EXPECT_EQ(Messenger.Take(), (std::vector<std::string>{kRedirectionWarning, kRedirectionWarning}));
}

TEST_F(ModsSessionTest, ChoosingADatabaseHintsOnceAndRestoresTheFolder) {
  Game.Write("other\\Four\\mod.ini", "[Desc]\r\nTitle=Four\r\n");
  ASSERT_TRUE(Open());
  Model->BeforeChoosingModsDatabase();
  EXPECT_EQ(Messenger.Take(), std::vector<std::string>{kFirstTimeHint});
  Model->BeforeChoosingModsDatabase();
  EXPECT_TRUE(Messenger.Take().empty());
  std::filesystem::current_path("other");  // as the file dialog may leave it
  const std::string chosen = (Game.Dir.Path / "other" / "db.ini").string();
  Model->ModsDatabaseChosen(View, chosen);
  EXPECT_EQ(std::filesystem::current_path(), Game.Dir.Path);
  EXPECT_EQ(View.ModsDirectory, chosen);
  EXPECT_EQ(Titles(), std::vector<std::string>{"Four"});
  // The file dialog starts where the database is, with its name.
  EXPECT_EQ(Model->ModsDatabasePlace(),
            std::make_pair((Game.Dir.Path / "other").string() + platform::kPathSeparator,
                           std::string("db.ini")));
  // Cancelled: nothing changes, not even a tick not saved yet.
  View.Rows[0].Ticked = !View.Rows[0].Ticked;
  const std::vector<ModRow> shown = View.Rows;
  std::filesystem::current_path("other");
  Model->ModsDatabaseChosen(View, std::nullopt);
  EXPECT_EQ(std::filesystem::current_path(), Game.Dir.Path);
  EXPECT_EQ(Model->ModsDbPath(), chosen);
  EXPECT_EQ(View.Rows, shown);
  EXPECT_TRUE(Model->HasUnsavedChanges(View));
}

}  // namespace
}  // namespace kestrune
