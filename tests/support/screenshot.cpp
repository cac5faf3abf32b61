// PNG writing for screenshots of the dialogs: uncompressed deflate blocks keep it short and
// free of libraries.
#include "tests/support/ui_driver.h"
#include "winservices/unique_handle.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tarquel::test {

using tarquel::unique_hdc;

namespace {

// Works bit by bit, lowest first; the subtraction gives all ones when the low bit is set, so the
// polynomial is applied only then. Passing an earlier result as `crc` continues it over more data.
std::uint32_t crc32(const unsigned char* data, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Highest byte first, as PNG requires: 1024 becomes 00 00 04 00.
void put32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// The length counts the data alone, while the checksum covers the type and the data. `type` must
// have at least four characters.
void chunk(std::vector<unsigned char>& out, const char* type,
           const std::vector<unsigned char>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(body.data(), body.size()));
}

std::vector<unsigned char> zlib_stored(const std::vector<unsigned char>& raw) {
    std::vector<unsigned char> out{0x78, 0x01};
    std::size_t at = 0;
    do {
        // A stored block has a 16-bit length, so 100000 bytes become blocks of 65535 and 34465.
        // Empty input still gets one final block, because the loop body runs before its test.
        const std::size_t size = std::min<std::size_t>(65535, raw.size() - at);
        out.push_back(at + size == raw.size() ? 1 : 0);
        // The length goes out low byte first, followed by its complement, unlike the big-endian
        // numbers elsewhere.
        out.push_back(static_cast<unsigned char>(size));
        out.push_back(static_cast<unsigned char>(size >> 8));
        out.push_back(static_cast<unsigned char>(~size));
        out.push_back(static_cast<unsigned char>(~size >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes, which closes a zlib stream.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(out, (b << 16) | a);
    return out;
}

} // namespace

// Copies from the screen and not from the window itself, so anything covering the window is in the
// picture.
bool save_screenshot(HWND window, const std::wstring& path) {
    RECT bounds{};
    if (!::GetWindowRect(window, &bounds))
        return false;
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    const unique_hdc screen(nullptr, ::GetDC(nullptr));
    const unique_mem_dc memory(::CreateCompatibleDC(screen.get()));
    BITMAPINFO info{};
    // The negative height puts the top row first, and 32-bit pixels leave no padding between rows;
    // the pixel offset below relies on both.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const unique_hbitmap bitmap(
        ::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!memory || !bitmap)
        return false;
    const HGDIOBJ previous = ::SelectObject(memory.get(), bitmap.get());
    ::BitBlt(memory.get(), 0, 0, width, height, screen.get(), bounds.left, bounds.top, SRCCOPY);
    ::GdiFlush();
    // The pixels may be read directly only after the GdiFlush above, since GDI can hold drawing
    // calls back in a batch.
    std::vector<unsigned char> raw;
    raw.reserve(static_cast<std::size_t>(height) * (width * 3 + 1));
    const auto* pixels = static_cast<const unsigned char*>(bits);
    for (int y = 0; y < height; ++y) {
        // Each PNG row begins with a filter byte, 0 for unfiltered, so a row of 100 pixels takes
        // 301 bytes.
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixels + (static_cast<std::size_t>(y) * width + x) * 4;
            // The bitmap stores blue, green, red and an unused byte; PNG wants red first.
            raw.insert(raw.end(), {p[2], p[1], p[0]});
        }
    }
    ::SelectObject(memory.get(), previous);

    std::vector<unsigned char> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    // Eight bits per channel, RGB colour, standard compression and filtering, no interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib_stored(raw));
    chunk(png, "IEND", {});
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file)
        return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // The file is closed even after a short write, and a failure on closing counts because
    // buffered bytes may be written only then.
    return std::fclose(file) == 0 && written;
}

} // namespace tarquel::test
