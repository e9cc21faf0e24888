// PNG encoding and decoding over zlib, and the per-route golden comparison.
#include "platform/d3d9/testlib/golden.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Writes the most significant byte first, the order PNG uses for lengths, sizes and CRCs: 13
// becomes 00 00 00 0D.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Reads four bytes unconditionally, so the caller must have checked that they exist.
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Appends one PNG chunk: length, four-character type, data, CRC. The length counts the data alone,
// while the CRC covers type and data, which is why `start` is taken after the length is written.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, uint32_t(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
  Put32(out, uint32_t(crc));
}

// Picks whichever of left, above and upper left lies nearest to a + b - c. With a=10, b=20, c=12
// the estimate is 18, the distances are 8, 2 and 6, and b wins. Ties must go to a, then b, or
// decoded pixels would drift from what the encoder meant.
int Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// An empty file counts as read and gives empty bytes; a file that cannot be opened leaves `bytes`
// as it was.
bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// Pixels differing by more than `tolerance` in a channel.
size_t CountDiffs(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance,
                  std::vector<uint8_t>* diff) {
  // Both images must have the same size, since b is indexed by a's positions. The optional diff
  // image is opaque, red where the pixel differs and black elsewhere.
  size_t count = 0;
  if (diff) diff->assign(a.size(), 0);
  for (size_t i = 0; i + 3 < a.size(); i += 4) {
    bool differs = false;
    for (int c = 0; c < 4; ++c) differs |= abs(int(a[i + c]) - int(b[i + c])) > tolerance;
    count += differs;
    if (diff) {
      (*diff)[i] = differs ? 255 : 0;
      (*diff)[i + 3] = 255;
    }
  }
  return count;
}

}  // namespace

// Expects width * height * 4 bytes of RGBA, top row first.
std::vector<uint8_t> PngEncode(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
  std::vector<uint8_t> raw;
  raw.reserve(size_t(height) * (width * 4 + 1));
  for (uint32_t y = 0; y < height; ++y) {
    // Each PNG row starts with a filter byte; 0 stores the row unfiltered.
    raw.push_back(0);
    const uint8_t* row = rgba.data() + size_t(y) * width * 4;
    raw.insert(raw.end(), row, row + size_t(width) * 4);
  }
  // packedSize goes in as the buffer's capacity and comes back as the compressed length, so the
  // buffer is cut to it afterwards.
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9);
  packed.resize(packedSize);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(header, width);
  Put32(header, height);
  // Eight bits per channel, colour type 6 (RGBA), then the standard compression, filtering and no
  // interlacing.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  Chunk(out, "IHDR", header);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return out;
}

// Accepts 8-bit, non-interlaced RGB or RGBA and always hands back RGBA. The outputs are written
// only once the whole image has decoded, so a failure leaves them untouched.
bool PngDecode(const std::vector<uint8_t>& png, std::vector<uint8_t>* rgba, uint32_t* width,
               uint32_t* height) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || memcmp(png.data(), kSignature, 8) != 0) return false;
  size_t pos = 8;
  uint32_t w = 0, h = 0, channels = 0;
  std::vector<uint8_t> packed;
  while (pos + 12 <= png.size()) {
    uint32_t length = Get32(&png[pos]);
    // The loop condition guarantees 12 bytes for length, type and CRC, so this subtraction cannot
    // wrap, whereas adding a huge length to pos might.
    if (length > png.size() - pos - 12) return false;
    const uint8_t* type = &png[pos + 4];
    const uint8_t* data = &png[pos + 8];
    if (memcmp(type, "IHDR", 4) == 0) {
      if (length != 13) return false;
      w = Get32(data);
      h = Get32(data + 4);
      if (data[8] != 8 || data[10] != 0 || data[11] != 0 || data[12] != 0) return false;
      channels = data[9] == 6 ? 4 : data[9] == 2 ? 3 : 0;
      if (!channels || w == 0 || h == 0 || w > 16384 || h > 16384) return false;
    } else if (memcmp(type, "IDAT", 4) == 0) {
      // The image data may be split over several IDAT chunks that form one zlib stream, so they
      // are joined before unpacking.
      packed.insert(packed.end(), data, data + length);
    } else if (memcmp(type, "IEND", 4) == 0) {
      break;
    }
    pos += 12 + size_t(length);
  }
  // Still zero when no header chunk was met.
  if (!channels) return false;
  size_t stride = size_t(w) * channels;
  std::vector<uint8_t> raw(size_t(h) * (stride + 1));
  uLongf rawSize = uLongf(raw.size());
  if (uncompress(raw.data(), &rawSize, packed.data(), uLong(packed.size())) != Z_OK ||
      rawSize != raw.size())
    return false;
  std::vector<uint8_t> rows(size_t(h) * stride);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    uint8_t* out = &rows[y * stride];
    const uint8_t* up = y ? &rows[(y - 1) * stride] : nullptr;
    for (size_t x = 0; x < stride; ++x) {
      // Left, above and upper left are bytes already decoded, one whole pixel apart; those outside
      // the image count as 0.
      int a = x >= channels ? out[x - channels] : 0;
      int b = up ? up[x] : 0;
      int c = (up && x >= channels) ? up[x - channels] : 0;
      int value;
      switch (filter) {
        case 0: value = in[x]; break;
        case 1: value = in[x] + a; break;
        case 2: value = in[x] + b; break;
        // The sum is taken in int: 200 and 100 average to 150, where a byte sum would have
        // wrapped.
        case 3: value = in[x] + (a + b) / 2; break;
        case 4: value = in[x] + Paeth(a, b, c); break;
        default: return false;
      }
      // Filters work modulo 256: 250 + 10 is stored as 4.
      out[x] = uint8_t(value);
    }
  }
  rgba->resize(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    for (uint32_t c = 0; c < 4; ++c)
      (*rgba)[i * 4 + c] = c < channels ? rows[i * channels + c] : 255;
  }
  *width = w;
  *height = h;
  return true;
}

