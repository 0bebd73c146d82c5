// A test module: one named export, and an ordinal table of its own that maps
// ordinal 7 to it, so GetProcAddress can be checked by name and by number.
#include "platform/win32/ModuleOrdinals.h"

extern "C" {
__attribute__((visibility("default"))) int QdTestPlugin_Answer() { return 42; }
__attribute__((visibility("default"))) int QdTestPlugin_Twice(int n) { return 2 * n; }
extern __attribute__((visibility("default"))) const QdOrdinalExport QdOrdinalTable[];
const QdOrdinalExport QdOrdinalTable[] = {
    {7, "QdTestPlugin_Answer"},
    {8, "QdTestPlugin_Twice"},
    {0, nullptr},
};
}
