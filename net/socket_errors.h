// The texts shown when a socket call of the network session fails, keyed by
// WinSock error code. Each text begins with the error's WinSock name; the
// Japanese part is code page 932.
#pragma once

struct SocketErrorText {
  int code;
  const char* text;
};

// The text of a code; "未定義エラー" for 0 and every code not in the table.
const char* SocketErrorMessage(int code);

// The table in code order (tests).
const SocketErrorText* SocketErrorTexts(int* count);
