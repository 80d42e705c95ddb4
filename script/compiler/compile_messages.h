// Fixed texts of the compile messages (code page 932).
#pragma once

namespace compiler {
extern const char kErrorLineFormat[];
extern const char kMissingTokenFormat[];
extern const char kUndefinedFunctionFormat[];
extern const char kUndefinedLabelFormat[];
extern const char kErrorMark[];
extern const char kIdentifierWord[];
}  // namespace compiler
