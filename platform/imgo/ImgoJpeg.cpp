// JPEG files through libjpeg-turbo: whole decoding, thumbnails decoded at a
// reduced DCT scale and then area-averaged, and encoding.
//
// libjpeg reports errors by calling error_exit, which here longjmps back to
// the one function of each job that called setjmp. Everything with a
// destructor lives in the job object, outside that function, and the
// longjmp only crosses libjpeg's own frames and our C-style callbacks, so
// nothing is skipped that needs cleaning; the job's destructor releases
// the codec. A truncated file is an error (libjpeg would otherwise pad the
// missing part with grey and call it a warning), and so is a progressive
// file with an absurd number of scans (a known way to make a small file
// cost minutes).
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"
#include "platform/imgo/ImgoReducer.h"

namespace qd::imgo {

namespace {

// More scans than any real progressive file uses (libjpeg-turbo's own
// advice for untrusted input is in the hundreds).
constexpr int kMaxScans = 500;

struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
  ErrorMgr* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  // Warnings that mean the data ended or broke off are failures: the image
  // would be incomplete. Trace messages and harmless warnings are dropped.
  if (level < 0) {
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC)
      OnErrorExit(cinfo);
  }
}

void OnOutputMessage(j_common_ptr) {}

struct SourceMgr {
  jpeg_source_mgr pub;
  ImgoStream* stream;
};

const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

void SrcInit(j_decompress_ptr) {}

boolean SrcFill(j_decompress_ptr cinfo) {
  SourceMgr* src = reinterpret_cast<SourceMgr*>(cinfo->src);
  const uint8_t* p = nullptr;
  const size_t n = src->stream->NextChunk(&p);
  if (n == 0) {
    WARNMS(cinfo, JWRN_JPEG_EOF);  // fatal through OnMessage
    src->pub.next_input_byte = kFakeEoi;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
  }
  src->pub.next_input_byte = p;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

void SrcSkip(j_decompress_ptr cinfo, long count) {
  SourceMgr* src = reinterpret_cast<SourceMgr*>(cinfo->src);
  if (count <= 0) return;
  while (count > (long)src->pub.bytes_in_buffer) {
    count -= (long)src->pub.bytes_in_buffer;
    SrcFill(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= (size_t)count;
}

void SrcTerm(j_decompress_ptr) {}

void OnProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor) {
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) ERREXIT(cinfo, JERR_NOT_COMPILED);
  }
}

