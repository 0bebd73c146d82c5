// Writers of the sample folder: images through the imaging test kit's
// encoders, PCX by hand, a PDF with cairo, OpenDocument and XPS containers
// with libzip.
#include "host/SampleFolder.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>

#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/plugins/testkit/PluginFixtures.h"

namespace qdhost {

namespace kit = qd::imgo::testkit;
namespace pk = qd::plugins::testkit;

namespace {

// Binary mode keeps the bytes as given. The flush comes before the test so that a buffered write
// that fails is noticed; a failed open also ends in false.
bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return (bool)f.flush();
}

// A 24-bit PCX file: three planes per line, each run-length coded.
std::vector<uint8_t> PcxBytes(const kit::Raster& r, int dpi) {
  std::vector<uint8_t> out(128, 0);
  // PCX lines have an even byte count per plane, so a width of 5 gives 6 and 500 stays 500.
  const int bytesPerLine = (r.w + 1) & ~1;
  // Header numbers are little-endian: 499 is stored as F3 01.
  auto put16 = [&](size_t at, unsigned v) {
    out[at] = (uint8_t)(v & 0xFF);
    out[at + 1] = (uint8_t)(v >> 8);
  };
  out[0] = 0x0A;
  out[1] = 5;
  out[2] = 1;
  out[3] = 8;
  // The header holds the last column and row, not the size, so a width of 500 is written as 499.
  // Both dimensions must be at least 1.
  put16(8, (unsigned)r.w - 1);
  put16(10, (unsigned)r.h - 1);
  put16(12, (unsigned)dpi);
  put16(14, (unsigned)dpi);
  out[65] = 3;
  put16(66, (unsigned)bytesPerLine);
  put16(68, 1);
  std::vector<uint8_t> line((size_t)bytesPerLine);
  for (int y = 0; y < r.h; ++y) {
    for (int plane = 0; plane < 3; ++plane) {
      // Picks one colour out of the interleaved pixels, so r must have three channels. The padding
      // byte of an odd width is 0.
      for (int x = 0; x < bytesPerLine; ++x) line[(size_t)x] = x < r.w ? r.Row(y)[x * 3 + plane] : 0;
      for (int x = 0; x < bytesPerLine;) {
        // The run count has only the six bits below the two flag bits, hence at most 63. Runs stop
        // at the end of the plane's line, as decoders expect.
        int run = 1;
        while (x + run < bytesPerLine && run < 63 && line[(size_t)(x + run)] == line[(size_t)x]) ++run;
        // A byte from 0xC0 up would be read as a count, so even a single one gets a prefix: one C8
        // becomes C1 C8, five 20s become C5 20, and one 20 stays as it is.
        if (run > 1 || line[(size_t)x] >= 0xC0) out.push_back((uint8_t)(0xC0 | run));
        out.push_back(line[(size_t)x]);
        x += run;
      }
    }
  }
  return out;
}

// An icon file holding one PNG picture.
std::vector<uint8_t> IcoBytes(const std::vector<uint8_t>& png, int size) {
  // The picture follows a 6-byte file header and one 16-byte directory entry, which makes 22.
  const uint32_t len = (uint32_t)png.size(), offset = 22;
  std::vector<uint8_t> out(offset + png.size());
  // Sizes are one byte each, and an icon reader takes 0 as 256, so the cast also suits a size of
  // 256. The PNG's length is little-endian: 5000 bytes give 88 13 00 00.
  const uint8_t head[22] = {0, 0, 1, 0, 1, 0,
                            (uint8_t)size, (uint8_t)size, 0, 0, 1, 0, 32, 0,
                            (uint8_t)len, (uint8_t)(len >> 8), (uint8_t)(len >> 16), (uint8_t)(len >> 24),
                            (uint8_t)offset, 0, 0, 0};
  std::copy(head, head + 22, out.begin());
  std::copy(png.begin(), png.end(), out.begin() + offset);
  return out;
}

// A photo-like RGBA picture with a round transparent corner, for the icon.
kit::Raster IconRaster(int size) {
  // The source has three channels per pixel and the result four, which is why the two row pointers
  // step differently below.
  kit::Raster src = kit::PhotoLike(size, size, 77);
  kit::Raster r;
  r.w = r.h = size;
  r.channels = 4;
  r.px.resize((size_t)size * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      uint8_t* d = r.Row(y) + x * 4;
      const uint8_t* s = src.Row(y) + x * 3;
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      const int dx = x - size / 2, dy = y - size / 2;
      // Opaque within half the size of the centre, compared as squares to avoid a root. For size
      // 64 the limit is 1024: pixel (0,32) gives 1024 and is opaque, while (0,0) gives 2048 and is
      // clear.
      d[3] = dx * dx + dy * dy <= size * size / 4 ? 255 : 0;
    }
  return r;
}

bool WritePdf(const std::string& path) {
  // The size is in points, 72 to the inch, which makes A4. Cairo returns an error surface instead
  // of null on failure, so the status is tested and the surface is destroyed on that path too.
  cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), 595, 842);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  cairo_t* cr = cairo_create(s);
  for (int page = 1; page <= 2; ++page) {
    cairo_set_source_rgb(cr, 0.12, 0.30, 0.62);
    cairo_rectangle(cr, 0, 0, 595, 90);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 30);
    cairo_move_to(cr, 40, 58);
    cairo_show_text(cr, page == 1 ? "Quarterly report" : "Figures");
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_select_font_face(cr, "Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    for (int line = 0; line < 40; ++line) {
      cairo_move_to(cr, 40, 130 + line * 16);
      cairo_show_text(cr, line % 7 == 6 ? "" : "The catalogue keeps every page in its place, and each file in order.");
    }
    if (page == 2) {
      const double heights[] = {120, 200, 90, 260, 170};
      for (int i = 0; i < 5; ++i) {
        cairo_set_source_rgb(cr, 0.2 + 0.15 * i, 0.5, 0.3);
        // y grows downwards, so each bar starts at 800 less its height and ends on the common base
        // at 800; the 260 bar starts at 540. Drawn after the text, the bars cover parts of its
        // lower lines.
        cairo_rectangle(cr, 80 + i * 90, 800 - heights[i], 60, heights[i]);
        cairo_fill(cr);
      }
    }
    // Emits the page and starts a blank one. Colour and font carry over, so the loop sets them
    // again before drawing.
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes the rest of the PDF, so errors such as a full disk may show only now. The
  // status must be read after this and before the surface is destroyed.
  cairo_surface_finish(s);
  const bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

