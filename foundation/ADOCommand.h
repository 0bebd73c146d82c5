// CADOCommand: the engine command object of a recordset, used only by the
// stored-procedure form of Open (option 3): it runs its text on its
// connection and hands back a forward-only, read-only cursor.
#pragma once

#include <string>

#include "foundation/ADOCursor.h"

class CADOConnection;

class CADOCommand {
 public:
  void SetActiveConnection(CADOConnection* pConnection) { m_pConnection = pConnection; }
  void SetCommandText(const std::string& strText) { m_strText = strText; }
  const std::string& GetCommandText() const { return m_strText; }
  // Runs the text into `cursor`. Throws _com_error.
  void Execute(CADOCursor& cursor) { cursor.Open(m_pConnection, m_strText, CADOCursor::ForwardOnly); }

 private:
  CADOConnection* m_pConnection = nullptr;  // not owned; the recordset holds the reference
  std::string m_strText;                    // the statement
};
