// fopen ... fputs: buffered streams held behind handles. A script's stream
// is a handle from a table, so a closed, stale or made-up stream fails the
// call instead of reaching a freed FILE.
//
// A stream opens in text mode unless its mode has a "b": reading turns CR LF
// into LF and stops at a Ctrl+Z byte, writing turns LF into CR LF. Positions
// (ftell, fseek) are file offsets in both modes. Games rely on this: their
// text files were written with CR LF line ends and are read line by line.
//
// The runtime reset closes every stream a script left open, after the script
// threads have ended: games that exit without fclose still expect what they
// wrote to be in the file.
//
// A stream is closed by whichever comes last, the drop of its handle (the
// script's fclose or the runtime reset) or the builtin call using it then:
// games fclose a stream that another script thread still reads or writes,
// and that call must neither find its FILE freed nor hold up the fclose.

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/handles.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "script/vm/builtins.h"
#include "script/vm/runtime.h"
#include "stdlib/builtin_args.h"
#include "stdlib/stdlib_core.h"

namespace {

// calls counts the builtin calls working on the stream now, plus kDropped
// once its handle has been taken away.
constexpr int kDropped = 1 << 30;

// What took a stream's handle away, named when its late close fails.
enum StreamDrop { DROP_BY_FCLOSE, DROP_AT_RUN_END, DROP_KINDS };

const char* const kLateCloseFailure[DROP_KINDS] = {
    "kelp: %s could not be written out when the script closed it\n",  // DROP_BY_FCLOSE
    "kelp: %s could not be written out when the run ended\n",          // DROP_AT_RUN_END
};

struct Stream {
  FILE* file;
  bool text;
  std::string hostPath;  // named when a late close fails
  std::atomic<int> calls{0};
  StreamDrop droppedBy = DROP_AT_RUN_END;  // set once, before kDropped is added
};

HandleTable<Stream> g_streams;

// Closes the FILE (what was written goes to the file) and frees the stream.
// False when the close failed.
bool CloseStream(Stream* s) {
  const bool ok = fclose(s->file) == 0;
  delete s;
  return ok;
}

// A close after the handle was dropped: nobody waits for its result, so a
// failure is told on stderr.
void CloseDropped(Stream* s) {
  const std::string path = s->hostPath;
  const StreamDrop by = s->droppedBy;
  if (!CloseStream(s)) fprintf(stderr, kLateCloseFailure[by], path.c_str());
}

// Marks a stream whose handle was just removed as dropped. True when no call
// holds it, so the caller closes it now; otherwise the last call closes it.
bool Drop(Stream* s, StreamDrop by) {
  s->droppedBy = by;
  return s->calls.fetch_add(kDropped) == 0;
}

// The stream of a handle, held for the length of one builtin call (null for
// a closed, stale or made-up handle). Dropping the handle does not wait for
// a held stream: a script thread blocked in a read holds its FILE's lock,
// and closing the FILE would wait for that read, on a pipe maybe forever.
// The call that lets go of a dropped stream last closes it.
struct HeldStream {
  explicit HeldStream(uint32_t handle)
      : stream(g_streams.GetHeld(handle, [](Stream* s) { s->calls.fetch_add(1); })) {}
  ~HeldStream() {
    if (stream && stream->calls.fetch_sub(1) == kDropped + 1) CloseDropped(stream);
  }
  HeldStream(const HeldStream&) = delete;
  HeldStream& operator=(const HeldStream&) = delete;
  Stream* const stream;
};

constexpr int kCtrlZ = 0x1A;

// One character of a text-mode stream.
int TextGetc(FILE* f) {
  const int c = getc(f);
  if (c == kCtrlZ) {
    ungetc(c, f);  // the end of the text, also for the next read
    return EOF;
  }
  if (c != '\r') return c;
  const int next = getc(f);
  if (next == '\n') return '\n';
  if (next != EOF) ungetc(next, f);
  return '\r';
}

// Writes bytes, LF as CR LF in text mode. The bytes of data written whole.
size_t WriteBytes(const Stream& s, const uint8_t* data, size_t size) {
  if (!s.text) return fwrite(data, 1, size, s.file);
  size_t done = 0;
  for (; done < size; ++done) {
    if (data[done] == '\n' && putc('\r', s.file) == EOF) break;
    if (putc(data[done], s.file) == EOF) break;
  }
  return done;
}

// Reads up to size bytes, text mode translated. The number of bytes stored.
size_t ReadBytes(const Stream& s, uint8_t* out, size_t size) {
  if (!s.text) return fread(out, 1, size, s.file);
  size_t done = 0;
  for (int c; done < size && (c = TextGetc(s.file)) != EOF;) out[done++] = static_cast<uint8_t>(c);
  return done;
}

constexpr uint32_t kEof = static_cast<uint32_t>(-1);

// The mode for the host: r, w or a first, then any of "+btcnSRTDN" (every
// letter a game's mode string may carry); only '+' is kept and the host stream is
// always binary. *text: no "b". Empty on a bad mode.
std::string HostMode(const char* mode, bool* text) {
  *text = true;
  if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return {};
  std::string out(1, mode[0]);
  bool plus = false;
  for (const char* p = mode + 1; *p; ++p) {
    switch (*p) {
      case '+':
        if (plus) return {};
        plus = true;
        break;
      case 'b':
        *text = false;
        break;
      case 't': case 'c': case 'n': case 'S': case 'R': case 'T': case 'D': case 'N':
        break;
      default:
        return {};
    }
  }
  if (plus) out += '+';
  out += 'b';
  return out;
}

uint32_t FOpen(uint32_t* args) {
  const char* path = arena::CheckString(args[0]);
  const char* mode = arena::CheckString(args[1]);
  if (!path || !*path || !mode) return 0;
  bool text = true;
  const std::string hostMode = HostMode(mode, &text);
  if (hostMode.empty()) return 0;
  std::string hostPath = ResolvePath(path);
  FILE* f = OpenFileStream(hostPath, hostMode.c_str());
  if (!f) return 0;
  Stream* stream = new Stream{f, text, std::move(hostPath)};
  const uint32_t handle = g_streams.Add(stream);
  if (!handle) {
    fclose(f);
    delete stream;
  }
  return handle;
}

// The handle is refused from here on. A stream another call is using is
// closed when that call ends; fclose has succeeded for the script then.
uint32_t FClose(uint32_t* args) {
  Stream* s = g_streams.Remove(args[0]);
  if (!s) return kEof;
  if (!Drop(s, DROP_BY_FCLOSE)) return 0;
  return CloseStream(s) ? 0 : kEof;
}

// Items of itemSize that fit from addr to the end of its block, at most count.
size_t ItemsThatFit(uint32_t addr, uint32_t itemSize, uint32_t count) {
  const size_t room = arena::BytesAvailable(addr);
  const size_t fit = room / itemSize;
  return fit < count ? fit : count;
}

// fread and fwrite stop at the end of the script block that holds the
// buffer: only whole items that fit are transferred.
uint32_t FRead(uint32_t* args) {
  const uint32_t itemSize = args[1], count = args[2];
  const HeldStream held(args[3]);
  Stream* s = held.stream;
  if (!s || itemSize == 0 || count == 0) return 0;
  const size_t items = ItemsThatFit(args[0], itemSize, count);
  if (!items) return 0;
  uint8_t* buffer = static_cast<uint8_t*>(arena::Check(args[0], items * itemSize));
  return buffer ? static_cast<uint32_t>(ReadBytes(*s, buffer, items * itemSize) / itemSize) : 0;
}

uint32_t FWrite(uint32_t* args) {
  const uint32_t itemSize = args[1], count = args[2];
  const HeldStream held(args[3]);
  Stream* s = held.stream;
  if (!s || itemSize == 0 || count == 0) return 0;
  const size_t items = ItemsThatFit(args[0], itemSize, count);
  if (!items) return 0;
  const uint8_t* buffer = static_cast<const uint8_t*>(arena::Check(args[0], items * itemSize));
  return buffer ? static_cast<uint32_t>(WriteBytes(*s, buffer, items * itemSize) / itemSize) : 0;
}

uint32_t FSeek(uint32_t* args) {
  const HeldStream held(args[0]);
  FILE* f = held.stream ? held.stream->file : nullptr;
  const uint32_t origin = args[2];
  if (!f || origin > 2) return kEof;
  static const int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  return fseek(f, static_cast<int32_t>(args[1]), kWhence[origin]) == 0 ? 0 : kEof;
}

// A position beyond what 32 bits hold reads as -1, as a 32-bit ftell does.
uint32_t FTell(uint32_t* args) {
  const HeldStream held(args[0]);
  FILE* f = held.stream ? held.stream->file : nullptr;
  if (!f) return kEof;
  const long pos = ftell(f);
  if (pos < 0 || pos > INT32_MAX) return kEof;
  return static_cast<uint32_t>(pos);
}

// The line is cut at the end of the script block that holds the buffer.
uint32_t FGets(uint32_t* args) {
  const HeldStream held(args[2]);
  Stream* s = held.stream;
  const int32_t size = static_cast<int32_t>(args[1]);
  if (!s || size <= 0) return 0;
  size_t room = arena::BytesAvailable(args[0]);
  if (room > static_cast<size_t>(size)) room = static_cast<size_t>(size);
  if (room == 0) return 0;
  char* buffer = static_cast<char*>(arena::Check(args[0], room));
  if (!buffer) return 0;
  if (!s->text) return fgets(buffer, static_cast<int>(room), s->file) ? args[0] : 0;
  size_t n = 0;
  for (int c; n + 1 < room && (c = TextGetc(s->file)) != EOF;) {
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = 0;
  return n > 0 && !ferror(s->file) ? args[0] : 0;
}

uint32_t FPuts(uint32_t* args) {
  const char* text = arena::CheckString(args[0]);
  const HeldStream held(args[1]);
  Stream* s = held.stream;
  if (!text || !s) return kEof;
  const size_t length = strlen(text);
  return WriteBytes(*s, reinterpret_cast<const uint8_t*>(text), length) == length ? 0 : kEof;
}

}  // namespace

void CloseAllStreams() {
  g_streams.Clear([](Stream* s) {
    if (Drop(s, DROP_AT_RUN_END)) CloseDropped(s);
  });
}

void RegisterStdioBuiltins() {
  SetBuiltinHandler("fopen", FOpen);
  SetBuiltinHandler("fclose", FClose);
  SetBuiltinHandler("fread", FRead);
  SetBuiltinHandler("fwrite", FWrite);
  SetBuiltinHandler("fseek", FSeek);
  SetBuiltinHandler("ftell", FTell);
  SetBuiltinHandler("fgets", FGets);
  SetBuiltinHandler("fputs", FPuts);
  RegisterResetStep(RESET_STREAMS, CloseAllStreams);
}
