#include "platform/message_box.h"

#include <wx/msgdlg.h>

#include <utility>

#include "platform/replaceable_handler.h"
#include "platform/text.h"
#include "platform/ui_thread.h"

namespace platform {
namespace {

ReplaceableHandler<MessageBoxHandler> g_handler;

long StyleOf(BoxIcon icon, BoxButtons buttons) {
  long style = 0;
  switch (buttons) {
    case BoxButtons::Ok: style |= wxOK; break;
    case BoxButtons::OkCancel: style |= wxOK | wxCANCEL; break;
    case BoxButtons::YesNo: style |= wxYES_NO; break;
  }
  switch (icon) {
    case BoxIcon::None: style |= wxICON_NONE; break;
    case BoxIcon::Information: style |= wxICON_INFORMATION; break;
    case BoxIcon::Warning: style |= wxICON_WARNING; break;
    case BoxIcon::Error: style |= wxICON_ERROR; break;
    case BoxIcon::Question: style |= wxICON_QUESTION; break;
  }
  return style;
}

BoxResult ShowNativeBox(const MessageBoxRequest& request) {
  wxMessageDialog box(request.owner, ToWx(request.text), ToWx(request.caption),
                      StyleOf(request.icon, request.buttons));
  switch (box.ShowModal()) {
    case wxID_OK: return BoxResult::Ok;
    case wxID_YES: return BoxResult::Yes;
    case wxID_NO: return BoxResult::No;
    default: return BoxResult::Cancel;
  }
}

}  // namespace

BoxResult ShowMessageBox(wxWindow* owner, const std::string& text, const std::string& caption,
                         BoxIcon icon, BoxButtons buttons) {
  const MessageBoxRequest request{owner, text, caption.empty() ? ProgramName : caption, icon,
                                  buttons};
  BoxResult result = BoxResult::Cancel;
  CallOnUiThread([&] {
    const MessageBoxHandler handler = g_handler.Current();
    result = handler ? handler(request) : ShowNativeBox(request);
  });
  return result;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  return g_handler.Replace(std::move(handler));
}

}  // namespace platform
