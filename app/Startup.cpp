#include "app/Startup.h"

#include "runtime/ShowMessage.h"

namespace quelvo::app {

Text StartupNoticeText() {
  const Text line = "已知斗鱼的直播源生命周期为30分钟，过了就需要重新解析！";
  return line + "\r\n" + line + "\r\n" + line;
}

int StartupRoutine() {
  // Information icon, one OK button, no owner window.
  ShowMessage(StartupNoticeText(), 64, Text("提示"));
  return 0;
}

}  // namespace quelvo::app
