#pragma once
// Text files in the system's ANSI code page, opened and closed within one operation. Opening
// raises a run-time error (53 file not found, 76 path not found, 75 access, 52 for a path that is
// no file on a disk) that callers that tolerate a missing file catch.
#include "winservices/unique_handle.h"

#include <cstdint>
#include <limits>
#include <string>

namespace tarquel {

// Raises the run-time error for a file that could not be opened or written with `system_error`
// (GetLastError): 53 file not found, 76 path not found, 61 disk full, otherwise 75.
[[noreturn]] void raise_file_error(DWORD system_error);

enum class file_mode { read, write, append };

class text_file {
  public:
    // write creates or empties the file; append creates it when missing and writes at its end;
    // read takes in a file of at most `largest` bytes, and raises 75 for a folder or a larger
    // file, so that what it holds stays bounded. Only files on a disk are opened: a path that
    // holds a NUL or leads to a device (a device's name, the device namespace, see
    // device_paths.h) raises 52 before anything is opened, and whatever else turns out not to be
    // a disk file once opened is closed again and raises 52.
    text_file(const std::wstring& path, file_mode mode,
              std::uint64_t largest = std::numeric_limits<std::uint64_t>::max());

    // Reads the next line without its end (CR LF, CR or LF); false at the end of the file.
    bool read_line(std::wstring& line);
    // Writes `text` and CR LF.
    void write_line(std::wstring_view text);

  private:
    void read_all(std::uint64_t largest);

    unique_file file_;
    std::string buffer_; // the whole file, when opened for reading
    std::size_t position_ = 0;
};

} // namespace tarquel
