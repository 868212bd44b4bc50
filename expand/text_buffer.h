// A growing heap buffer that the expansion code builds its results in, so
// that long word lists cost amortised appends instead of a copy per word.
#pragma once

#include <cstddef>
#include <cstring>

#include "core/strings.h"

class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer() { FreeStr(data_); }

  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  /// The text so far, NUL-terminated; valid until the next change.
  const char* c_str() const { return data_ != nullptr ? data_ : ""; }

  void Append(const char* s, size_t n) {
    if (n == 0) return;
    Reserve(n);
    std::memcpy(data_ + len_, s, n);
    len_ += n;
    data_[len_] = 0;
  }
  void Append(const char* s) {
    if (s != nullptr) Append(s, std::strlen(s));
  }
  void Push(char c) { Append(&c, 1); }
  /// Appends s and frees it.
  void AppendOwned(char* s) {
    Append(s);
    FreeStr(s);
  }
  /// Drops everything from position n on.
  void Truncate(size_t n) {
    if (n >= len_) return;
    len_ = n;
    data_[len_] = 0;
  }
  /// Hands the text over as a heap string owned by the caller (never null)
  /// and leaves the buffer empty.
  char* Take() {
    char* r = data_ != nullptr ? data_ : NewStr(0);
    data_ = nullptr;
    len_ = cap_ = 0;
    return r;
  }

 private:
  void Reserve(size_t extra) {
    if (len_ + extra + 1 <= cap_) return;
    size_t cap = cap_ < 64 ? 64 : cap_;
    while (cap < len_ + extra + 1) cap *= 2;
    data_ = static_cast<char*>(ReallocMem(data_, cap));
    cap_ = cap;
  }

  char* data_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
};
