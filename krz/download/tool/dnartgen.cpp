// Draws the download windows' five images, encodes them as DXT1 block by block,
// compresses each with CmpCompress and writes them as a C++ source of
// DownloadArt records.
//
//   dnartgen <output.cpp>
//
// Blocks of one colour are written as such (both endpoints equal); blocks with
// transparent texels (the edges of the icon and the emblem) use the
// three-colour form with index 3; the rest the four-colour form.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/compress/compress.h"

namespace {

struct Rgba {
  int r, g, b, a;  // 0..255; alpha 0 or 255
};

struct Image {
  unsigned width, height;
  std::vector<Rgba> texels;
  Rgba& At(unsigned x, unsigned y) { return texels[size_t(y) * width + x]; }
};

Image Make(unsigned width, unsigned height, Rgba fill) {
  return {width, height, std::vector<Rgba>(size_t(width) * height, fill)};
}

int Clamp(double v) { return v < 0 ? 0 : v > 255 ? 255 : int(std::lround(v)); }

Rgba Mix(Rgba a, Rgba b, double t) {
  return {Clamp(a.r + (b.r - a.r) * t), Clamp(a.g + (b.g - a.g) * t), Clamp(a.b + (b.b - a.b) * t),
          255};
}

// --- shapes

// A vertical gradient with a soft lighter band through the middle.
void Background(Image* image, Rgba top, Rgba bottom) {
  for (unsigned y = 0; y < image->height; ++y) {
    double t = double(y) / (image->height - 1);
    Rgba row = Mix(top, bottom, t);
    double band = std::exp(-std::pow((t - 0.55) * 5.0, 2.0)) * 18.0;
    for (unsigned x = 0; x < image->width; ++x) {
      double glow = band * (1.0 - std::fabs(double(x) / image->width - 0.5));
      image->At(x, y) = {Clamp(row.r + glow), Clamp(row.g + glow), Clamp(row.b + glow), 255};
    }
  }
}

// A diamond emblem: a gold body, a darker inner diamond and a light centre.
void Emblem(Image* image, double cx, double cy, double rx, double ry) {
  for (unsigned y = 0; y < image->height; ++y)
    for (unsigned x = 0; x < image->width; ++x) {
      double d = std::fabs(x + 0.5 - cx) / rx + std::fabs(y + 0.5 - cy) / ry;
      if (d > 1.0) continue;
      Rgba c = d > 0.86   ? Rgba{120, 84, 30, 255}
               : d > 0.55 ? Mix({236, 196, 96, 255}, {186, 140, 52, 255}, (y + 0.5 - (cy - ry)) / (2 * ry))
               : d > 0.42 ? Rgba{96, 64, 24, 255}
                          : Mix({250, 236, 190, 255}, {214, 176, 90, 255}, d / 0.42);
      image->At(x, y) = c;
    }
}

// Letters of the title in a 5 x 7 grid, scaled.
const char* Glyph(char c) {
  switch (c) {
    case 'K': return "X...XX..X.X.X..XX...X.X..X..X.X...X";
    case 'E': return "XXXXXX....X....XXXX.X....X....XXXXX";
    case 'S': return ".XXXXX....X.....XXX.....X....XXXXX.";
    case 'T': return "XXXXX..X....X....X....X....X....X..";
    case 'R': return "XXXX.X...XX...XXXXX.X.X..X..X.X...X";
    case 'U': return "X...XX...XX...XX...XX...XX...X.XXX.";
    case 'N': return "X...XXX..XX.X.XX..XXX...XX...XX...X";
    default: return "...................................";
  }
}

void Title(Image* image, const char* text, unsigned left, unsigned top, unsigned scale,
           Rgba colour, Rgba shadow) {
  for (int pass = 0; pass < 2; ++pass) {
    unsigned shift = pass == 0 ? scale / 2 : 0;
    Rgba c = pass == 0 ? shadow : colour;
    unsigned x0 = left;
    for (const char* p = text; *p; ++p, x0 += 6 * scale) {
      const char* g = Glyph(*p);
      for (unsigned gy = 0; gy < 7; ++gy)
        for (unsigned gx = 0; gx < 5; ++gx) {
          if (g[gy * 5 + gx] != 'X') continue;
          for (unsigned sy = 0; sy < scale; ++sy)
            for (unsigned sx = 0; sx < scale; ++sx) {
              unsigned x = x0 + gx * scale + sx + shift, y = top + gy * scale + sy + shift;
              if (x < image->width && y < image->height) image->At(x, y) = c;
            }
        }
    }
  }
}

void Rule(Image* image, unsigned left, unsigned right, unsigned y, Rgba colour) {
  for (unsigned x = left; x < right && x < image->width; ++x) image->At(x, y) = colour;
}

// The banner: the emblem on the left, the title and a rule beside it.
Image Banner(unsigned width, unsigned height, unsigned scale) {
  Image image = Make(width, height, {0, 0, 0, 255});
  Background(&image, {34, 46, 66, 255}, {86, 104, 132, 255});
  double r = height * 0.36;
  Emblem(&image, r + 20, height / 2.0, r * 0.85, r);
  unsigned left = unsigned(2 * r + 44);
  unsigned top = height / 2 - 7 * scale / 2 - 6;
  Title(&image, "KESTRUNE", left, top, scale, {236, 232, 220, 255}, {20, 26, 40, 255});
  Rule(&image, left, width - 20, top + 7 * scale + 10, {200, 160, 80, 255});
  Rule(&image, left, width - 20, top + 7 * scale + 12, {120, 96, 52, 255});
  return image;
}

// The full-window art: the emblem above, the title centred below it.
Image FullWindow(unsigned width, unsigned height, unsigned scale) {
  Image image = Make(width, height, {0, 0, 0, 255});
  Background(&image, {34, 46, 66, 255}, {86, 104, 132, 255});
  double r = height * 0.22;
  Emblem(&image, width / 2.0, r + 30, r * 0.85, r);
  unsigned titleWidth = 8 * 6 * scale - scale;
  unsigned left = (width - titleWidth) / 2;
  unsigned top = unsigned(2 * r + 60);
  Title(&image, "KESTRUNE", left, top, scale, {236, 232, 220, 255}, {20, 26, 40, 255});
  Rule(&image, left, left + titleWidth, top + 7 * scale + 10, {200, 160, 80, 255});
  Rule(&image, left, left + titleWidth, top + 7 * scale + 12, {120, 96, 52, 255});
  return image;
}

Image Shade() {
  Image image = Make(512, 84, {0, 0, 0, 255});
  for (unsigned y = 0; y < image.height; ++y) {
    int v = Clamp(255 - 96 * std::sin(3.14159265358979 * (y + 0.5) / image.height));
    for (unsigned x = 0; x < image.width; ++x) image.At(x, y) = {v, v, v, 255};
  }
  return image;
}

Image Folder() {
  Image image = Make(16, 16, {0, 0, 0, 0});
  const Rgba edge = {150, 110, 30, 255}, body = {236, 194, 84, 255}, light = {250, 226, 140, 255};
  for (unsigned y = 2; y < 15; ++y)
    for (unsigned x = 1; x < 15; ++x) {
      bool tab = y < 4 && x < 7;
      if (y < 4 && !tab) continue;
      bool border = x == 1 || x == 14 || y == 14 || (tab && y == 2) || (!tab && y == 4 && x >= 7);
      image.At(x, y) = border ? edge : y < 7 ? light : body;
    }
  return image;
}

Image EmblemArt() {
  Image image = Make(80, 64, {0, 0, 0, 0});
  Emblem(&image, 40, 32, 36, 30);
  return image;
}

// --- DXT1

uint16_t To565(Rgba c) {
  return uint16_t((c.r * 31 + 127) / 255 << 11 | (c.g * 63 + 127) / 255 << 5 | (c.b * 31 + 127) / 255);
}
Rgba From565(uint16_t v) {
  int r = v >> 11, g = (v >> 5) & 63, b = v & 31;
  return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2, 255};
}
int Distance(Rgba a, Rgba b) {
  return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}