// Turns each run of other characters into one underscore and drops it at both ends: "GL (soft)"
// gives "GL_soft". Different keys can therefore share a folder.
std::string GoldenRouteFolder(const std::string& routeKey) {
  std::string folder;
  for (char c : routeKey) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '-';
    if (keep)
      folder += c;
    else if (!folder.empty() && folder.back() != '_')
      folder += '_';
  }
  while (!folder.empty() && folder.back() == '_') folder.pop_back();
  return folder.empty() ? "unknown" : folder;
}

// Returns an empty string on success, otherwise the reason for the failure. The route's own golden
// must match exactly; without one, another route's is compared loosely.
std::string GoldenCheck(const std::string& goldenDir, const std::string& routeKey,
                        const std::string& name, const std::vector<uint8_t>& rgba, uint32_t width,
                        uint32_t height) {
  namespace fs = std::filesystem;
  fs::path own = fs::path(goldenDir) / GoldenRouteFolder(routeKey) / (name + ".png");
  const char* update = getenv("KRZ_GOLDEN_UPDATE");
  // Update mode overwrites this route's golden and compares nothing.
  if (update && update[0] == '1') {
    return WriteFile(own, PngEncode(rgba, width, height)) ? "" : "cannot write " + own.string();
  }
  auto fail = [&](const std::string& why) {
    fs::path out = fs::temp_directory_path() / ("krz_golden_" + name);
    WriteFile(out.string() + ".actual.png", PngEncode(rgba, width, height));
    return why + "; the frame is in " + out.string() + ".actual.png";
  };
  std::vector<uint8_t> bytes, golden;
  uint32_t gw = 0, gh = 0;
  bool exact = true;
  if (!ReadFile(own, &bytes)) {
    // Another route's golden, compared loosely.
    exact = false;
    std::error_code ec;
    // The first folder holding this name wins, in no fixed order. With the error code, a missing
    // golden folder yields no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator(goldenDir, ec)) {
      if (ReadFile(entry.path() / (name + ".png"), &bytes)) break;
    }
    if (bytes.empty()) return fail("no golden \"" + name + "\" for any route");
  }
  if (!PngDecode(bytes, &golden, &gw, &gh)) return fail("golden \"" + name + "\" is not readable");
  // Must precede CountDiffs, which relies on equal sizes.
  if (gw != width || gh != height) return fail("golden \"" + name + "\" has another size");
  std::vector<uint8_t> diff;
  size_t differing = CountDiffs(rgba, golden, exact ? 0 : 2, &diff);
  // A loose match lets one pixel in a hundred differ by more than 2 in a channel: 40 of the 4096
  // in a 64x64 frame.
  size_t allowed = exact ? 0 : size_t(width) * height / 100;
  if (differing > allowed) {
    fs::path out = fs::temp_directory_path() / ("krz_golden_" + name);
    WriteFile(out.string() + ".diff.png", PngEncode(diff, width, height));
    return fail(std::to_string(differing) + " pixels differ from golden \"" + name + "\"" +
                (exact ? "" : " (of another route)") + "; the diff is in " + out.string() +
                ".diff.png");
  }
  if (!exact)
    fprintf(stderr, "note: golden \"%s\" compared loosely: no golden for route \"%s\"\n",
            name.c_str(), routeKey.c_str());
  return "";
}

// Here `stride` counts pixels, not bytes, and the rectangle must lie inside the source.
std::vector<uint8_t> GoldenCropArgb(const uint32_t* argb, uint32_t stride, uint32_t x, uint32_t y,
                                    uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (uint32_t row = 0; row < h; ++row) {
    for (uint32_t col = 0; col < w; ++col) {
      const uint32_t v = argb[size_t(y + row) * stride + x + col];
      uint8_t* out = &rgba[(size_t(row) * w + col) * 4];
      // 0x80102030 becomes 10 20 30 FF: the source's alpha is dropped, so it cannot affect a
      // comparison.
      out[0] = uint8_t(v >> 16);
      out[1] = uint8_t(v >> 8);
      out[2] = uint8_t(v);
      out[3] = 0xFF;
    }
  }
  return rgba;
}
