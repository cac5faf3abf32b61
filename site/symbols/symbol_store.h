#pragma once
// The symbol files of the producer's builds, kept in a folder by the identity of the module each
// belongs to: FOLDER/KEY/FILE, KEY as symbol_key() makes it (a PDB by its GUID and age, which
// the module's CodeView record repeats). A file is written under a temporary
// name and renamed into place, so a reader never meets half a file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarquel::site {

// A symbol file refused or a folder that cannot be used; what() says which and why.
struct symbol_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct stored_symbol_file {
    std::string key;
    std::string file_name;
    std::uintmax_t size = 0;
    std::filesystem::path path;
};

// Files larger than this are refused unless the store is given another limit.
inline constexpr std::uintmax_t default_symbol_file_limit = 512u << 20;

class symbol_store {
  public:
    symbol_store(std::filesystem::path folder, std::uintmax_t file_limit);

    // Stores the PE file at `file` (with DWARF debug information) or the PDB there under its
    // identity, in place of one stored under the same key; beside a PDB, the image that names it
    // (pdb_image()). Raises symbol_error when the file cannot be read, is over the limit, is
    // neither a PE file with debug information nor a PDB whose identity can be read, or cannot
    // be written.
    stored_symbol_file add(const std::filesystem::path& file);
    // The same for a file's `bytes` that came under `file_name` (an upload); refusals name it.
    stored_symbol_file add(const std::string& file_name, std::span<const std::uint8_t> bytes);
    // The files stored, by key. Raises symbol_error when the folder cannot be read.
    std::vector<stored_symbol_file> list() const;
    // Removes the file kept under `key`; false when there is none.
    bool remove(const std::string& key);
    // The file kept under `key`, if any. Never throws.
    std::optional<std::filesystem::path> find(const std::string& key) const noexcept;
    // The file to ask the symbolizer about for `key`: the PE file, or the image that names the
    // PDB; nothing when none is kept. Never throws.
    std::optional<std::filesystem::path> image(const std::string& key) const noexcept;

    const std::filesystem::path& folder() const noexcept { return folder_; }
    std::uintmax_t file_limit() const noexcept { return file_limit_; }

  private:
    // `name` is what refusals call the file, `base` the file name it is stored under.
    stored_symbol_file add_as(const std::string& name, const std::string& base,
                              std::span<const std::uint8_t> bytes);

    std::filesystem::path folder_;
    std::uintmax_t file_limit_;
};

} // namespace tarquel::site
