#include "text/ShowMessage.h"

#include "text/Encoding.h"
#include "text/TextPlatform.h"

namespace quelvo {

int ShowMessage(TextView content, std::optional<int> flags, std::optional<TextView> title,
                std::optional<void*> parent) {
  std::u16string body = AnsiToWide(content, kCodePageGbk);
  std::u16string caption = AnsiToWide(title.value_or(kShowMessageDefaultTitle), kCodePageGbk);
  int id = textplatform::ShowBox(body, caption, static_cast<unsigned>(flags.value_or(0)), parent.value_or(nullptr),
                                 parent.has_value());
  return id - 1;
}

}  // namespace quelvo
