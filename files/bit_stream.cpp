#include "files/bit_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "core/report_error.h"
#include "files/file_messages.h"

namespace {

BitStream* NewStream() {
  BitStream* s = new (std::nothrow) BitStream{};
  if (s) s->output = -1;
  return s;
}

bool WriteAll(int fd, const uint8_t* p, uint32_t len) {
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<uint32_t>(n);
  }
  return true;
}

}  // namespace

BitStream* OpenBitReaderOn(FastFile* source) {
  BitStream* s = NewStream();
  if (!s) {
    ReportError(ERROR_LEVEL_FILE, "%s", kMsgInputBufferNoMemory);
    return nullptr;
  }
  s->source = source;
  s->filled = BIT_BUFFER_SIZE;
  s->index = BIT_BUFFER_SIZE;
  s->freeBits = 8;
  return s;
}

BitStream* OpenBitReader(const char* path) {
  FastFile* file = OpenFastFile(path);
  if (!file) return nullptr;
  BitStream* s = OpenBitReaderOn(file);
  if (!s) CloseFastFile(file);
  return s;
}

BitStream* CreateBitWriter(const char* hostPath, const char* shownName) {
  BitStream* s = NewStream();
  if (!s) {
    ReportError(ERROR_LEVEL_FILE, "%s", kMsgOutputBufferNoMemory);
    return nullptr;
  }
  int fd;
  do {
    fd = open(hostPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ReportError(ERROR_LEVEL_FILE, kMsgCreateFailed, shownName);
    delete s;
    return nullptr;
  }
  s->output = fd;
  s->filled = BIT_BUFFER_SIZE;
  s->index = 0;
  s->freeBits = 8;
  return s;
}

int CloseBitReader(BitStream* stream) {
  if (!stream) return 0;
  CloseFastFile(stream->source);
  delete stream;
  return 1;
}

FastFile* DetachBitReader(BitStream* stream) {
  if (!stream) return nullptr;
  FastFile* file = stream->source;
  delete stream;
  return file;
}

int CloseBitWriter(BitStream* stream) {
  if (!stream) return 0;
  const uint32_t used = stream->index + (stream->freeBits != 8 ? 1 : 0);
  int ok = 1;
  if (!WriteAll(stream->output, stream->buffer, used)) {
    ReportError(ERROR_LEVEL_FILE, "%s", kMsgWriteFailed);
    ok = 0;
  }
  if (close(stream->output) != 0) ok = 0;
  delete stream;
  return ok;
}

int ReadBits(BitStream* s, uint32_t* result, uint32_t n) {
  uint32_t value = 0;
  while (n > 0) {
    if (s->index >= s->filled) {
      uint32_t got = 0;
      if (!ReadFastFile(s->source, s->buffer, BIT_BUFFER_SIZE, &got) || got == 0) {
        *result = value;
        return 0;
      }
      s->filled = got;
      s->index = 0;
      s->freeBits = 8;
    }
    const uint32_t take = n < s->freeBits ? n : s->freeBits;
    const uint32_t bits = s->buffer[s->index] & ((1u << s->freeBits) - 1);
    value = (value << take) | (bits >> (s->freeBits - take));
    s->freeBits -= take;
    n -= take;
    if (s->freeBits == 0) {
      ++s->index;
      s->freeBits = 8;
    }
  }
  *result = value;
  return 1;
}

int WriteBits(BitStream* s, uint32_t value, uint32_t n) {
  while (n > 0) {
    const uint32_t take = n < s->freeBits ? n : s->freeBits;
    const uint32_t bits = (value >> (n - take)) & ((1u << take) - 1);
    s->buffer[s->index] |= static_cast<uint8_t>(bits << (s->freeBits - take));
    s->freeBits -= take;
    n -= take;
    if (s->freeBits == 0) {
      s->freeBits = 8;
      if (++s->index == s->filled) {
        if (!WriteAll(s->output, s->buffer, s->filled)) {
          ReportError(ERROR_LEVEL_FILE, "%s", kMsgBitWriteFailed);
          return 0;
        }
        memset(s->buffer, 0, sizeof s->buffer);
        s->index = 0;
      }
    }
  }
  return 1;
}
