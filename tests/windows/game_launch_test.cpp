/*
 * Drives the launcher's enter-game button and EnterGame on the headless kit, then checks what
 * reaches the client: the message boxes shown while an update runs, the server written to
 * tarn.ini, the arguments and working directory the client starts with, and the quit request.
 * InstallClient must run before Start so that the client is already in the instance folder.
 * Started then polls the record the client leaves in tarn-started.txt. Tests that skip
 * InstallClient or the list cover the missing-client and nothing-to-do paths.
 */
#include <cstdlib>

#include "launcher_fixture.h"

class GameLaunchTest : public LauncherTest {
 protected:
  void InstallClient() {
    // Copies the script into the instance folder under the client's executable name and marks it
    // executable, so the launcher finds and starts it as it would tarn.exe.
    ASSERT_TRUE(platform::CopyFile(std::string(TARN_SOURCE_DIR) + "/scripts/demo-game.sh", dir / "tarn.exe"));
    ::chmod((dir / "tarn.exe").c_str(), 0755);
    // The client inherits these and reads tarn.ini through the built tarn-scramble.
    ::setenv("TARN_SOURCE_DIR", TARN_SOURCE_DIR, 1);
    ::setenv("TARN_OUT_DIR", TARN_OUT_DIR, 1);
  }
  std::string Started() {
    // The client writes its record line by line; the sid comes last. A loaded machine may take seconds
    // to start the script and its readers: 20 s at most.
    std::string text;
    // Polls every 10 ms, at most 2000 times, until the record holds the sid line. On timeout it
    // returns whatever was read, possibly empty, so the find checks that follow fail and print the
    // text.
    for (int i = 0; i < 2000 && text.find("ServerSid=") == std::string::npos; ++i) {
      platform::SleepMs(10);
      text = testing_support::ReadFile(dir / "tarn-started.txt");
    }
    return text;
  }
  const std::string list =
      "<tarn><area name='a'><server sid='s1' name='One' address='127.0.0.1' port='7001' "
      "chargeIp='127.0.0.2'/>"
      "</area></tarn>";
};

TEST_F(GameLaunchTest, DuringAnUpdateTheButtonExplainsAndDisablesItself) {
  Start();
  // With an update pending, the click must only warn and start nothing. Enabling the button first
  // makes sure the click reaches its handler at all.
  frame->engine.updatePending = true;
  frame->SetEnterGameEnabled(true);
  ASSERT_TRUE(kit::headless::ClickControl(*frame, "EnterGameBtn"));
  const auto boxes = kit::headless::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "提示");
  EXPECT_EQ(boxes[0].text, "游戏正在连接服务器，请稍候！");
  EXPECT_FALSE(EnterGameEnabled());
  kit::headless::ClickControl(*frame, "EnterGameBtn");  // a disabled button: no second box
  EXPECT_EQ(kit::headless::MessageBoxes().size(), 1u);
}

TEST_F(GameLaunchTest, TheChosenServerGoesToTarnIniAndTheClientStartsWithWs) {
  InstallClient();
  Write("ServerList.xml", list);
  Start();
  SettleWorkers();
  frame->SetEnterGameEnabled(true);
  ASSERT_TRUE(kit::headless::ClickControl(*frame, "EnterGameBtn"));
  EXPECT_TRUE(kit::QuitPending());
  const std::string started = Started();
  EXPECT_NE(started.find("args=ws\n"), std::string::npos) << started;
  EXPECT_NE(started.find("ServerAddr=127.0.0.1\n"), std::string::npos);
  EXPECT_NE(started.find("ServerPort=7001\n"), std::string::npos);
  EXPECT_NE(started.find("ChargeUrl=127.0.0.2\n"), std::string::npos);
  EXPECT_NE(started.find("ServerSid=s1\n"), std::string::npos);
  // The client inherits the launcher's working directory, wherever that is.
  std::string cwd = platform::CurrentDir();
  // Drops the last character of CurrentDir's result so the string compares equal to the client's
  // cwd line.
  cwd.pop_back();
  EXPECT_NE(started.find("cwd=" + cwd + "\n"), std::string::npos) << started;
}

TEST_F(GameLaunchTest, ARememberedServerIsUsedAndWrittenAgain) {
  InstallClient();
  Write("tarn.ini",
        "[Setup]\r\nServerAddr=127.0.0.5\r\nServerPort=7005\r\nChargeUrl=127.0.0.6\r\nServerSid=old\r\n");
  Start();
  SettleWorkers();
  frame->EnterGame();
  EXPECT_NE(Started().find("ServerAddr=127.0.0.5\n"), std::string::npos);
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerSid"), "old");
}

TEST_F(GameLaunchTest, NothingChosenNothingRememberedNoListDoesNothing) {
  InstallClient();
  Start();
  SettleWorkers();
  frame->EnterGame();
  EXPECT_FALSE(kit::QuitPending());
  EXPECT_TRUE(kit::headless::MessageBoxes().empty());
  EXPECT_FALSE(platform::FileExists(dir / "tarn-started.txt"));
}

TEST_F(GameLaunchTest, NothingChosenTakesTheFirstListedServerAndKeepsTheSid) {
  InstallClient();
  Write("ServerList.xml", list);
  Write("tarn.ini", "[Setup]\r\nServerSid=gone\r\n");  // remembered server no longer listed: no choice
  Start();
  SettleWorkers();
  // The remembered sid matched nothing, so EnterGame must fall back to the list itself. It writes
  // the first server's address but leaves the stale sid in tarn.ini.
  ASSERT_TRUE(launcher::TheSelectedServer().address.empty());
  frame->EnterGame();
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerAddr"), "127.0.0.1");
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerSid"), "gone");
  EXPECT_NE(Started().find("ServerPort=7001\n"), std::string::npos);
}

TEST_F(GameLaunchTest, AMissingClientShowsTheErrorAndQuitsWithTheServerSaved) {
  Write("ServerList.xml", list);
  Start();
  SettleWorkers();
  // No InstallClient here, so the launch fails. The chosen server s1 has still been saved, and the
  // launcher still asks to quit.
  frame->EnterGame();
  const auto boxes = kit::headless::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "错误");
  EXPECT_EQ(boxes[0].text, "游戏无法启动，缺少 tarn.exe 文件或重新安装游戏！");
  EXPECT_TRUE(kit::QuitPending());
  EXPECT_EQ(Profile("tarn.ini", "Setup", "ServerSid"), "s1");
}

// With Language=en the player reads the launcher's boxes, and those of the patch library (which asks in
// Chinese), in English.
TEST_F(GameLaunchTest, InEnglishBoxesSpeakEnglish) {
  Write("tarn.ini", "[Setup]\nLanguage=en\n");
  Start();
  frame->engine.updatePending = true;
  frame->SetEnterGameEnabled(true);
  ASSERT_TRUE(kit::headless::ClickControl(*frame, "EnterGameBtn"));
  platform::ShowMessage("错误", "下载补丁发生错误");
  const auto boxes = kit::headless::MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Notice");
  EXPECT_EQ(boxes[0].text, "The game is connecting to the server. Please wait.");
  EXPECT_EQ(boxes[1].caption, "Error");
  EXPECT_EQ(boxes[1].text, "The update could not be downloaded.");
}
