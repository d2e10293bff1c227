#include "platform/message_box.h"

#include <dlfcn.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/replaceable_handler.h"
#include "platform/text.h"
#include "platform/translations.h"
#include "platform/ui_thread.h"

namespace platform {
namespace {

ReplaceableHandler<MessageBoxHandler> g_handler;
// The native boxes open now, innermost last; the UI thread's only.
std::vector<wxMessageDialog*> g_open;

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
  g_open.push_back(&box);
  const int shown = box.ShowModal();
  g_open.erase(std::find(g_open.begin(), g_open.end(), &box));
  switch (shown) {
    case wxID_OK: return BoxResult::Ok;
    case wxID_YES: return BoxResult::Yes;
    case wxID_NO: return BoxResult::No;
    default: return BoxResult::Cancel;
  }
}

}  // namespace

BoxResult ShowMessageBox(wxWindow* owner, const std::string& text, const std::string& caption,
                         BoxIcon icon, BoxButtons buttons) {
  // Fixed texts come marked from the layers below and are looked up here;
  // texts put together from parts come translated already.
  const MessageBoxRequest request{owner, Translated(text).utf8_string(),
                                  caption.empty() ? ProgramName : Translated(caption).utf8_string(), icon, buttons};
  BoxResult result = BoxResult::Cancel;
  CallOnUiThread([&] {
    const MessageBoxHandler handler = g_handler.Current();
    result = handler ? handler(request) : ShowNativeBox(request);
  });
  return result;
}

void CancelOpenMessageBoxes() {
  // GTK's own call, looked up as the style code does, so no GTK header is needed.
  using Respond = void (*)(void* dialog, int response);
  static const auto respond = reinterpret_cast<Respond>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
  constexpr int kResponseCancel = -6;  // GTK_RESPONSE_CANCEL
  if (respond == nullptr) return;
  for (wxMessageDialog* box : g_open) {
    if (box->GetHandle() != nullptr) respond(box->GetHandle(), kResponseCancel);
  }
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  return g_handler.Replace(std::move(handler));
}

}  // namespace platform
