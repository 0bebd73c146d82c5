// Assertions about the database wrapper's exceptions, shared by the tests
// of every layer that writes through a recordset.
#pragma once

#include <gtest/gtest.h>

#include <functional>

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

}  // namespace qd::testsupport