uint16_t Get16(const uint8_t* p, bool le) { return le ? (uint16_t)(p[0] | p[1] << 8) : (uint16_t)(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t* p, bool le) {
  return le ? (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24
            : (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

// Resolution from an Exif block (APP1 "Exif\0\0" + a TIFF structure):
// XResolution, YResolution and ResolutionUnit of the first directory.
bool ExifResolution(const uint8_t* p, size_t n, uint32_t& dpmX, uint32_t& dpmY) {
  if (n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return false;
  p += 6;
  n -= 6;
  const bool le = p[0] == 'I' && p[1] == 'I';
  if (!le && !(p[0] == 'M' && p[1] == 'M')) return false;
  if (Get16(p + 2, le) != 42) return false;
  const uint32_t ifd = Get32(p + 4, le);
  if (ifd > n || n - ifd < 2) return false;
  const unsigned count = Get16(p + ifd, le);
  if ((uint64_t)ifd + 2 + 12ull * count > n) return false;
  double xres = 0, yres = 0;
  int unit = 2;  // inches unless said otherwise
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t* e = p + ifd + 2 + 12 * i;
    const unsigned tag = Get16(e, le), type = Get16(e + 2, le);
    if ((tag == 0x011A || tag == 0x011B) && type == 5) {
      const uint32_t off = Get32(e + 8, le);
      if (off > n || n - off < 8) continue;
      const uint32_t num = Get32(p + off, le), den = Get32(p + off + 4, le);
      if (den == 0) continue;
      (tag == 0x011A ? xres : yres) = (double)num / den;
    } else if (tag == 0x0128 && type == 3) {
      unit = Get16(e + 8, le);
    }
  }
  // Exif units: 2 inch, 3 centimetre (DpmFrom's 1 and 2).
  const int u = unit == 2 ? 1 : unit == 3 ? 2 : 0;
  dpmX = DpmFrom(xres, u);
  dpmY = DpmFrom(yres, u);
  return dpmX && dpmY;
}

// One decoding job; see the file comment on why its state lives here.
struct DecodeJob {
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  SourceMgr src;
  jpeg_progress_mgr progress;
  bool created = false;
  ImgoStream* stream = nullptr;
  ImgoImage* out = nullptr;
  int boxW = 0, boxH = 0;       // thumbnail box, 0 for a whole decode
  int orientation = 1;          // EXIF Orientation, applied to thumbnails
  ImgoInfo* info = nullptr;     // set: the header only, no pixels
  bool checkScans = false;      // with info: every scan's codes read too
  ImgoImage scratch;            // unused by whole decodes
  AreaReducer reducer;
  std::vector<uint8_t> row;     // one output row as libjpeg gives it
  std::vector<uint8_t> bgr;     // one CMYK row converted
  ~DecodeJob() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

void ReadResolution(DecodeJob& job, uint32_t& dpmX, uint32_t& dpmY) {
  dpmX = dpmY = 0;
  j_decompress_ptr c = &job.cinfo;
  if (c->saw_JFIF_marker && (c->density_unit == 1 || c->density_unit == 2)) {
    dpmX = DpmFrom(c->X_density, c->density_unit);
    dpmY = DpmFrom(c->Y_density, c->density_unit);
    if (dpmX && dpmY) return;
  }
  for (jpeg_saved_marker_ptr m = c->marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && ExifResolution(m->data, m->data_length, dpmX, dpmY)) return;
  dpmX = dpmY = 0;
}

// CMYK as libjpeg hands it over; Adobe files store it inverted.
void CmykToBgr(const uint8_t* cmyk, int w, bool inverted, uint8_t* bgr) {
  for (int x = 0; x < w; ++x, cmyk += 4, bgr += 3) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    bgr[0] = (uint8_t)((y * k + 127) / 255);
    bgr[1] = (uint8_t)((m * k + 127) / 255);
    bgr[2] = (uint8_t)((c * k + 127) / 255);
  }
}

bool RunDecode(DecodeJob* job) {
  if (setjmp(job->err.jump)) return false;
  j_decompress_ptr c = &job->cinfo;
  c->err = jpeg_std_error(&job->err.pub);
  job->err.pub.error_exit = OnErrorExit;
  job->err.pub.emit_message = OnMessage;
  job->err.pub.output_message = OnOutputMessage;
  jpeg_create_decompress(c);
  job->created = true;
  // libjpeg's own buffers (a progressive file keeps every coefficient, 2
  // bytes a sample whatever the scale) stay within a bound: for a whole
  // decode one tied to the pixel limit, for a thumbnail the decoding
  // budget. Without a backing store, a file that needs more fails.
  c->mem->max_memory_to_use =
      job->boxW > 0 ? (long)kThumbDecodeBytes : (long)std::clamp<uint64_t>(PixelLimit() * 8, 64u << 20, 1u << 30);
  job->progress.progress_monitor = OnProgress;
  c->progress = &job->progress;
  job->src.pub.init_source = SrcInit;
  job->src.pub.fill_input_buffer = SrcFill;
  job->src.pub.skip_input_data = SrcSkip;
  job->src.pub.resync_to_restart = jpeg_resync_to_restart;
  job->src.pub.term_source = SrcTerm;
  job->src.pub.bytes_in_buffer = 0;
  job->src.pub.next_input_byte = nullptr;
  job->src.stream = job->stream;
  c->src = &job->src.pub;
  jpeg_save_markers(c, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(c, TRUE);

  const int w = (int)c->image_width, h = (int)c->image_height;
  if (!DeclaredSizeAllowed(w, h)) return false;
  int srcType;
  bool cmyk = false;
  switch (c->jpeg_color_space) {
    case JCS_GRAYSCALE:
      c->out_color_space = JCS_GRAYSCALE;
      srcType = IT_256GRAY;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      c->out_color_space = JCS_CMYK;
      cmyk = true;
      srcType = IT_32BITCLR;
      break;
    default:
      c->out_color_space = JCS_EXT_BGR;
      srcType = IT_TRUECLR;
      break;
  }
  if (c->num_components < 1 || c->num_components > 4) return false;
  uint32_t dpmX, dpmY;
  ReadResolution(*job, dpmX, dpmY);
  if (job->info) {
    // The header ends at the first scan's header: no pixel is decoded.
    *job->info = ImgoInfo{w, h, dpmX, dpmY, srcType};
    // Reading the coefficients runs the entropy decoder over every scan,
    // which is where a damaged or cut file fails, without the inverse DCT
    // and colour conversion that make most of a decode's cost.
    return !job->checkScans || jpeg_read_coefficients(c) != nullptr;
  }
  const bool grey = c->out_color_space == JCS_GRAYSCALE;

  if (job->boxW > 0) {
    // Thumbnail: the smallest DCT scale that still covers the fitted size,
    // then exact area averaging for the rest.
    // A photo stored turned (EXIF Orientation) is reduced into the box
    // its upright view fits, and turned once it is small.
    for (jpeg_saved_marker_ptr m = c->marker_list; m; m = m->next)
      if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
        job->orientation = ExifOrientation(m->data, m->data_length);
        break;
      }
    int boxW, boxH, fitW, fitH;
    OrientedBox(job->orientation, job->boxW, job->boxH, boxW, boxH);
    FitToBox(w, h, boxW, boxH, fitW, fitH);
    int m = 8;
    for (int k = 1; k <= 8; ++k) {
      const int64_t sw = ((int64_t)w * k + 7) / 8, sh = ((int64_t)h * k + 7) / 8;
      if (sw >= fitW && sh >= fitH) {
        m = k;
        break;
      }
    }
    c->scale_num = (unsigned)m;
    c->scale_denom = 8;
    c->do_fancy_upsampling = FALSE;  // the reduction that follows smooths more than it would
    c->dct_method = JDCT_ISLOW;
    if (!job->out->CreateImage(nullptr, fitW, fitH, grey ? IT_256GRAY : IT_TRUECLR)) return false;
  }
  jpeg_start_decompress(c);
  const int ow = (int)c->output_width, oh = (int)c->output_height;
  if (job->boxW > 0) {
    if (!job->reducer.Init(ow, oh, *job->out, grey ? 1 : 3)) return false;
  } else {
    if (!job->out->CreateImage(nullptr, ow, oh, grey ? IT_256GRAY : IT_TRUECLR)) return false;
  }
  if (cmyk || job->boxW > 0) job->row.resize((size_t)ow * (cmyk ? 4 : grey ? 1 : 3));
  if (cmyk) job->bgr.resize((size_t)ow * 3);
  while (c->output_scanline < c->output_height) {
    const int y = (int)c->output_scanline;
    JSAMPROW rowp = (cmyk || job->boxW > 0) ? job->row.data() : job->out->GetScanLine(y);
    if (jpeg_read_scanlines(c, &rowp, 1) != 1) return false;
    const uint8_t* pixels = job->row.data();
    if (cmyk) {
      CmykToBgr(job->row.data(), ow, c->saw_Adobe_marker,
                job->boxW > 0 ? job->bgr.data() : job->out->GetScanLine(y));
      pixels = job->bgr.data();
    }
    if (job->boxW > 0) job->reducer.PushRow(pixels);
  }
  jpeg_finish_decompress(c);
  job->out->SetDpm(dpmX, dpmY);
  job->out->SetSourceInfo(w, h, srcType);
  return job->boxW == 0 || OrientImage(*job->out, job->orientation);
}

bool Decode(ImgoSource& source, int boxW, int boxH, ImgoImage& out, ImgoInfo* info = nullptr,
            bool checkScans = false) {
  out.Destroy();
  // The header alone is small: a buffer of a few kilobytes reads it.
  ImgoStream stream(source, info ? 16 * 1024 : 64 * 1024);
  DecodeJob job;
  job.stream = &stream;
  job.out = &out;
  job.boxW = boxW;
  job.boxH = boxH;
  job.info = info;
  job.checkScans = checkScans;
  if (!RunDecode(&job)) {
    out.Destroy();
    return false;
  }
  return true;
}

// ---- Encoding -------------------------------------------------------------------

struct EncodeJob {
  jpeg_compress_struct cinfo;
  ErrorMgr err;
  bool created = false;
  unsigned char* buffer = nullptr;   // libjpeg's output, freed here
  unsigned long size = 0;
  const ImgoImage* image = nullptr;
  int quality = 85;
  std::vector<uint8_t> row;
  ~EncodeJob() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
};

bool RunEncode(EncodeJob* job) {
  if (setjmp(job->err.jump)) return false;
  const ImgoImage& img = *job->image;
  j_compress_ptr c = &job->cinfo;
  c->err = jpeg_std_error(&job->err.pub);
  job->err.pub.error_exit = OnErrorExit;
  job->err.pub.output_message = OnOutputMessage;
  jpeg_create_compress(c);
  job->created = true;
  jpeg_mem_dest(c, &job->buffer, &job->size);
  const int type = img.GetImageType();
  const bool grey = IsGreyType(type) ||
                    (ColorCountOfType(type) > 0 && IsGreyPalette(img.GetColorTable(), img.GetColorCount()));
  const int w = img.GetImageWidth(), h = img.GetImageHeight();
  c->image_width = (JDIMENSION)w;
  c->image_height = (JDIMENSION)h;
  c->input_components = grey ? 1 : 3;
  c->in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, job->quality, TRUE);
  c->optimize_coding = TRUE;
  c->write_JFIF_header = TRUE;
  if (img.GetDpmX() && img.GetDpmY()) {
    c->density_unit = 1;
    c->X_density = (UINT16)std::min<uint64_t>(65535, (img.GetDpmX() * 254ull + 5000) / 10000);
    c->Y_density = (UINT16)std::min<uint64_t>(65535, (img.GetDpmY() * 254ull + 5000) / 10000);
  }
  jpeg_start_compress(c, TRUE);
  job->row.resize((size_t)w * 3);
  while (c->next_scanline < c->image_height) {
    const int y = (int)c->next_scanline;
    if (grey) ExpandRowGrey(img, y, job->row.data());
    else ExpandRowBGR(img, y, job->row.data());
    JSAMPROW rowp = job->row.data();
    jpeg_write_scanlines(c, &rowp, 1);
  }
  jpeg_finish_compress(c);
  return true;
}

}  // namespace

bool DecodeJpeg(ImgoSource& source, ImgoImage& out) { return Decode(source, 0, 0, out); }

bool ThumbJpeg(ImgoSource& source, int boxW, int boxH, ImgoImage& out) {
  if (boxW < 1 || boxH < 1) return false;
  return Decode(source, boxW, boxH, out);
}

bool InfoJpeg(ImgoSource& source, ImgoInfo& info) {
  ImgoImage none;
  ImgoInfo read;
  if (!Decode(source, 0, 0, none, &read)) return false;
  info = read;
  return true;
}

bool CheckJpeg(ImgoSource& source, ImgoInfo& info) {
  ImgoImage none;
  ImgoInfo read;
  if (!Decode(source, 0, 0, none, &read, true)) return false;
  info = read;
  return true;
}

bool EncodeJpeg(const ImgoImage& image, int quality, std::vector<uint8_t>& out) {
  out.clear();
  if (image.IsEmpty()) return false;
  EncodeJob job;
  job.image = &image;
  job.quality = std::clamp(quality, 1, 100);
  if (!RunEncode(&job) || !job.buffer || job.size == 0) return false;
  out.assign(job.buffer, job.buffer + job.size);
  return true;
}

}  // namespace qd::imgo
