/*
 * Keeps symbol files on disk, one folder per key, and finds them again by key. Both ways of adding
 * end in add_as(), which takes the key from the file's content, writes the file and, for a PDB, an
 * image beside it. Files are written under a name beginning with "." and then renamed, and the
 * lookup passes over such names, so a half-written file is not found. The folder is the only
 * record of what is stored: listing, finding and removing read it anew each time.
 */
#include "site/symbols/symbol_store.h"

#include "site/logic/pdb_file_identity.h"
#include "site/logic/pdb_image.h"
#include "site/logic/pe_file_identity.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tarquel::site {

namespace fs = std::filesystem;

namespace {

// A key is what symbol_key() writes: nothing that could leave the folder.
bool plain_key(const std::string& key) {
    // Without slashes a key names one entry of the folder, and a key of dots alone, such as "..",
    // is refused because it would name the parent.
    return !key.empty() && key.size() <= 300 && key.find_first_not_of('.') != std::string::npos &&
           key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789ABCDEF.-_") ==
               std::string::npos;
}

// Beside a PDB, the image that names it for the symbolizer (see pdb_image()).
constexpr const char* image_name = ".image";

// The one file in a key's folder that is neither a temporary one nor the image of a PDB: the
// names of stored files never begin with ".".
std::optional<fs::path> file_in(const fs::path& folder) {
    // A folder that does not exist sets the error and gives no entries, so the result is empty.
    // Stepping through the entries can still throw, which find() catches.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file(error) && !entry.path().filename().string().starts_with("."))
            return entry.path();
    return std::nullopt;
}

// "APP.PDB" counts too. The lambda takes an unsigned char because tolower() is undefined for
// negative values.
bool is_pdb(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pdb";
}

// Writes `bytes` to `path` by way of a temporary file in the same folder, of this process and
// thread: two uploads of one key at once each write their own.
void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::error_code error;
    const fs::path temporary =
        path.parent_path() /
        (".new" + std::to_string(::getpid()) + "." +
         std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())));
    {
        // The inner block closes the file before it is renamed. The flush makes a write that fails
        // late, as on a full disk, show here while the temporary file can still be removed.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size())) ||
            !out.flush()) {
            fs::remove(temporary, error);
            throw symbol_error(temporary.string() + ": cannot be written");
        }
    }
    // The rename replaces a file of that name in one step: a reader opens either the old content
    // or the new.
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        throw symbol_error(path.string() + ": cannot be written");
    }
}

// Why a file of `size` bytes is refused.
std::string over_limit(const std::string& name, std::uintmax_t size, std::uintmax_t limit) {
    return name + ": " + std::to_string(size) + " bytes, over the limit of " +
           std::to_string(limit) + " (--symbol-file-limit)";
}

} // namespace

symbol_store::symbol_store(fs::path folder, std::uintmax_t file_limit)
    : folder_(std::move(folder)), file_limit_(file_limit) {}

// The size is checked before the bytes are read, so that a file over the limit does not take up
// memory first.
stored_symbol_file symbol_store::add(const fs::path& file) {
    const std::string name = file.string();
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error)
        throw symbol_error(name + ": cannot be read (" + error.message() + ")");
    if (size > file_limit_)
        throw symbol_error(over_limit(name, size, file_limit_));
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // Reading fewer bytes than the size promised also fails, as when the file was cut short in
    // between.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        throw symbol_error(name + ": cannot be read");
    return add_as(name, file.filename().string(), bytes);
}

// "C:\out\app.pdb" gives "app.pdb". A name without a separator stays whole, since npos + 1 is 0.
// The full name is kept for messages.
stored_symbol_file symbol_store::add(const std::string& file_name,
                                     std::span<const std::uint8_t> bytes) {
    // Only the last part of the name a browser sent: some send the whole path.
    const std::string base = file_name.substr(file_name.find_last_of("/\\") + 1);
    return add_as(file_name, base, bytes);
}

