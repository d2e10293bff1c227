#include "platform/pending_resize.h"

#include <dlfcn.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

namespace platform {

void TakeInPendingResize(wxTopLevelWindow& window) {
  // The display's notices first: they tell GTK the new size.
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
  // Then the layout GTK's frame clock would run: the same call its idle sizer makes.
  // Looked up at run time, as the message boxes' is, so no GTK header is needed.
  using CheckResize = void (*)(void* container);
  static const auto checkResize = reinterpret_cast<CheckResize>(dlsym(RTLD_DEFAULT, "gtk_container_check_resize"));
  if (checkResize != nullptr && window.GetHandle() != nullptr) checkResize(window.GetHandle());
}

}  // namespace platform
