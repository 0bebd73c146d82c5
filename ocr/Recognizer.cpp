// Tesseract and Leptonica behind CRecognizer (see Recognizer.h).
#include "ocr/Recognizer.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace qd::ocr {

namespace {

namespace fs = std::filesystem;

// The bounds 250 and 400 themselves count as good enough. Outside them 600 dpi gives 0.5 and 98
// dpi about 3.06, while 72 dpi would give 4.17 and is cut to 4.
double AxisScale(int nDpi) {
  if (nDpi <= 0 || (nDpi >= 250 && nDpi <= 400)) return 1.0;
  return std::min(4.0, (double)kTargetDpi / nDpi);
}

// CheckLanguages puts the code into a file name, so a slash or a dot must not pass:
// "../../etc/passwd" fails here before any path is built from it.
bool IsLanguageCode(const std::string& code) {
  if (code.empty() || code.size() > 32) return false;
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Empty pieces are kept, so that IsLanguageCode refuses them: "eng+" gives "eng" and "", and an
// empty string gives one empty code.
std::vector<std::string> SplitLanguages(const std::string& languages) {
  std::vector<std::string> out;
  size_t nStart = 0;
  for (;;) {
    const size_t nPlus = languages.find('+', nStart);
    out.push_back(languages.substr(nStart, nPlus == std::string::npos ? std::string::npos : nPlus - nStart));
    if (nPlus == std::string::npos) break;
    nStart = nPlus + 1;
  }
  return out;
}

// Debian names its language packages after Tesseract's codes, with '_'
// written as '-' and in lower case (chi_sim: tesseract-ocr-chi-sim).
std::string PackageOf(const std::string& code) {
  std::string name = "tesseract-ocr-";
  // The cast matters because tolower is undefined for a negative char.
  for (char c : code) name += c == '_' ? '-' : (char)std::tolower((unsigned char)c);
  return name;
}

// Tesseract calls this while Recognize runs. The flag is atomic, so another thread may set it
// meanwhile.
bool CancelRequested(void* pFlag, int) { return static_cast<const std::atomic<bool>*>(pFlag)->load(); }

struct PixDeleter {
  // pixDestroy wants the address of the pointer and clears it; here that is only the parameter's
  // own copy.
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

}  // namespace

Scale UsefulScale(int nWidth, int nHeight, int nDpiX, int nDpiY) {
  // One axis without a resolution takes the other's.
  if (nDpiX <= 0) nDpiX = nDpiY;
  // If both are unknown, both stay 0 and AxisScale leaves the page alone; 72 x 0 dpi becomes 72 x
  // 72, so 4 on both axes.
  if (nDpiY <= 0) nDpiY = nDpiX;
  Scale s{AxisScale(nDpiX), AxisScale(nDpiY)};
  const double dPixels = (double)nWidth * s.dX * (double)nHeight * s.dY;
  if (dPixels > kMaxRecognisedPixels) {
    // The root, because the factor applies to both axes: 20000 x 20000 is 400 million pixels, ten
    // times the bound, so f is about 0.316 and each side about 6325.
    const double f = std::sqrt(kMaxRecognisedPixels / dPixels);
    s.dX *= f;
    s.dY *= f;
  }
  return s;
}

std::string LanguageDataDir() {
  // A variable set to nothing counts as unset. A set directory is not tested here; CheckLanguages
  // finds out when its data file is missing.
  if (const char* pszPrefix = std::getenv("TESSDATA_PREFIX"); pszPrefix != nullptr && *pszPrefix != '\0')
    return pszPrefix;
  std::error_code ec;
  for (const char* pszDir : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                             "/usr/share/tessdata"})
    if (fs::is_directory(pszDir, ec)) return pszDir;
  return std::string();
}

bool CheckLanguages(const std::string& languages, std::string& error) {
  const std::string dir = LanguageDataDir();
  for (const std::string& code : SplitLanguages(languages)) {
    if (!IsLanguageCode(code)) {
      error = "--lang " + languages + ": '" + code +
              "' is no language code (Tesseract's codes are letters, digits and _, joined by +: eng+deu)";
      return false;
    }
    // With an error code the file test returns false instead of throwing, so an unreadable
    // directory is reported as missing data.
    std::error_code ec;
    if (dir.empty() || !fs::is_regular_file(fs::path(dir) / (code + ".traineddata"), ec)) {
      error = "--lang " + languages + ": no language data for '" + code + "'" +
              (dir.empty() ? std::string(" (no tessdata directory at all)") : " in " + dir) +
              ": install the Debian package " + PackageOf(code);
      return false;
    }
  }
  return true;
}

// Both are defined here because the header only declares TessBaseAPI, and destroying the
// unique_ptr needs the complete type.
CRecognizer::CRecognizer() = default;
CRecognizer::~CRecognizer() {
  if (m_pApi) m_pApi->End();
}

bool CRecognizer::Init(const std::string& languages, std::string& error) {
  if (!CheckLanguages(languages, error)) return false;
  // Tesseract's networks open parallel regions of their own; with one
  // recogniser a core they only contend. Inside this thread they run on
  // it alone.
  omp_set_dynamic(0);
  // OpenMP keeps this setting for the calling thread, so Init belongs on the thread that will call
  // Recognise.
  omp_set_num_threads(1);
  omp_set_max_active_levels(0);
  m_pApi = std::make_unique<tesseract::TessBaseAPI>();
  // Its messages (a page of odd resolution, an empty page) are no failure
  // of ours and would garble the progress line. The setting is one of the
  // process, shared by every engine: set once, before any engine runs.
  static std::once_flag quiet;
  std::call_once(quiet, [this] { m_pApi->SetVariable("debug_file", "/dev/null"); });
  const std::string dir = LanguageDataDir();
  if (m_pApi->Init(dir.c_str(), languages.c_str(), tesseract::OEM_DEFAULT) != 0) {
    // Without an engine Recognise answers "not ready" rather than running on one that failed to
    // load.
    m_pApi.reset();
    error = "--lang " + languages + ": Tesseract cannot load the language data in " + dir;
    return false;
  }
  m_pApi->SetPageSegMode(tesseract::PSM_AUTO);
  return true;
}

bool CRecognizer::Recognise(const GreyPicture& picture, const std::atomic<bool>* pCancel, OcrPage& out,
                            std::string& error) {
  // Results are cleared before the first check, so a failed call leaves no lines of an earlier
  // page.
  out.lines.clear();
  out.eSource = PageSource::kRecognised;
  out.nWidth = picture.nPageWidth > 0 ? picture.nPageWidth : picture.nWidth;
  out.nHeight = picture.nPageHeight > 0 ? picture.nPageHeight : picture.nHeight;
  if (!m_pApi) {
    error = "the recogniser is not ready";
    return false;
  }
  // The copy below reads width times height bytes, so a shorter buffer has to be turned away here.
  if (picture.nWidth <= 0 || picture.nHeight <= 0 ||
      picture.pixels.size() < (size_t)picture.nWidth * (size_t)picture.nHeight) {
    error = "the page has no picture";
    return false;
  }
  PixPtr pix(pixCreate(picture.nWidth, picture.nHeight, 8));
  if (!pix) {
    error = "no memory for the page's picture";
    return false;
  }
  l_uint32* pData = pixGetData(pix.get());
  const int nWpl = pixGetWpl(pix.get());
  for (int y = 0; y < picture.nHeight; ++y) {
    l_uint32* pLine = pData + (size_t)y * nWpl;
    const uint8_t* pRow = picture.pixels.data() + (size_t)y * picture.nWidth;
    // Leptonica pads rows to 32-bit words and orders the bytes within a word its own way, so the
    // macro places each pixel; a plain copy of the row would mix them up on a little-endian
    // machine.
    for (int x = 0; x < picture.nWidth; ++x) SET_DATA_BYTE(pLine, x, pRow[x]);
  }
  // LoadPage may have reduced the picture already, with its dpi lowered to match: a 600 dpi page
  // arrives at 300 and gets 1.0 here. Enlargement, as of a fax, happens only at this point.
  const Scale s = UsefulScale(picture.nWidth, picture.nHeight, picture.nDpiX, picture.nDpiY);
  if (std::fabs(s.dX - 1.0) > 0.02 || std::fabs(s.dY - 1.0) > 0.02) {
    PixPtr scaled(pixScale(pix.get(), (l_float32)s.dX, (l_float32)s.dY));
    if (!scaled) {
      error = "no memory to scale the page";
      return false;
    }
    pix = std::move(scaled);
  }
  // The size is read back from the scaled picture, since rounding may make it differ from width
  // times factor.
  const int nWidth = pixGetWidth(pix.get()), nHeight = pixGetHeight(pix.get());
  m_pApi->SetImage(pix.get());
  const int nDpi = picture.nDpiX > 0 ? (int)std::lround(picture.nDpiX * s.dX) : kTargetDpi;
  // This must follow SetImage, which supplies the picture the resolution applies to.
  m_pApi->SetSourceResolution(std::clamp(nDpi, 70, 2400));

  tesseract::ETEXT_DESC monitor;
  if (pCancel != nullptr) {
    monitor.cancel = &CancelRequested;
    monitor.cancel_this = const_cast<std::atomic<bool>*>(pCancel);
  }
  const int rc = m_pApi->Recognize(&monitor);
  // The flag is tested before the return code, so a stopped run is reported as interrupted
  // whatever Tesseract returned.
  if (pCancel != nullptr && pCancel->load()) {
    // Clear drops the page's results but keeps the loaded languages, so the engine can take the
    // next page.
    m_pApi->Clear();
    error = "interrupted";
    return false;
  }
  if (rc != 0) {
    m_pApi->Clear();
    error = "Tesseract could not read the page";
    return false;
  }
  // Boxes go back to the page's own size.
  const double dToPageX = (double)out.nWidth / nWidth, dToPageY = (double)out.nHeight / nHeight;
  // The caller owns the iterator. A null one is no error: the page simply has no lines.
  std::unique_ptr<tesseract::ResultIterator> it(m_pApi->GetIterator());
  if (it) {
    const tesseract::PageIteratorLevel word = tesseract::RIL_WORD;
    do {
      // In a do-while loop, continue goes to the condition, so Next still moves on and a skipped
      // word cannot stall the loop.
      if (it->Empty(word)) continue;
      std::unique_ptr<char[]> text(it->GetUTF8Text(word));
      if (!text || text[0] == '\0') continue;
      if (out.lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) out.lines.emplace_back();
      OcrWord w;
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      it->BoundingBox(word, &x0, &y0, &x1, &y1);
      // An A4 PDF page 842 points high is about 3508 rows at 300 dpi, so row 1754 becomes 421
      // points.
      w.x0 = (int)std::lround(x0 * dToPageX);
      w.y0 = (int)std::lround(y0 * dToPageY);
      w.x1 = (int)std::lround(x1 * dToPageX);
      w.y1 = (int)std::lround(y1 * dToPageY);
      w.nConfidence = std::clamp((int)std::lround(it->Confidence(word)), 0, 100);
      w.strText = text.get();
      out.lines.back().words.push_back(std::move(w));
    } while (it->Next(word));
  }
  // Lines whose words were all blank.
  out.lines.erase(std::remove_if(out.lines.begin(), out.lines.end(), [](const OcrLine& l) { return l.words.empty(); }),
                  out.lines.end());
  m_pApi->Clear();
  return true;
}

}  // namespace qd::ocr