bool WriteOdt(const std::string& path) {
  // The preview an office suite stores: a page with a heading band.
  kit::Raster page = kit::Flat(180, 254, 3, 255);
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 170; ++x) {
      uint8_t* p = page.Row(y) + x * 3;
      p[0] = 40, p[1] = 90, p[2] = 170;
    }
  for (int line = 0; line < 14; ++line)
    for (int y = 60 + line * 13; y < 64 + line * 13; ++y)
      for (int x = 14; x < (line % 4 == 3 ? 100 : 166); ++x) {
        uint8_t* p = page.Row(y) + x * 3;
        p[0] = p[1] = p[2] = 90;
      }
  // The mimetype entry is listed first because OpenDocument wants it at the start of the archive,
  // where the type can be recognised without unpacking. A part added here also belongs in the
  // manifest.
  const pk::ZipEntries parts = {
      {"mimetype", "application/vnd.oasis.opendocument.text"},
      {"META-INF/manifest.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
       "manifest:version=\"1.2\">\n"
       " <manifest:file-entry manifest:full-path=\"/\" "
       "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>\n"
       " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
       " <manifest:file-entry manifest:full-path=\"Thumbnails/thumbnail.png\" manifest:media-type=\"image/png\"/>\n"
       "</manifest:manifest>\n"},
      {"content.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
       "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">"
       "<office:body><office:text><text:h>Letter</text:h>"
       "<text:p>Dear reader, this letter has a preview picture.</text:p>"
       "</office:text></office:body></office:document-content>\n"},
      {"Thumbnails/thumbnail.png", AsString(kit::PngBytes(page))},
  };
  return pk::WriteZip(path, parts);
}

