#pragma once
// The local file that receives a response body: created or emptied when opened, and removed
// again unless the whole body has been written.
#include "winservices/unique_handle.h"

#include <cstdint>
#include <string>

namespace tarquel {

class body_file {
  public:
    // Opens `path` for writing; raises the run-time error of the failed open (75 access, 76 path
    // not found).
    explicit body_file(const std::wstring& path);
    body_file(const body_file&) = delete;
    body_file& operator=(const body_file&) = delete;
    // Deletes the file unless keep() was called.
    ~body_file();

    // Raises 75 when the bytes cannot be written.
    void write(const char* bytes, std::uint32_t count);
    void keep();

  private:
    std::string path_;
    unique_file file_;
    bool keep_ = false;
};

} // namespace tarquel
