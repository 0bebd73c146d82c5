// Stand-ins of the common-form module for the import's tests, built as
// QDComDB.so in directories of their own that a test puts on
// QDDB_PLUGIN_PATH: QDCOMDB_STANDIN_THROWS gives a prompt that throws, and
// without it the module has no prompt at all.
#include <stdexcept>

#include "platform/mfc/String.h"

#ifdef QDCOMDB_STANDIN_THROWS
extern "C" __attribute__((visibility("default"))) int ShowPromptDlg(CString&, LONG& lAskAgain) {
  lAskAgain = 0;
  throw std::runtime_error("the prompt broke");
}
#else
extern "C" __attribute__((visibility("default"))) int QDComDB_Version() { return 1; }
#endif