bool WriteXps(const std::string& path) {
  // The test kit's one-page package, with a page of coloured slide blocks.
  const std::string ns = "http://schemas.microsoft.com/xps/2005/06";
  // The size given here has to agree with the Width and Height of the page below. XPS counts 96
  // units to the inch, so this is 8.5 by 11 inches.
  pk::ZipEntries parts = pk::MinimalXpsParts(816, 1056);
  // Only the page's markup is exchanged; the other parts stay as the kit made them. The name must
  // match exactly, otherwise the kit's own page is written.
  for (auto& [name, body] : parts)
    if (name == "Documents/1/Pages/1.fpage")
      body = "<FixedPage xmlns=\"" + ns + "\" Width=\"816\" Height=\"1056\" xml:lang=\"en-US\">"
             "<Path Data=\"M 0,0 L 816,0 L 816,1056 L 0,1056 Z\" Fill=\"#FFFFFFFF\"/>"
             "<Path Data=\"M 60,60 L 756,60 L 756,200 L 60,200 Z\" Fill=\"#FF8A2BE2\"/>"
             "<Path Data=\"M 60,260 L 400,260 L 400,700 L 60,700 Z\" Fill=\"#FFFFA500\"/>"
             "<Path Data=\"M 440,260 L 756,260 L 756,980 L 440,980 Z\" Fill=\"#FF2E8B57\"/>"
             "</FixedPage>";
  return pk::WriteZip(path, parts);
}

bool WriteMultiPageTiff(const std::string& path) {
  std::vector<kit::TiffPage> pages;
  for (int p = 0; p < 3; ++p) {
    kit::TiffPage page;
    page.w = 1240;
    page.h = 1754;  // A4 at 150 dpi
    page.xres = page.yres = 150;
    // The middle page is a one-bit fax-style scan and the outer two are 8-bit grey, so one file
    // covers two depths and two compressions. The photometric values differ too: in TIFF, 0 makes
    // zero white and 1 makes zero black.
    if (p == 1) {
      page.bps = 1;
      page.photometric = 0;
      page.compression = 4;
      page.rows = kit::TextPageBits(page.w, page.h, 900 + p);
    } else {
      page.bps = 8;
      page.photometric = 1;
      page.compression = 5;
      page.rows = kit::GreyScan(page.w, page.h, 900 + p).px;
    }
    pages.push_back(std::move(page));
  }
  return kit::WriteTiff(path, pages);
}

// Keeps a file's listing entry beside the function that writes it, so SampleFiles and
// WriteSampleFolder work from the same table.
struct Writer {
  SampleFile file;
  std::function<bool(const std::string&)> write;
};

