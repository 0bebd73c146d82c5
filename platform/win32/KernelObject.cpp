// CloseHandle for every kind of kernel object; see KernelObject.h.
#include "platform/win32/KernelObject.h"

#include "platform/win32/LastError.h"

BOOL CloseHandle(HANDLE handle) {
  QdKernelObject* object = QdKernelObject::Cast<QdKernelObject>(handle);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return object->Release();
}
