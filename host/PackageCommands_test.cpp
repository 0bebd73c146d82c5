// qdhost pack and unpack end to end on real files: pictures Debian ships
// (converted into TIFF and JPEG by the package) and a text file, with a
// key and side files; unpacked into a fresh folder and over one that
// holds a file of the same name (kept without --replace, replaced with it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/QdhostRunFixture.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/RawDatabase.h"
#include "testsupport/TempDrive.h"

namespace qdhost {
namespace {

namespace fs = std::filesystem;

class PackageTest : public QdhostRunTest {
 protected:
  fs::path C(const std::string& relative) const { return fs::path(m_drive.Root('C')) / relative; }
  std::string Read(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string Identify(const fs::path& p) {
    qd::test::ChildProcess run(m_dir.string());
    const qd::test::ChildResult r = run.Run({"/usr/bin/identify", "-format", "%m\\n", p.string()});
    return r.out.substr(0, r.out.find('\n'));
  }
  std::string Catalogue() const { return (C("Quilldesk/Data") / "QD70.mdb").string(); }
  std::string KeyIn(const std::string& strWinDir, const std::string& strName) {
    qd::testsupport::RawDatabase db(Catalogue());
    return db.Text("SELECT coalesce((SELECT p.keyword_data FROM property_info p JOIN file_info f ON p.file_id = "
                   "f.file_id JOIN folder_info d ON f.folder_id = d.folder_id WHERE p.keyword_id = 1 AND d.path_name = '" +
                   strWinDir + "' AND f.file_name = '" + strName + "' AND f.current_index >= 0), '')");
  }
  // A PNG Debian ships, copied to dir/name; false when there is none.
  bool RealPicture(const fs::path& to) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr/share/pixmaps", fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->path().extension() == ".png" && it->is_regular_file(ec) && !it->is_symlink(ec) && it->file_size(ec) < (1u << 20)) {
        fs::create_directories(to.parent_path());
        return fs::copy_file(it->path(), to, ec) && !ec;
      }
    return false;
  }

};

TEST_F(PackageTest, PackThenUnpackRealFilesWithDataSideFilesAndQuestions) {
  if (!RealPicture(C("Src/pic.png"))) GTEST_SKIP() << "no picture under /usr/share/pixmaps";
  { std::ofstream(C("Src/note.txt")) << "a note"; }
  qd::test::ChildResult r = Qdhost({"props", C("Src/pic.png").string(), "--key", "the picture"});
  ASSERT_EQ(0, r.rc) << r.err;
  r = Qdhost({"sidefiles", C("Src/pic.png").string(), "--json"});
  ASSERT_EQ(0, r.rc) << r.err;
  const size_t nAt = r.out.find("\"path\": \"", r.out.find("\"annotation\""));
  ASSERT_NE(std::string::npos, nAt) << r.out;
  const std::string strAnno = r.out.substr(nAt + 9, r.out.find('"', nAt + 9) - nAt - 9);
  fs::create_directories(fs::path(strAnno).parent_path());
  { std::ofstream(strAnno) << "the annotation"; }

  r = Qdhost({"pack", C("Pkg").string(), C("Src/pic.png").string() + "=scan.tif", C("Src/note.txt").string(),
              C("Src/pic.png").string() + "=photo.jpg", "--json"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\"to\": \"" + C("Pkg/scan.tif").string() + "\"")) << r.out;
  EXPECT_EQ("TIFF", Identify(C("Pkg/scan.tif")));
  EXPECT_EQ("JPEG", Identify(C("Pkg/photo.jpg")));
  EXPECT_EQ("the annotation", Read(C("Pkg/scan.ano"))) << "the side file beside the package file";
  {
    qd::testsupport::RawDatabase db(C("Pkg/QD75Wrapper.mdb").string());
    // The rows in the order of the list, even where two files share a source.
    EXPECT_EQ("scan.tif|$$pic.png$$,note.txt|$$note.txt$$,photo.jpg|$$pic.png$$",
              db.Text("SELECT group_concat(file_name || '|' || backup_label, ',') FROM (SELECT * FROM file_info "
                      "WHERE folder_id = 1 ORDER BY file_id)"));
  }

  // Into a fresh folder: the TIFF goes back to PNG; the JPEG row names the
  // same file, which is there by then, and no terminal answers No.
  fs::create_directories(C("Dest"));
  r = Qdhost({"unpack", C("Pkg").string(), C("Dest").string(), "--json"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_EQ("[\n  \"note.txt\",\n  \"pic.png\"\n]\n", r.out);
  EXPECT_EQ("PNG", Identify(C("Dest/pic.png")));
  EXPECT_EQ("a note", Read(C("Dest/note.txt")));
  EXPECT_EQ("the picture", KeyIn("C:\\Dest", "pic.png"));
  EXPECT_NE(std::string::npos, r.err.find("pic.png already exists")) << r.err;

  // Again over them: kept without --replace, replaced with it.
  { std::ofstream(C("Dest/note.txt")) << "changed"; }
  r = Qdhost({"unpack", C("Pkg").string(), C("Dest").string(), "--json"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_EQ("[]\n", r.out);
  EXPECT_EQ("changed", Read(C("Dest/note.txt")));
  r = Qdhost({"unpack", C("Pkg").string(), C("Dest").string(), "--replace", "--json"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_EQ("a note", Read(C("Dest/note.txt")));
  EXPECT_EQ((std::vector<std::string>{"note.txt", "pic.png"}), [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(C("Dest"))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }());
}

TEST_F(PackageTest, RefusalsNameTheirCause) {
  fs::create_directories(C("Src"));
  { std::ofstream(C("Src/a.txt")) << "a"; }
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string strCause;
  } cases[] = {
      {{"pack", C("Pkg").string(), C("Src/a.txt").string() + "=../up.txt"}, 2, "no bare file name"},
      {{"pack", C("Pkg").string(), C("Src/a.txt").string() + "=QD70.mdb"}, 2, "no bare file name"},
      {{"pack", C("Pkg").string(), C("Src/a.txt").string(), C("Src/a.txt").string() + "=A.TXT"}, 2, "holds 'A.TXT' already"},
      {{"pack", C("Pkg").string(), C("Src/missing.txt").string()}, 2, "not a regular file"},
      {{"unpack", C("Src").string(), C("Src").string()}, 1, "no package catalogue"},
      {{"unpack", C("Src").string(), C("Nowhere").string()}, 1, "Nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const qd::test::ChildResult r = Qdhost(c.args);
    EXPECT_EQ(c.rc, r.rc) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.strCause)) << r.err;
  }
  EXPECT_FALSE(fs::exists(C("Pkg/QD75Wrapper.mdb"))) << "nothing written before every file is checked";
}

}  // namespace
}  // namespace qdhost
