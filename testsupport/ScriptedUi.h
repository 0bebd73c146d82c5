// Test fixture: a scripted user-interface driver installed for the life of
// the object, whose message keys resolve through the language file, so a
// test queues answers and checks boxes by "IDS_..." key:
//   CScriptedUi ui;
//   ui->QueueMessageAnswer("IDS_ERR_FILEEXIST", IDYES);
//   ...
//   EXPECT_EQ(1, ui->CountMessages("IDS_BACKUP_COMPLETE"));
// A key is looked up in section "QDDB", then "QDVIEW", "ComClass" and
// "ImageView".
#pragma once

#include "platform/ui/ScriptedUiDriver.h"

class CScriptedUi {
 public:
  CScriptedUi();
  ~CScriptedUi();
  CScriptedUi(const CScriptedUi&) = delete;
  CScriptedUi& operator=(const CScriptedUi&) = delete;

  CScriptedUiDriver* operator->() { return &m_driver; }
  CScriptedUiDriver& Driver() { return m_driver; }

 private:
  CScriptedUiDriver m_driver;
  CUiDriver* m_pPrevious;  // restored by the destructor; not owned
};
