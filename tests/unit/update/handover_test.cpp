// The update scripts byte for byte, the escapes that make the command
// interpreter read a path back unchanged, and the choice of package.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/update_launch.h"
#include "update/handover.h"

namespace zelvo::update {
namespace {

// The whole text is compared, so a moved line, a lost \r or an extra space fails. The order
// carries meaning: start /wait holds the script until the installer has ended, and only then is
// the program started and the package deleted. The empty "" after start is the window title;
// without it start would take the quoted path for the title.
TEST(UpdateScripts, InstallerScriptIsFiveLinesWithCrLf) {
  EXPECT_EQ(installer_script(R"(C:\Users\Ann\AppData\Local\Temp\zelvo_update.exe)",
                             R"(C:\Program Files\Zelvo Messenger\zelvo_messenger.exe)",
                             R"(C:\Program Files\Zelvo Messenger)"),
            "@echo off\r\n"
            "start /wait \"\" \"C:\\Users\\Ann\\AppData\\Local\\Temp\\zelvo_update.exe\" /VERYSILENT "
            "/CLOSEAPPLICATIONS /NORESTART /D=C:\\Program Files\\Zelvo Messenger\r\n"
            "start \"\" \"C:\\Program Files\\Zelvo Messenger\\zelvo_messenger.exe\"\r\n"
            "del \"C:\\Users\\Ann\\AppData\\Local\\Temp\\zelvo_update.exe\"\r\n"
            "rmdir /s /q \"%~dp0\"\r\n");
}

// find sets errorlevel 0 while the line for process 4242 is still listed, so "if not errorlevel 1"
// loops with a one second pause until the old program is gone and its files can be replaced. A
// leftover extract folder is removed before unpacking, so files of an earlier attempt are not
// copied along. The folder of the script goes last, as the script is still being read until then.
TEST(UpdateScripts, ArchiveScriptIsFourteenLinesWithCrLf) {
  EXPECT_EQ(archive_script(R"(C:\Temp\zelvo_update.zip)", R"(D:\Apps\Zelvo\zelvo_messenger.exe)", R"(D:\Apps\Zelvo)",
                           R"(C:\Temp\zelvo_update_extract)", 4242),
            "@echo off\r\n"
            ":waitloop\r\n"
            "tasklist /fi \"PID eq 4242\" 2>NUL | find /i \"4242\" >NUL\r\n"
            "if not errorlevel 1 (\r\n"
            "    timeout /t 1 /nobreak >NUL\r\n"
            "    goto waitloop\r\n"
            ")\r\n"
            "if exist \"C:\\Temp\\zelvo_update_extract\" rmdir /s /q \"C:\\Temp\\zelvo_update_extract\"\r\n"
            "powershell -Command \"Expand-Archive -LiteralPath 'C:\\Temp\\zelvo_update.zip' -DestinationPath "
            "'C:\\Temp\\zelvo_update_extract' -Force\"\r\n"
            "xcopy /s /e /y /q \"C:\\Temp\\zelvo_update_extract\\zelvo_messenger\\*\" \"D:\\Apps\\Zelvo\\\"\r\n"
            "rmdir /s /q \"C:\\Temp\\zelvo_update_extract\"\r\n"
            "del \"C:\\Temp\\zelvo_update.zip\"\r\n"
            "start \"\" \"D:\\Apps\\Zelvo\\zelvo_messenger.exe\"\r\n"
            "rmdir /s /q \"%~dp0\"\r\n");
}

TEST(UpdateScripts, PercentAndQuotesInPathsAreEscapedForTheirInterpreter) {
  // A user named 50%off, and one named O'Brien (the typographic quote too),
  // with brackets, which PowerShell reads as wildcards unless told not to.
  const std::string temp = R"(C:\Users\50%off\O'Brien’s [work]\Temp)";
  // A batch file reads %% as one plain percent sign, so 50%off has to appear as 50%%off, and the
  // folder 100% as 100%%. The apostrophes and brackets stay as they are, since they mean nothing
  // to the interpreter inside double quotes.
  const std::string installer =
      installer_script(temp + R"(\zelvo_update.exe)", R"(C:\Apps\100%\zelvo_messenger.exe)", R"(C:\Apps\100%)");
  EXPECT_NE(installer.find(R"(start /wait "" "C:\Users\50%%off\O'Brien’s [work]\Temp\zelvo_update.exe" /VERYSILENT)"),
            std::string::npos)
      << installer;
  EXPECT_NE(installer.find(R"(start "" "C:\Apps\100%%\zelvo_messenger.exe")"), std::string::npos);
  // This percent sign belongs to the script itself: doubled like those of the paths, it would no
  // longer expand to the folder.
  EXPECT_NE(installer.find("rmdir /s /q \"%~dp0\"\r\n"), std::string::npos) << "the script's own folder stays a variable";

  // The extract folder lies in the same awkward directory as the package, so both PowerShell
  // literals and the plain commands around them are tested with each special character.
  const std::string archive = archive_script(temp + R"(\zelvo_update.zip)", R"(C:\Apps\100%\zelvo_messenger.exe)",
                                             R"(C:\Apps\100%)", temp + R"(\zelvo_update_extract)", 7);
  // PowerShell ends a single-quoted literal at ' and at ’ alike, so each is doubled: O'Brien’s
  // becomes O''Brien’’s. The percent sign is doubled as well, because the command interpreter
  // reads the line before PowerShell does.
  EXPECT_NE(archive.find("powershell -Command \"Expand-Archive -LiteralPath "
                         R"('C:\Users\50%%off\O''Brien’’s [work]\Temp\zelvo_update.zip' -DestinationPath )"
                         R"('C:\Users\50%%off\O''Brien’’s [work]\Temp\zelvo_update_extract' -Force")"),
            std::string::npos)
      << archive;
  EXPECT_NE(archive.find(R"(rmdir /s /q "C:\Users\50%%off\O'Brien’s [work]\Temp\zelvo_update_extract")"), std::string::npos)
      << "quotes are doubled only inside the PowerShell literals";
  EXPECT_NE(archive.find(R"(xcopy /s /e /y /q "C:\Users\50%%off\O'Brien’s [work]\Temp\zelvo_update_extract\zelvo_messenger\*" "C:\Apps\100%%\")"),
            std::string::npos);
}

// The installer's folder goes last and without quotes (the installer reads
// /D= to the end of its command line), so the characters the interpreter
// acts on outside quotes are escaped there, and only there.
TEST(UpdateScripts, TheInstallerUpdatesTheFolderOfTheRunningProgram) {
  struct Case {
    const char* program_dir;
    const char* argument;  // as the script writes it
    const char* quoted;    // the same folder inside quotes
  };
  // In the second row & becomes ^& after /D= but stays bare inside quotes, where a caret would be
  // taken as part of the path. The third row covers the caret itself, written ^^. The percent sign
  // in the last row is doubled in both columns, since the interpreter expands it inside quotes
  // too.
  const Case cases[] = {
      {R"(D:\Moved\Zelvo Messenger)", R"(/D=D:\Moved\Zelvo Messenger)", R"(D:\Moved\Zelvo Messenger)"},
      {R"(C:\Tools & Games\Zelvo)", R"(/D=C:\Tools ^& Games\Zelvo)", R"(C:\Tools & Games\Zelvo)"},
      {R"(C:\a|b<c>d^e)", R"(/D=C:\a^|b^<c^>d^^e)", R"(C:\a|b<c>d^e)"},
      {R"(C:\100% (x86)\Zelvo)", R"(/D=C:\100%% (x86)\Zelvo)", R"(C:\100%% (x86)\Zelvo)"},
  };
  for (const auto& c : cases) {
    // The program lies directly in the folder, so the expected start line can be put together from
    // the quoted form of that same folder.
    const std::string exe = std::string(c.program_dir) + R"(\zelvo_messenger.exe)";
    EXPECT_EQ(installer_script(R"(C:\T\zelvo_update.exe)", exe, c.program_dir),
              "@echo off\r\n"
              R"(start /wait "" "C:\T\zelvo_update.exe" /VERYSILENT /CLOSEAPPLICATIONS /NORESTART )" +
                  std::string(c.argument) + "\r\n" + R"(start "" ")" + c.quoted + R"(\zelvo_messenger.exe")" +
                  "\r\n" + R"(del "C:\T\zelvo_update.exe")" + "\r\n" + R"(rmdir /s /q "%~dp0")" + "\r\n");
  }
}

class ProgramDir : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("zelvo-progdir-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// The same folder is asked twice, so the added file alone accounts for the changed answer. The
// archive checks have to come before that file is written.
TEST_F(ProgramDir, TheUninstallerMakesAnInstallerBuild) {
  EXPECT_EQ(install_kind(dir_), InstallKind::archive);
  EXPECT_STREQ(asset_name(install_kind(dir_)), "zelvo_messenger.zip");
  EXPECT_STREQ(download_name(install_kind(dir_)), "zelvo_update.zip");
  std::ofstream(dir_ / "unins000.exe") << "MZ";
  EXPECT_TRUE(is_installer_install(dir_));
  EXPECT_STREQ(asset_name(install_kind(dir_)), "zelvo_messenger_installer.exe");
  EXPECT_STREQ(download_name(install_kind(dir_)), "zelvo_update.exe");
}

TEST_F(ProgramDir, UpdateScriptUsesThePathsOfThisInstallation) {
  // Neither "t" nor "p" is created: the script is only text here, and nothing of it is run.
  const auto script = update_script(InstallKind::archive, dir_ / "t" / "zelvo_update.zip", dir_ / "p", dir_ / "t", 99);
  const std::string p = (dir_ / "p").string();
  const std::string t = (dir_ / "t").string();
  // Paths joined by std::filesystem take the separator of the platform, while the backslashes
  // inside the script text are fixed. Building the expected text with both lets the test pass on
  // Linux as well.
  const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
  EXPECT_NE(script.find("\"" + t + sep + "zelvo_update_extract\\zelvo_messenger\\*\" \"" + p + "\\\""),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("start \"\" \"" + p + sep + "zelvo_messenger.exe\""), std::string::npos);
  EXPECT_NE(script.find("PID eq 99"), std::string::npos);
  const auto installer =
      update_script(InstallKind::installer, dir_ / "t" / "zelvo_update.exe", dir_ / "p", dir_ / "t", 99);
  // The line break right after the folder shows that nothing follows /D=, which would otherwise be
  // read as part of the path.
  EXPECT_NE(installer.find("/NORESTART /D=" + p + "\r\n"), std::string::npos) << installer;

  // Written as it is, byte for byte.
  const auto file = dir_ / "zelvo_update.cmd";
  EXPECT_EQ(platform::write_update_script(file, script), std::nullopt);
  // Binary mode matters on Windows, where text mode would turn \r\n into \n on reading and hide a
  // wrongly written line end.
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), script);
}

}  // namespace
}  // namespace zelvo::update
