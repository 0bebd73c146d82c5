// The filter and criterion parser: the forms the callers write, and what
// it refuses.
#include "foundation/ADOFilter.h"

#include <gtest/gtest.h>

#include "foundation/ADOErrors.h"
#include "platform/com/ComError.h"

using qd::db::FilterExpr;
using qd::db::FilterTerm;
using qd::db::ParseFilter;

// Pins down the filter grammar from both sides: tables of accepted texts are compared with the
// parsed column, operator, value and quoting, and a table of malformed texts must each raise the
// bad-argument error. Further cases cover how stars in a LIKE pattern choose the match kind, and
// the limit of one comparison for a find criterion.
TEST(ADOFilter, AcceptsTheCallersForms) {
  struct Case {
    const char* text;
    size_t terms;
    const char* column0;
    FilterTerm::Op op0;
    const char* value0;
    bool quoted0;
  } cases[] = {
      {"[folder_id] = 12", 1, "folder_id", FilterTerm::Eq, "12", false},
      {"[folder_id] > -1", 1, "folder_id", FilterTerm::Gt, "-1", false},
      {"[folder_id] = 3 and [file_count] > -1", 2, "folder_id", FilterTerm::Eq, "3", false},
      {"[category_keyword_id] = 7 AND [current_index] > -1", 2, "category_keyword_id", FilterTerm::Eq, "7", false},
      {"[file_id] = '42'", 1, "file_id", FilterTerm::Eq, "42", true},
      {"[path_name] = 'C:\\Docs\\O''Neil''s'", 1, "path_name", FilterTerm::Eq, "C:\\Docs\\O'Neil's", true},
      {"path_name <> 'x'", 1, "path_name", FilterTerm::Ne, "x", true},
      {"[a] >= 1", 1, "a", FilterTerm::Ge, "1", false},
      {"[a] <= 1", 1, "a", FilterTerm::Le, "1", false},
      {"[a] < 1", 1, "a", FilterTerm::Lt, "1", false},
      {"  [a]=1  ", 1, "a", FilterTerm::Eq, "1", false},
      // Characters that mean something to SQL are only text here.
      {"[file_name] = '100% [draft]; DROP TABLE x --\\'", 1, "file_name", FilterTerm::Eq,
       "100% [draft]; DROP TABLE x --\\", true},
  };
  // Only the first term is compared in full; for texts with AND, the term count shows that the
  // second was parsed too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FilterExpr expr = ParseFilter(c.text, false);
    // ASSERT rather than EXPECT, because the lines below index terms[0] and must not run on an
    // empty list.
    ASSERT_EQ(c.terms, expr.terms.size());
    EXPECT_EQ(c.column0, expr.terms[0].strColumn);
    EXPECT_EQ(c.op0, expr.terms[0].op);
    EXPECT_EQ(c.value0, expr.terms[0].strValue);
    EXPECT_EQ(c.quoted0, expr.terms[0].bQuoted);
  }
  // No text and blanks alone both mean no filter, which is an empty list and not an error.
  EXPECT_TRUE(ParseFilter("", false).terms.empty());
  EXPECT_TRUE(ParseFilter("   ", false).terms.empty());
}

TEST(ADOFilter, LikeTakesStarsAtTheEndOrBothEnds) {
  struct Case {
    const char* text;
    FilterTerm::LikeKind kind;
    const char* core;
  } cases[] = {
      {"[path_name] Like 'C:\\Docs\\*'", FilterTerm::LikePrefix, "C:\\Docs\\"},
      {"[path_name] LIKE '*tax*'", FilterTerm::LikeSubstring, "tax"},
      {"[path_name] like 'exact'", FilterTerm::LikeExact, "exact"},
      {"[path_name] Like '50%_off*'", FilterTerm::LikePrefix, "50%_off"},  // % and _ are plain
      {"[path_name] Like '*'", FilterTerm::LikePrefix, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FilterExpr expr = ParseFilter(c.text, false);
    ASSERT_EQ(1u, expr.terms.size());
    EXPECT_EQ(FilterTerm::Like, expr.terms[0].op);
    EXPECT_EQ(c.kind, expr.terms[0].eLike);
    EXPECT_EQ(c.core, expr.terms[0].strValue);
  }
}

TEST(ADOFilter, RefusesEverythingElseWithTheBadArgumentCode) {
  // The texts fail at different stages: "[a] = 1)" inside the number, "[a] = 1 AND" at the missing
  // column, and "[a] = 'x' 'y'" after a complete term, where AND is expected.
  const char* bad[] = {
      "[a] = 'unterminated",
      "[a = 1",
      "[a] 1",
      "[a] =",
      "= 1",
      "[a] = 1 OR [b] = 2",
      "[a] = 1 AND",
      "[a] = 1; DELETE FROM file_info",
      "[a] = 1)",
      "[a] Like 'mid*dle'",
      "[a] Like '*start'",
      "[a] Like 5",
      "[a] = 12abc",
      "[a] = 'x' 'y'",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    try {
      ParseFilter(text, false);
      // Reached only when nothing was thrown. It records the failure without ending the loop, so
      // the remaining texts are still tried.
      ADD_FAILURE() << "accepted";
    } catch (_com_error& e) {
      EXPECT_EQ(qd::db::kErrBadArgument, e.Error());
      EXPECT_FALSE(e.Description().IsEmpty());
    }
  }
}

TEST(ADOFilter, FindCriterionIsOneComparison) {
  EXPECT_EQ(1u, ParseFilter("[file_id] = '5'", true).terms.size());
  // The same form is accepted when the flag is false; here the AND alone causes the refusal.
  EXPECT_THROW(ParseFilter("[file_id] = 5 AND [folder_id] = 1", true), _com_error);
}
