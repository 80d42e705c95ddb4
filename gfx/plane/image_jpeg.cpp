// JPEG files through libjpeg: decoding with a source manager of our own over
// the file layer, encoding through the library's stdio destination. Library
// errors leave by a jump back to the call; its messages are never shown.
#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>

#include "files/exp_file.h"
#include "gfx/plane/image_file.h"

namespace {

constexpr size_t kJpegChunk = 4096;

struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf back;
};

void JpegOutputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX > 200 ? JMSG_LENGTH_MAX : 200];
  (*cinfo->err->format_message)(cinfo, text);  // formatted and dropped
}

void JpegErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
  longjmp(err->back, cinfo->err->msg_code ? cinfo->err->msg_code : 1);
}

struct JpegSource {
  jpeg_source_mgr pub;
  ExpFile* file;
  JOCTET buffer[kJpegChunk];
  bool startOfFile;
};

void JpegInitSource(j_decompress_ptr cinfo) {
  reinterpret_cast<JpegSource*>(cinfo->src)->startOfFile = true;
}

boolean JpegFillInputBuffer(j_decompress_ptr cinfo) {
  JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
  uint32_t got = 0;
  if (!ReadExpFile(src->file, src->buffer, kJpegChunk, &got)) got = 0;
  if (got == 0) {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // A truncated file ends at an inserted end-of-image code.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
  } else {
    src->startOfFile = false;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = got;
  return TRUE;
}

void JpegSkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    JpegFillInputBuffer(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

void JpegTermSource(j_decompress_ptr) {}

void SetJpegSource(j_decompress_ptr cinfo, ExpFile* file) {
  if (!cinfo->src) {
    cinfo->src = static_cast<jpeg_source_mgr*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
  }
  JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
  src->pub.init_source = JpegInitSource;
  src->pub.fill_input_buffer = JpegFillInputBuffer;
  src->pub.skip_input_data = JpegSkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = JpegTermSource;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
  src->file = file;
  src->startOfFile = true;
}

// Huffman-coded scans spend at least one bit on every block of the first
// scan (its DC code), so a file holds at least one bit per MCU. The
// arithmetic coder can go below a bit: its best case, a long run of the most
// probable symbol, still needs a byte per 2^18 MCUs.
constexpr uint64_t kHuffmanMcusPerByte = 8;
constexpr uint64_t kArithmeticMcusPerByte = uint64_t{1} << 18;

// Whether a file of fileSize bytes can hold the header's MCUs; a header
// claiming more is refused before its plane is made.
bool BlocksFitFile(j_decompress_ptr cinfo, int32_t fileSize) {
  if (fileSize <= 0 || cinfo->max_h_samp_factor <= 0 || cinfo->max_v_samp_factor <= 0) return false;
  const uint64_t mcuWidth = static_cast<uint64_t>(DCTSIZE) * static_cast<uint64_t>(cinfo->max_h_samp_factor);
  const uint64_t mcuHeight = static_cast<uint64_t>(DCTSIZE) * static_cast<uint64_t>(cinfo->max_v_samp_factor);
  const uint64_t mcus = ((cinfo->image_width + mcuWidth - 1) / mcuWidth) * ((cinfo->image_height + mcuHeight - 1) / mcuHeight);
  const uint64_t perByte = cinfo->arith_code ? kArithmeticMcusPerByte : kHuffmanMcusPerByte;
  return mcus <= static_cast<uint64_t>(fileSize) * perByte;
}

struct JpegLoad {
  jpeg_decompress_struct cinfo;
  JpegError err;
  ExpFile* file = nullptr;
  Plane* plane = nullptr;
};

bool DecodeJpeg(JpegLoad* s) {
  j_decompress_ptr cinfo = &s->cinfo;
  jpeg_read_header(cinfo, TRUE);
  cinfo->dct_method = JDCT_FLOAT;
  // Three-component RGB output fills a 24-bit plane and greyscale an 8-bit
  // one. CMYK and YCCK output (four components) has no plane depth here and
  // is refused rather than written into three-byte rows.
  const bool rgb = cinfo->out_color_space == JCS_RGB;
  if (!rgb && cinfo->out_color_space != JCS_GRAYSCALE) return false;
#ifdef JCS_EXTENSIONS
  // The library can write the plane's blue, green, red order itself; the
  // values are those of its RGB output.
  const bool swap = false;
  if (rgb) cinfo->out_color_space = JCS_EXT_BGR;
#else
  const bool swap = rgb;
#endif
  jpeg_calc_output_dimensions(cinfo);
  if (cinfo->output_components != (rgb ? 3 : 1)) return false;
  if (!BlocksFitFile(cinfo, GetExpFileSize(s->file))) return false;
  if (cinfo->output_width > INT32_MAX || cinfo->output_height > INT32_MAX) return false;
  // Every scanline is written whole below and its padding cleared.
  s->plane = CreateDibPlaneForOverwrite(static_cast<int32_t>(cinfo->output_width),
                                        static_cast<int32_t>(cinfo->output_height), rgb ? 24 : 8);
  if (!s->plane) return false;
  if (!rgb) {
    uint32_t ramp[256];
    for (uint32_t i = 0; i < 256; ++i) ramp[i] = (i << 16) | (i << 8) | i;
    SetPlaneColours(s->plane, 0, 256, ramp);
  }
  jpeg_start_decompress(cinfo);
  if (cinfo->output_width * static_cast<uint64_t>(cinfo->output_components) >
      static_cast<uint64_t>(s->plane->pitch))
    return false;
  const size_t rowBytes = static_cast<size_t>(cinfo->output_width) * static_cast<size_t>(cinfo->output_components);
  const size_t padding = static_cast<size_t>(s->plane->pitch) - rowBytes;
  while (cinfo->output_scanline < cinfo->output_height) {
    const int32_t y = static_cast<int32_t>(cinfo->output_scanline);
    JSAMPROW row = PixelAddressUnchecked(s->plane, 0, y);
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
    if (padding > 0) memset(row + rowBytes, 0, padding);
    if (swap) {
      for (JDIMENSION x = 0; x < cinfo->output_width; ++x) {
        const JSAMPLE t = row[x * 3];
        row[x * 3] = row[x * 3 + 2];
        row[x * 3 + 2] = t;
      }
    }
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

struct JpegSave {
  jpeg_compress_struct cinfo;
  JpegError err;
};

bool EncodeJpeg(JpegSave* s, FILE* f, const Plane* plane, const PlaneRect& r, int quality) {
  j_compress_ptr cinfo = &s->cinfo;
  jpeg_stdio_dest(cinfo, f);
  cinfo->image_width = static_cast<JDIMENSION>(r.right - r.left);
  cinfo->image_height = static_cast<JDIMENSION>(r.bottom - r.top);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  JSAMPROW row = static_cast<JSAMPROW>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, cinfo->image_width * 3));
  for (int32_t y = r.top; y < r.bottom; ++y) {
    for (int32_t x = r.left; x < r.right; ++x) {
      const uint32_t c = PlanePixelRgb(plane, x, y);
      JSAMPLE* p = row + (x - r.left) * 3;
      p[0] = static_cast<JSAMPLE>(c >> 16);
      p[1] = static_cast<JSAMPLE>(c >> 8);
      p[2] = static_cast<JSAMPLE>(c);
    }
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

Plane* LoadJpegPlane(const char* path) {
  if (!path) return nullptr;
  ExpFile* file = OpenExpFile(path);
  if (!file) return nullptr;
  JpegLoad* s = new JpegLoad();
  s->file = file;
  s->cinfo.err = jpeg_std_error(&s->err.pub);
  s->err.pub.error_exit = JpegErrorExit;
  s->err.pub.output_message = JpegOutputMessage;
  volatile bool ok = false;  // set after setjmp, read after a possible longjmp
  if (setjmp(s->err.back) == 0) {
    jpeg_create_decompress(&s->cinfo);
    SetJpegSource(&s->cinfo, file);
    ok = DecodeJpeg(s);
  }
  jpeg_destroy_decompress(&s->cinfo);
  CloseExpFile(file);
  Plane* plane = s->plane;
  if (!ok) {
    DestroyPlane(plane);
    plane = nullptr;
  }
  delete s;
  return plane;
}

int SaveJpegPlane(const char* path, const Plane* plane, const PlaneRect* rect, int quality) {
  PlaneRect r;
  if (!path || !ClipToPlane(plane, rect, &r)) return 0;
  const int32_t d = plane->depth;
  if (d != 1 && d != 4 && d != 8 && d != 16 && d != 24 && d != 32) return 0;
  AtomicWrite out;
  if (!OpenPendingFile(path, &out)) return 0;
  JpegSave* s = new JpegSave();
  s->cinfo.err = jpeg_std_error(&s->err.pub);
  s->err.pub.error_exit = JpegErrorExit;
  s->err.pub.output_message = JpegOutputMessage;
  volatile bool ok = false;  // set after setjmp, read after a possible longjmp
  if (setjmp(s->err.back) == 0) {
    jpeg_create_compress(&s->cinfo);
    ok = EncodeJpeg(s, out.stream, plane, r, quality);
  }
  jpeg_destroy_compress(&s->cinfo);
  delete s;
  return FinishPendingFile(&out, ok);
}