// `name` serves the messages, `base` the stored name and a PE file's key. The content is judged
// before the folder is touched, so a refused file changes nothing there.
stored_symbol_file symbol_store::add_as(const std::string& name, const std::string& base,
                                        std::span<const std::uint8_t> bytes) {
    if (bytes.size() > file_limit_)
        throw symbol_error(over_limit(name, bytes.size(), file_limit_));
    const std::uintmax_t size = bytes.size();
    std::error_code error;
    std::string file_name = base;
    // "my app.dll" is stored as "my_app.dll". Slashes are replaced as well, which keeps the name
    // to a single path component.
    std::replace_if(
        file_name.begin(), file_name.end(),
        [](char c) {
            return !(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                     c == '_');
        },
        '_');
    // A stored name never begins with "." (see file_in()), nor climbs out of the folder.
    if (file_name.empty() || file_name[0] == '.')
        file_name = "_" + file_name;
    std::string key;
    std::optional<pdb_file_identity> pdb;
    if (looks_like_pdb(bytes)) {
        pdb = read_pdb_file_identity(bytes);
        if (!pdb)
            throw symbol_error(name + ": a PDB whose stream directory or information stream "
                                      "cannot be read (damaged or cut off)");
        // Made from the GUID and age alone, the CodeView record by which a reported module is
        // looked up; the PDB's own file name plays no part.
        key = symbol_key({}, 0, std::pair(pdb->guid, pdb->age));
        // The extension records the kind, as image() goes by it later: a PDB sent as "app.bin" is
        // stored as "app.bin.pdb".
        if (!is_pdb(file_name))
            file_name += ".pdb";
    } else {
        const auto identity = read_pe_file_identity(bytes);
        if (!identity)
            throw symbol_error(name + ": neither a PE file (.exe or .dll) whose headers can be "
                                      "read nor a PDB (MSF 7.00)");
        if (!identity->has_dwarf)
            throw symbol_error(name +
                               ": carries no debug information (DWARF's .debug_info); upload "
                               "the file as linked with -g, before it is stripped, or the "
                               "PDB its linker wrote");
        const std::optional<std::pair<std::array<std::uint8_t, 16>, std::uint32_t>> codeview =
            identity->has_codeview ? std::optional(std::pair(identity->guid, identity->age))
                                   : std::nullopt;
        // Uses the name before its characters were replaced, because the reported module's key is
        // made from the name as reported.
        key = symbol_key(base, identity->time_stamp, codeview);
        // The reverse case: a PE file sent as "app.pdb" becomes "app.pdb.exe", or image() would
        // look for an image beside it.
        if (is_pdb(file_name))
            file_name += ".exe";
    }

    const fs::path place = folder_ / key;
    fs::create_directories(place, error);
    if (error)
        throw symbol_error(place.string() + ": cannot be made (" + error.message() + ")");
    // The image of a PDB is made with this path, so it has to hold whatever the working directory
    // is. Moving the store's folder would leave the images with the old one.
    const fs::path stored = fs::absolute(place / file_name, error);
    if (error)
        throw symbol_error(place.string() + ": cannot be named (" + error.message() + ")");
    // Made before anything is written, so that a failure here leaves the files stored earlier
    // under this key as they were.
    std::vector<std::uint8_t> image;
    if (pdb) {
        try {
            image = pdb_image(pdb->guid, pdb->age, pdb->machine, stored.string());
        } catch (const std::invalid_argument& e) {
            throw symbol_error(e.what());
        }
    }
    // The new file is in place before the old one goes, so a lookup in between still finds a file.
    write_file(stored, bytes);
    // The file of the same key stored before under another name goes (listed first: a folder
    // is not changed while it is read).
    std::vector<fs::path> others;
    // Names beginning with "." are left alone: they may be the image, or the temporary file of
    // another upload in progress.
    for (const auto& entry : fs::directory_iterator(place, error))
        if (const std::string other = entry.path().filename().string();
            other != file_name && !other.starts_with("."))
            others.push_back(entry.path());
    for (const fs::path& other : others)
        fs::remove(other, error);
    // A PE file may take the place of a PDB with the same key; the image of that PDB is then
    // removed.
    if (pdb)
        write_file(place / image_name, image);
    else
        fs::remove(place / image_name, error);
    return {key, file_name, size, place / file_name};
}

// A store whose folder has not been made yet lists as empty and is no error.
std::vector<stored_symbol_file> symbol_store::list() const {
    std::vector<stored_symbol_file> files;
    std::error_code error;
    if (!fs::exists(folder_, error))
        return files;
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
        const std::string key = entry.path().filename().string();
        if (!entry.is_directory(error) || !plain_key(key))
            continue;
        // A folder with nothing but temporary files or an image has no entry in the list.
        if (const auto path = file_in(entry.path()))
            files.push_back({key, path->filename().string(), fs::file_size(*path, error), *path});
    }
    if (error)
        throw symbol_error(folder_.string() + ": cannot be read (" + error.message() + ")");
    // Directories are read in no particular order; sorting by key makes the list the same each
    // time.
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.key < b.key; });
    return files;
}

// Returns false for a key that is malformed or has no stored file, before a path is made from it
// for deleting. The whole folder goes, and with it a PDB's image.
bool symbol_store::remove(const std::string& key) {
    if (!plain_key(key) || !find(key))
        return false;
    std::error_code error;
    fs::remove_all(folder_ / key, error);
    if (error)
        throw symbol_error((folder_ / key).string() + ": cannot be removed (" + error.message() +
                           ")");
    return true;
}

// A PE file is its own image. For a PDB the answer is the image beside it, and nothing when that
// is absent, even though find() has the PDB.
std::optional<fs::path> symbol_store::image(const std::string& key) const noexcept {
    const auto file = find(key);
    if (!file || !is_pdb(*file))
        return file;
    std::error_code error;
    const fs::path image = file->parent_path() / image_name;
    return fs::is_regular_file(image, error) ? std::optional(image) : std::nullopt;
}

// The key is checked first because it may come from outside and becomes part of a path.
std::optional<fs::path> symbol_store::find(const std::string& key) const noexcept {
    if (!plain_key(key))
        return std::nullopt;
    try {
        return file_in(folder_ / key);
    } catch (...) {
        // A folder that cannot be read holds no symbols for the frame; it stays unnamed.
        return std::nullopt;
    }
}

} // namespace tarquel::site