// Built once, on first use, and kept for the program's life. Its order is the order in which files
// are listed and written.
const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {{"photo.jpg", true, true},
       [](const std::string& p) { return kit::WriteBytes(p, kit::JpegBytes(kit::PhotoLike(1200, 800, 11), 88, 1, 300, 300)); }},
      {{"screenshot.png", true, true},
       [](const std::string& p) {
         kit::PngOptions o;
         // Pixels per metre: 3780 * 0.0254 is about 96 dpi.
         o.ppmX = o.ppmY = 3780;
         return kit::WriteBytes(p, kit::PngBytes(kit::PhotoLike(800, 600, 12), o));
       }},
      {{"drawing.bmp", true, true},
       [](const std::string& p) { return kit::WriteBytes(p, kit::BmpBytes(kit::PhotoLike(400, 300, 13), 3780, 3780)); }},
      {{"scan-3-pages.tif", true, true}, WriteMultiPageTiff},
      {{"diagram.gif", true, true},
       [](const std::string& p) {
         kit::Raster idx;
         idx.w = 300;
         idx.h = 200;
         idx.channels = 1;
         idx.px.resize(300 * 200);
         // Cells of 30 by 25 pixels cycle through four indexes. Pixel (35,30) lies in column 1,
         // row 1 and gets index 2; the remainder keeps the index inside the table.
         for (int y = 0; y < 200; ++y)
           for (int x = 0; x < 300; ++x) idx.Row(y)[x] = (uint8_t)(((x / 30) + (y / 25)) % 4);
         // Four colours of three bytes each; index 2 is 40, 120, 200.
         const std::vector<uint8_t> table = {255, 255, 255, 220, 60, 40, 40, 120, 200, 250, 200, 40};
         return kit::WriteBytes(p, kit::GifBytes(idx, table));
       }},
      {{"old-scan.pcx", true, true},
       [](const std::string& p) { return kit::WriteBytes(p, PcxBytes(kit::PhotoLike(500, 360, 14), 200)); }},
      {{"favicon.ico", true, true},
       [](const std::string& p) { return kit::WriteBytes(p, IcoBytes(kit::PngBytes(IconRaster(64)), 64)); }},
      {{"report.pdf", true, true}, WritePdf},
      {{"letter.odt", true, true}, WriteOdt},
      {{"slides.xps", true, true}, WriteXps},
      {{"notes.txt", true, true},
       [](const std::string& p) {
         return WriteText(p,
                          "Notes\n=====\n\nThe catalogue follows the disk: new files join at the end,\n"
                          "removed files leave the order, and every file gets a thumbnail.\n\n"
                          "- scan the contracts\n- file the invoices\n- back up the folder\n");
       }},
      {{".hidden-scan.png", false, false},
       [](const std::string& p) { return kit::WriteBytes(p, kit::PngBytes(kit::PhotoLike(100, 100, 15))); }},
      {{"data.bin", false, false},
       [](const std::string& p) { return WriteText(p, std::string("\x00\x01\x02\x03 not a document", 20)); }},
  };
  return writers;
}

}  // namespace

// Copies the entries out of Writers once; the returned reference stays valid for the rest of the
// run.
const std::vector<SampleFile>& SampleFiles() {
  static const std::vector<SampleFile> files = [] {
    std::vector<SampleFile> out;
    for (const Writer& w : Writers()) out.push_back(w.file);
    return out;
  }();
  return files;
}

// The directory must exist already, as nothing here creates it. The first failure stops the loop,
// leaves the files already written in place and names the path; on success error is not touched.
bool WriteSampleFolder(const std::string& dir, std::string& error) {
  for (const Writer& w : Writers()) {
    const std::string path = dir + "/" + w.file.strName;
    if (!w.write(path)) {
      error = path + ": cannot write the sample file";
      return false;
    }
  }
  return true;
}

// Writes the same pictures for the same arguments, since each depends only on its index and the
// size. A count of 0 writes nothing and succeeds.
bool WriteBenchCorpus(const std::string& dir, int count, int width, int height, std::string& error) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    static const char* const kExt[] = {"jpg", "png", "tif"};
    // The extension is chosen by i % 3 and must stay in step with the branches below: i = 4 gives
    // photo-0004.png and the PNG branch. From 10000 on the number simply grows wider, and the
    // buffer has room for the largest int.
    std::snprintf(name, sizeof(name), "photo-%04d.%s", i, kExt[i % 3]);
    const std::string path = dir + "/" + name;
    const kit::Raster r = kit::PhotoLike(width, height, 1000u + (uint32_t)i);
    bool ok;
    if (i % 3 == 0) {
      ok = kit::WriteBytes(path, kit::JpegBytes(r, 90, 1, 300, 300));
    } else if (i % 3 == 1) {
      ok = kit::WriteBytes(path, kit::PngBytes(r));
    } else {
      kit::TiffPage page;
      page.w = width;
      page.h = height;
      // Three samples per pixel with photometric 2 is RGB, matching the interleaved rows taken
      // straight from the raster.
      page.spp = 3;
      page.photometric = 2;
      page.compression = 5;
      page.xres = page.yres = 300;
      page.rows = r.px;
      ok = kit::WriteTiff(path, {page});
    }
    if (!ok) {
      error = path + ": cannot write the corpus file";
      return false;
    }
  }
  return true;
}

}  // namespace qdhost
