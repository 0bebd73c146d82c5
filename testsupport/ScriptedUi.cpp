// The scripted-driver fixture: install, resolve keys, restore.
#include "testsupport/ScriptedUi.h"

#include "platform/qdcommon/QDCommon.h"

CScriptedUi::CScriptedUi() {
  m_driver.SetTextResolver([](const CString& key) {
    for (const char* section : {"QDDB", "QDVIEW", "ComClass", "ImageView"}) {
      CString text = LoadStringFromFile(section, key);
      // An empty text counts as missing, so the search moves on to the next section.
      if (!text.IsEmpty()) return text;
    }
    return CString();
  });
  m_pPrevious = qd::ui::SetDriver(&m_driver);
}

// Runs before m_driver is destroyed; nested fixtures must end in reverse order.
CScriptedUi::~CScriptedUi() { qd::ui::SetDriver(m_pPrevious); }
