#pragma once
// The bytes a file or pipe gives until its end (or a read fails), at most limit of them.
#include <windows.h>

#include <cstddef>
#include <string>

namespace quelvo {

inline std::string ReadToEnd(HANDLE from, std::size_t limit = std::string::npos) {
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (bytes.size() < limit && ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got < limit - bytes.size() ? got : limit - bytes.size());
  return bytes;
}

}  // namespace quelvo
