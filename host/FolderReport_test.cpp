// The text and JSON renderings of a folder snapshot, and their helpers.
#include "host/FolderReport.h"

#include <gtest/gtest.h>

#include "host/Json.h"

namespace qdhost {
namespace {

// Checks the text table, the JSON document and the two helpers against one snapshot built by hand,
// so no folder has to be loaded. The snapshot holds a plain file at place 0 and an unchecked stack
// of two pages at place 1. It is returned by value, so a test can alter its own copy, for a
// time-out or a path that is no UTF-8, without touching the others. The expected strings include
// exact spacing, so a change of layout in a rendering fails here.
FolderReport Fixture() {
  FolderReport r;
  r.strHostPath = "/docs";
  r.strWindowsPath = "Z:\\docs";
  ItemRow a;
  a.lIndex = 0;
  a.strName = "photo.jpg";
  a.strHostPath = "/docs/photo.jpg";
  a.lSize = 2048;
  a.strSizeText = "2 KB";
  a.strImageText = "640 x 480 pix, 300 x 300 dpi,True color";
  a.strCreated = "2024-05-01  13:45:12";
  a.strModified = "2024-05-02  08:00:00";
  a.categories = {"Invoices", "2024"};
  a.bThumbnail = true;
  ItemRow stack;
  stack.lIndex = 1;
  stack.bStack = true;
  stack.strName = "scan-1.tif";
  stack.bChecked = false;
  for (int p = 0; p < 2; ++p) {
    ItemRow page;
    page.lIndex = 1;
    page.lStackIndex = p;
    page.strName = "scan-" + std::to_string(p + 1) + ".tif";
    page.strHostPath = "/docs/" + page.strName;
    page.bThumbnail = p == 0;
    stack.pages.push_back(page);
  }
  stack.bThumbnail = true;
  r.items = {a, stack};
  r.stats.lDone = 2;
  r.stats.lTotal = 2;
  r.nSortType = 3;
  return r;
}

TEST(FolderReport, TextListsItemsAndIndentsPages) {
  const std::string text = RenderText(Fixture());
  // With a start position of 0, rfind can match at the very beginning alone, so the heading must
  // open the text.
  EXPECT_EQ(text.rfind("Folder /docs (Z:\\docs)\n", 0), 0u);
  EXPECT_NE(text.find("photo.jpg"), std::string::npos);
  EXPECT_NE(text.find("Invoices, 2024"), std::string::npos);
  EXPECT_NE(text.find("scan-1.tif [stack of 2]"), std::string::npos);
  // Pages sit under their stack, indented, numbered stack.page.
  const size_t stackAt = text.find("scan-1.tif [stack of 2]");
  const size_t page2At = text.find("1.1    scan-2.tif");
  ASSERT_NE(page2At, std::string::npos) << text;
  EXPECT_LT(stackAt, page2At);
  EXPECT_NE(text.find("[ ]"), std::string::npos);  // the unchecked stack
  // The stack counts as one item and its pages are given apart. Three rows of the fixture hold a
  // thumbnail, page 0 included, yet the figure is 2.
  EXPECT_NE(text.find("2 items (2 stacked pages), 2 with thumbnails, sort type 3"), std::string::npos);
  FolderReport timedOut = Fixture();
  timedOut.stats.bTimedOut = true;
  EXPECT_NE(RenderText(timedOut).find("timed out"), std::string::npos);
}

TEST(FolderReport, JsonHoldsEveryField) {
  const std::string json = RenderJson(Fixture());
  for (const char* needle :
       {"\"folder\": \"/docs\"", "\"windows_path\": \"Z:\\\\docs\"", "\"name\": \"photo.jpg\"", "\"kind\": \"file\"",
        "\"path\": \"/docs/photo.jpg\"", "\"size\": 2048", "\"categories\": [\n        \"Invoices\",", "\"kind\": \"stack\"",
        "\"kind\": \"page\"", "\"stack_index\": 1", "\"checked\": false", "\"done\": 2", "\"timed_out\": false",
        "\"sort_type\": 3"})
    EXPECT_NE(json.find(needle), std::string::npos) << needle << "\n" << json;
  // A stack has no path of its own; its pages have theirs.
  EXPECT_EQ(json.find("\"path\": \"/docs/scan-1.tif\"", json.find("\"kind\": \"stack\"") - 200),
            json.find("\"path\": \"/docs/scan-1.tif\""));
}

TEST(FolderReport, Helpers) {
  // An inch is 0.0254 m: 3780 dots per metre make 96.01 and 5906 make 150.01, rounded to 96 and
  // 150. A negative resolution gives 0.
  struct {
    long dpm, dpi;
  } dpis[] = {{11811, 300}, {3780, 96}, {0, 0}, {-5, 0}, {5906, 150}};
  for (auto c : dpis) EXPECT_EQ(DpmToDpi(c.dpm), c.dpi) << c.dpm;
  // "$A$$B$" has empty parts before A, between the names and after B; a backslash does not split.
  struct {
    std::string in;
    std::vector<std::string> out;
  } splits[] = {{"", {}}, {"A", {"A"}}, {"A$B", {"A", "B"}}, {"$A$$B$", {"A", "B"}}, {"sub\\dir$x", {"sub\\dir", "x"}}};
  for (auto& c : splits) EXPECT_EQ(SplitCategories(c.in), c.out) << c.in;
}

// A path that is no UTF-8 shows U+FFFD in "path" and names no file there:
// its exact bytes come as "path_bytes"; a UTF-8 path has none.
TEST(FolderReport, JsonCarriesTheBytesOfAPathThatIsNoUtf8) {
  FolderReport r = Fixture();
  // 0xE9 and 0xF4 open multi-byte UTF-8 sequences, but a plain letter follows each, so each shows
  // as one U+FFFD.
  r.strHostPath = "/d\xe9p\xf4t";
  r.items[0].strHostPath = "/d\xe9p\xf4t/bad\xffname.jpg";
  const std::string json = RenderJson(r);
  EXPECT_NE(json.find("\"path\": \"/d\\ufffdp\\ufffdt/bad\\ufffdname.jpg\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"path_bytes\": \"" + Base64(r.items[0].strHostPath) + "\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"folder_bytes\": \"" + Base64(r.strHostPath) + "\""), std::string::npos) << json;
  // One path_bytes: the stack's pages kept their UTF-8 paths.
  EXPECT_EQ(json.find("\"path_bytes\"", json.find("\"path_bytes\"") + 1), std::string::npos) << json;
  const std::string clean = RenderJson(Fixture());
  EXPECT_EQ(clean.find("_bytes\""), std::string::npos) << clean;
}

}  // namespace
}  // namespace qdhost
