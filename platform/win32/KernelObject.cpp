// CloseHandle for every kind of kernel object; see KernelObject.h.
#include "platform/win32/KernelObject.h"

BOOL CloseHandle(HANDLE handle) {
  QdKernelObject* object = QdKernelObject::Cast<QdKernelObject>(handle);
  if (object == nullptr) return FALSE;
  object->Release();
  return TRUE;
}