int Luma(Rgba c) { return c.r * 3 + c.g * 6 + c.b; }

void EncodeBlock(const Rgba texels[16], uint8_t out[8]) {
  bool transparent = false;
  int low = -1, high = -1;
  for (int i = 0; i < 16; ++i) {
    if (!texels[i].a) {
      transparent = true;
      continue;
    }
    if (low < 0 || Luma(texels[i]) < Luma(texels[low])) low = i;
    if (high < 0 || Luma(texels[i]) > Luma(texels[high])) high = i;
  }
  uint16_t c0 = low < 0 ? 0 : To565(texels[high]), c1 = low < 0 ? 0 : To565(texels[low]);
  Rgba palette[4];
  int colours;
  if (transparent || c0 == c1) {
    // Three colours and transparent index 3 (c0 <= c1); a one-colour block
    // has both endpoints equal and uses index 0 only.
    if (c0 > c1) std::swap(c0, c1);
    Rgba a = From565(c0), b = From565(c1);
    palette[0] = a, palette[1] = b;
    palette[2] = {(a.r + b.r + 1) / 2, (a.g + b.g + 1) / 2, (a.b + b.b + 1) / 2, 255};
    colours = c0 == c1 ? 1 : 3;
  } else {
    if (c0 < c1) std::swap(c0, c1);  // c0 > c1 selects four colours
    Rgba a = From565(c0), b = From565(c1);
    palette[0] = a, palette[1] = b;
    palette[2] = {(2 * a.r + b.r + 1) / 3, (2 * a.g + b.g + 1) / 3, (2 * a.b + b.b + 1) / 3, 255};
    palette[3] = {(a.r + 2 * b.r + 1) / 3, (a.g + 2 * b.g + 1) / 3, (a.b + 2 * b.b + 1) / 3, 255};
    colours = 4;
  }
  uint32_t indices = 0;
  for (int i = 0; i < 16; ++i) {
    uint32_t index = 3;
    if (texels[i].a) {
      index = 0;
      for (int k = 1; k < colours; ++k)
        if (Distance(texels[i], palette[k]) < Distance(texels[i], palette[index])) index = uint32_t(k);
    }
    indices |= index << (2 * i);
  }
  out[0] = uint8_t(c0), out[1] = uint8_t(c0 >> 8), out[2] = uint8_t(c1), out[3] = uint8_t(c1 >> 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(indices >> (8 * i));
}

std::vector<uint8_t> Encode(Image& image) {
  std::vector<uint8_t> out;
  for (unsigned by = 0; by < image.height; by += 4)
    for (unsigned bx = 0; bx < image.width; bx += 4) {
      Rgba texels[16];
      for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) texels[y * 4 + x] = image.At(bx + x, by + y);
      uint8_t block[8];
      EncodeBlock(texels, block);
      out.insert(out.end(), block, block + 8);
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: dnartgen <output.cpp>\n");
    return 2;
  }
  struct Art {
    const char* name;
    Image image;
  };
  std::vector<Art> arts;
  arts.push_back({"kBanner", Banner(460, 136, 5)});
  arts.push_back({"kFull", FullWindow(512, 360, 6)});
  arts.push_back({"kShade", Shade()});
  arts.push_back({"kFolder", Folder()});
  arts.push_back({"kEmblem", EmblemArt()});

  std::string text =
      "// Generated by dnartgen: the download windows' art. Do not edit.\n"
      "#include \"krz/download/dnart.h\"\n\nnamespace {\n";
  std::string records;
  for (Art& art : arts) {
    std::vector<uint8_t> dxt = Encode(art.image);
    if (dxt.size() != size_t(art.image.width) * art.image.height / 2) return 1;
    std::vector<uint8_t> packed(dxt.size());
    unsigned packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, dxt.data(), unsigned(dxt.size()), nullptr, 0, 0);
    packed.resize(packedBytes);
    text += "const uint8_t " + std::string(art.name) + "[] = {";
    for (size_t i = 0; i < packed.size(); ++i) {
      if (i % 16 == 0) text += "\n   ";
      char hex[8];
      snprintf(hex, sizeof(hex), " 0x%02X,", packed[i]);
      text += hex;
    }
    text += "\n};\n";
    char record[160];
    snprintf(record, sizeof(record), "    {%u, %u, %u, %s, %zu},\n", art.image.width,
             art.image.height, packedBytes, art.name, dxt.size());
    records += record;
  }
  text += "}  // namespace\n\nconst DownloadArt g_downloadArts[DOWNLOAD_ARTS] = {\n" + records + "};\n";
  FILE* f = fopen(argv[1], "wb");
  if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
    fprintf(stderr, "dnartgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
