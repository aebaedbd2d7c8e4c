// The engine's errors are raised from the container layer up; they live there.
#pragma once

#include "container/KelExcept.h"

namespace kelvane {

// E with Reason after the table's text, before the native error number:
// "Cannot create file "x": REASON - Native error: 00019".
inline EKelException WithReason(EKelException e, const UString& reason) {
  UString message = e.Message();
  const size_t at = message.rfind(u" - Native error: ");
  message.insert(at == UString::npos ? message.size() : at, u": " + reason);
  e.SetMessage(message);
  return e;
}

}  // namespace kelvane
