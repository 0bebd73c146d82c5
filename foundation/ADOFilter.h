// The parser of recordset filters and find criteria. It takes exactly the
// forms the system's callers write, and nothing that would need an engine:
//
//   term  := column op value
//   expr  := term { AND term }            (AND in any letter case)
//   column:= [name] | name
//   op    := = | <> | > | >= | < | <= | LIKE
//   value := integer | 'text'             (a quote inside is doubled: '')
//
// A LIKE pattern is a quoted text in which * stands for any run of
// characters, at the end only ('C:\Docs\*', a prefix match) or at both ends
// ('*tax*', a substring match); without a * it is an equality test. Every
// other character, % and _ included, stands for itself: the filter never
// gives a caller's value a meaning of its own. A find criterion is one term.
// An empty text is "no filter". Anything else throws
// _com_error(kErrBadArgument) with a description of what was wrong.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qd::db {

struct FilterTerm {
  enum Op { Eq, Ne, Lt, Le, Gt, Ge, Like };
  enum LikeKind { LikeExact, LikePrefix, LikeSubstring };

  std::string strColumn;      // brackets removed
  Op op = Eq;
  bool bQuoted = false;       // the value was a quoted text
  std::string strValue;       // the value, quotes undone; for LIKE the text between the *s
  LikeKind eLike = LikeExact;
};

struct FilterExpr {
  std::vector<FilterTerm> terms;  // joined by AND; empty: no filter
};

// bSingleTerm: a find criterion (one comparison, no AND).
FilterExpr ParseFilter(std::string_view text, bool bSingleTerm);

}  // namespace qd::db
