#pragma once
// The one value a failed call of the system's services answers with: the system's own
// number, what kind of failure it is to the caller, and the failure in words.
#include <cstdint>
#include <string>

#include "core/result.h"

namespace plat {

// The failures a caller does something different about, whatever number each system
// gives them. Which numbers count as InUse depends on the call (a rename refused over a
// file that is open elsewhere, a file another opener holds alone).
enum class ErrorKind { Failed, InUse, Folder };

struct Error {
  // errno on POSIX, GetLastError on Windows; 0 when the system gave none.
  uint32_t code = 0;
  ErrorKind kind = ErrorKind::Failed;
  // Set only where no number says what went wrong (no display to open).
  std::string words;

  // The words, else the system's own text for code (asked only when wanted: a check
  // meets thousands of missing files and needs no text for any of them).
  std::string text() const;
};

template <typename T>
using Result = core::Result<T, Error>;

// The failure the system reports for code.
Error system_error(uint32_t code, ErrorKind kind = ErrorKind::Failed);
// A failure without a number, in words.
Error described_error(std::string words);
// Why the C library's last read or write of a stream failed, in this system's numbers.
Error stream_error();

// The system's own words for an error number ("error N" when it has none).
std::string error_text(uint32_t code);

}  // namespace plat
