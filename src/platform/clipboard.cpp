#include "platform/clipboard.h"

#include <wx/clipbrd.h>

#include "platform/text.h"

namespace platform {

bool CopyTextToClipboard(const std::string& text) {
  if (wxTheClipboard == nullptr || !wxTheClipboard->Open()) return false;
  const bool copied = wxTheClipboard->SetData(new wxTextDataObject(ToWx(text)));
  // Kept after the program ends, where the desktop offers that.
  wxTheClipboard->Flush();
  wxTheClipboard->Close();
  return copied;
}

}  // namespace platform
