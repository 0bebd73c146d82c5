// Assertions about the database wrapper's exceptions, shared by the tests
// of every layer that writes through a recordset.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/ADOErrors.h"
#include "foundation/ADOException.h"
#include "platform/mfc/Exception.h"

namespace qd::testsupport {

// Runs fn, which must throw CADOException with code 1 (read-only).
inline void ExpectReadOnlyThrow(const std::function<void()>& fn) {
  try {
    fn();
    ADD_FAILURE() << "no CADOException was thrown";
  } catch (CADOException* e) {
    EXPECT_EQ(1, e->GetErrorCode());
    e->Delete();
  } catch (CException* e) {
    ADD_FAILURE() << "another exception than CADOException";
    e->Delete();
  }
}

// Runs fn, which must throw CADOException kErrLocked whose message names
// the file and says the database was busy past the time-out
// (kBusyDescription), never a bare engine code.
inline void ExpectBusyThrow(const std::function<void()>& fn) {
  try {
    fn();
    ADD_FAILURE() << "no CADOException was thrown";
  } catch (CADOException* e) {
    EXPECT_EQ(qd::db::kErrLocked, (HRESULT)e->GetErrorCode());
    char szText[512] = {0};
    EXPECT_TRUE(e->GetErrorMessage(szText, sizeof szText));
    const std::string strText = szText;
    EXPECT_NE(std::string::npos, strText.find(qd::db::kBusyDescription)) << strText;
    // The file it concerns comes first, when the error knows it.
    if (!e->GetFile().IsEmpty()) {
      EXPECT_EQ(0u, strText.rfind(e->GetFile().str(), 0)) << strText;
    }
    e->Delete();
  } catch (CException* e) {
    ADD_FAILURE() << "another exception than CADOException";
    e->Delete();
  }
}

}  // namespace qd::testsupport
