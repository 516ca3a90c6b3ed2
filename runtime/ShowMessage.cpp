/*
 * Converts the text and caption from GBK to UTF-16, then shows them in a message box, or prints
 * them as UTF-8 where there is no Windows.
 */
#include "runtime/ShowMessage.h"

#include <cstdio>
#include <string>

#include "runtime/CodePage.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace quelvo {

int ShowMessage(std::string_view content, std::optional<int> flags, std::optional<std::string_view> title,
                std::optional<void*> parent) {
  constexpr unsigned kGbk = 936;
  std::string_view caption = title.value_or(kShowMessageDefaultTitle);
#ifdef _WIN32
  std::u16string body, head;
  // The result is not checked: a failed conversion leaves the string empty and the box still
  // appears.
  runtime::MultiByteToWide(kGbk, content, body);
  runtime::MultiByteToWide(kGbk, caption, head);
  HWND owner = parent ? static_cast<HWND>(*parent) : nullptr;
  int id = MessageBoxW(owner, reinterpret_cast<const WCHAR*>(body.c_str()), reinterpret_cast<const WCHAR*>(head.c_str()),
                       static_cast<UINT>(flags.value_or(0)));
#else
  (void)flags;
  (void)parent;
  std::u16string wide;
  std::string body, head;
  runtime::MultiByteToWide(kGbk, content, wide);
  runtime::WideToMultiByte(65001, wide, body);
  // wide can be reused because body already holds its own UTF-8 copy.
  runtime::MultiByteToWide(kGbk, caption, wide);
  runtime::WideToMultiByte(65001, wide, head);
  std::fprintf(stdout, "[%s] %s\n", head.c_str(), body.c_str());
  int id = 1;  // IDOK
#endif
  // IDOK is 1 and gives 0; a failed MessageBoxW returns 0 and gives -1.
  return id - 1;
}

}  // namespace quelvo
