// Entering the game: settle the server, write it to tarn.ini, start tarn.exe and quit.
#include "launcher/core/frame_window.h"
#include "launcher/core/shared_state.h"
#include "launcher/core/text.h"
#include "launcher/core/texts.h"
#include "launcher/windows/update_window.h"
#include "platform/platform.h"

namespace launcher {

void LauncherFrameWnd::EnterGame() {
  if (engine.updatePending) {
    SetEnterGameEnabled(false);
    platform::ShowMessage(Text(TextId::kCaptionNotice), Text(TextId::kStillConnecting), this);
    return;
  }
  LauncherSettings& settings = LauncherSettings::Instance();
  const SelectedServer& selected = TheSelectedServer();
  if (!selected.address.empty()) {
    // serverSid already holds the server's sid from the moment of the choice.
    settings.serverAddr = FromUtf8(selected.address);
    settings.serverPort = FromUtf8(selected.port);
    settings.chargeUrl = FromUtf8(selected.chargeIp);
    LaunchGame();
  } else if (!settings.serverAddr.empty()) {
    LaunchGame();
  } else if (updateWnd && !updateWnd->areas.empty() && !updateWnd->areas[0]->servers.empty()) {
    const ServerEntry& first = *updateWnd->areas[0]->servers[0];
    settings.serverAddr = FromUtf8(first.address);
    settings.serverPort = FromUtf8(first.port);
    settings.chargeUrl = FromUtf8(first.chargeIp);
    LaunchGame();
  }
}

void LauncherFrameWnd::LaunchGame() {
  LauncherSettings::Instance().Save();
  const std::string client(wxString(instanceDir + "tarn.exe").utf8_str());
  if (!platform::FileExists(client)) {
    platform::ShowMessage(Text(TextId::kCaptionError), Text(TextId::kNoGameClient), this);
    kit::PostQuitMessage(0);
    return;
  }
  // The client inherits the launcher's own working directory; it reads its server from tarn.ini.
  platform::MakeExecutable(client);
  platform::StartProgram(client, {"ws"});
  kit::PostQuitMessage(0);
}

}  // namespace launcher
