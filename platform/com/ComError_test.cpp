// _com_error: the message texts by code, and what the error carries.
#include <gtest/gtest.h>

#include "platform/com/ComError.h"

namespace {

// Checks the text chosen for a code, what an error object carries, and the raw table lookup behind
// the texts. The first test takes codes through each branch of ErrorMessage, including both ends
// of the IDispatch range and the codes just outside it. The others check that the text is kept and
// copied, and that the table's own texts still end in CR LF, which ErrorMessage removes.
TEST(ComError, MessageByCode) {
  struct Case {
    uint32_t code;
    const char* message;
  } cases[] = {
      {0x80004005u, "Unspecified error"},
      {0x8007000Eu, "Not enough storage is available to complete this operation."},
      {0x80070057u, "The parameter is incorrect."},
      {0x80004001u, "Not implemented"},
      {0x80040E38u, "IDispatch error #3128"},  // the row changed by another user
      {0x80040201u, "IDispatch error #1"},
      {0x8004FFFFu, "IDispatch error #65023"},
      {0x80040200u, "Unknown error 0x80040200"},  // just below the IDispatch range
      {0x80050000u, "Unknown error 0x80050000"},  // just above it
      {0x800A0BB9u, "Unknown error 0x800A0BB9"},
      {0x00000012u, "Unknown error 0x12"},
  };
  for (const Case& c : cases) {
    _com_error error((HRESULT)c.code);
    EXPECT_STREQ(error.ErrorMessage(), c.message) << std::hex << c.code;
    EXPECT_EQ((uint32_t)error.Error(), c.code);
  }
}

TEST(ComError, CarriesSourceAndDescriptionAndKeepsItsText) {
  _com_error error((HRESULT)0x80040E38u, "Microsoft JET Database Engine",
                   "The row was changed by another user.");
  EXPECT_EQ(error.Source(), "Microsoft JET Database Engine");
  EXPECT_EQ(error.Description(), "The row was changed by another user.");
  // 0x80040E38 less 0x80040200 is 0xC38, which is 3128.
  EXPECT_EQ(error.WCode(), 3128);
  const char* text = error.ErrorMessage();
  // Compares addresses, not characters: a second call must not rebuild the text.
  EXPECT_EQ(error.ErrorMessage(), text);  // the same buffer each time
  _com_error copy(error);
  EXPECT_STREQ(copy.ErrorMessage(), "IDispatch error #3128");
  EXPECT_EQ(copy.Source(), error.Source());

  _com_error bare(E_FAIL);
  EXPECT_EQ(bare.Source(), "");
  EXPECT_EQ(bare.Description(), "");
  EXPECT_EQ(bare.WCode(), 0);
}

TEST(ComError, SystemTextEndsInCrLf) {
  CString text = "untouched";
  ASSERT_TRUE(qd::com::SystemMessageText(E_FAIL, text));
  EXPECT_EQ(text, "Unspecified error\r\n");
  text = "untouched";
  // This code gets its text from the IDispatch format, not from the table, so the lookup fails and
  // must leave the argument alone.
  EXPECT_FALSE(qd::com::SystemMessageText((HRESULT)0x80040E38u, text));
  EXPECT_EQ(text, "untouched");
}

}  // namespace
