// kelp-mkpictures: paints the demo game's pictures and writes them as PNG
// files into a folder: four backgrounds (the title, a beach by day, a
// lighthouse at dusk, the sea at night), the girl of the story in two moods
// and a falling star, both with an alpha channel, and the grey rule picture
// of the wipe between scenes.
//
//   kelp-mkpictures out-folder
//
// Shapes are painted with anti-aliased edges: each has a signed distance
// (negative inside, in pixels), and a pixel is covered by the part of it
// that lies within half a pixel inside the edge.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kScreenW = 640, kScreenH = 480;
constexpr int kGirlW = 220, kGirlH = 400;
constexpr int kStarSize = 16;
constexpr int kHorizon = 300;  // where the sea meets the sky in every background

struct Rgb {
  float r, g, b;
};

Rgb Hex(uint32_t c) { return {float(c >> 16 & 255), float(c >> 8 & 255), float(c & 255)}; }
Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// A shape: the distance from (x, y) to its edge, negative inside, and a
// rectangle that holds it, so a fill visits only the pixels it may cover.
struct Shape {
  std::function<float(float x, float y)> distance;
  float left, top, right, bottom;
};

Shape Ellipse(float cx, float cy, float rx, float ry) {
  return {[=](float x, float y) {
            const float dx = (x - cx) / rx, dy = (y - cy) / ry;
            return (std::sqrt(dx * dx + dy * dy) - 1.0f) * std::min(rx, ry);
          },
          cx - rx, cy - ry, cx + rx, cy + ry};
}

Shape Box(float left, float top, float right, float bottom) {
  return {[=](float x, float y) { return std::max(std::max(left - x, x - right), std::max(top - y, y - bottom)); },
          left, top, right, bottom};
}

// A convex polygon, corners given clockwise on the screen (y down).
Shape Convex(std::vector<float> xy) {
  Shape s{nullptr, 1e9f, 1e9f, -1e9f, -1e9f};
  for (size_t i = 0; i < xy.size(); i += 2) {
    s.left = std::min(s.left, xy[i]);
    s.right = std::max(s.right, xy[i]);
    s.top = std::min(s.top, xy[i + 1]);
    s.bottom = std::max(s.bottom, xy[i + 1]);
  }
  s.distance = [xy](float x, float y) {
    float d = -1e9f;
    const size_t n = xy.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const float ax = xy[2 * i], ay = xy[2 * i + 1];
      const float bx = xy[2 * ((i + 1) % n)], by = xy[2 * ((i + 1) % n) + 1];
      const float ex = bx - ax, ey = by - ay, len = std::sqrt(ex * ex + ey * ey);
      d = std::max(d, ((x - ax) * ey - (y - ay) * ex) / len);
    }
    return d;
  };
  return s;
}

// Points inside a but outside b.
Shape Minus(Shape a, Shape b) {
  return {[=](float x, float y) { return std::max(a.distance(x, y), -b.distance(x, y)); }, a.left, a.top, a.right,
          a.bottom};
}

struct Canvas {
  int w, h;
  std::vector<Rgb> colour;
  std::vector<float> alpha;  // 0 to 1

  Canvas(int width, int height) : w(width), h(height), colour(size_t(width) * height), alpha(size_t(width) * height) {}

  // Paints c over the covered pixels at the given opacity ("over", straight
  // alpha: a transparent pixel takes the colour, an opaque one mixes).
  void Fill(const Shape& s, Rgb c, float opacity = 1.0f) {
    const int x0 = std::max(int(s.left) - 1, 0), x1 = std::min(int(s.right) + 2, w);
    const int y0 = std::max(int(s.top) - 1, 0), y1 = std::min(int(s.bottom) + 2, h);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const float cover = std::clamp(0.5f - s.distance(x + 0.5f, y + 0.5f), 0.0f, 1.0f) * opacity;
        if (cover <= 0) continue;
        const size_t i = size_t(y) * w + x;
        const float out = cover + alpha[i] * (1 - cover);
        colour[i] = Mix(colour[i], c, cover / out);
        alpha[i] = out;
      }
  }

  // Rows from top (colour a) to bottom (colour b), opaque.
  void Gradient(int top, int bottom, Rgb a, Rgb b) {
    for (int y = std::max(top, 0); y < std::min(bottom, h); ++y) {
      const Rgb c = Mix(a, b, float(y - top) / float(std::max(bottom - top - 1, 1)));
      for (int x = 0; x < w; ++x) {
        colour[size_t(y) * w + x] = c;
        alpha[size_t(y) * w + x] = 1;
      }
    }
  }
};

// A fixed pseudo-random sequence, so every run paints the same pictures.
struct Lcg {
  uint32_t state;
  uint32_t Next() { return (state = state * 1103515245u + 12345u) >> 8; }
  float Unit() { return float(Next() % 10000) / 10000.0f; }
};

// The sea from the horizon down: bands of light slanting across it, mixed
// between two colours, lighter towards the viewer.
void Sea(Canvas& c, Rgb deep, Rgb light, float wave) {
  for (int y = kHorizon; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const float depth = float(y - kHorizon) / float(c.h - kHorizon);
      const float band = 0.5f + 0.5f * std::sin((x * 0.35f - y * 1.0f) / wave);
      c.colour[size_t(y) * c.w + x] = Mix(deep, light, 0.25f + 0.45f * depth + 0.3f * band * (0.3f + depth));
      c.alpha[size_t(y) * c.w + x] = 1;
    }
}

// The title: a warm sky over the sea and a low sun.
Canvas Title() {
  Canvas c(kScreenW, kScreenH);
  c.Gradient(0, kHorizon, Hex(0xE8C49A), Hex(0x6A7AD8));
  c.Fill(Ellipse(470, 180, 60, 60), Hex(0xFFD870));
  Sea(c, Hex(0x08305A), Hex(0x2AB0C8), 9);
  return c;
}

// A beach by day: blue sky, two clouds, the sea and a strip of sand.
Canvas Beach() {
  Canvas c(kScreenW, kScreenH);
  c.Gradient(0, kHorizon, Hex(0x4A8EE0), Hex(0xBFE3F6));
  for (auto [x, y, s] : {std::array<float, 3>{140, 90, 1.0f}, {470, 60, 0.8f}}) {
    c.Fill(Ellipse(x, y, 70 * s, 22 * s), Hex(0xFFFFFF), 0.95f);
    c.Fill(Ellipse(x - 30 * s, y - 14 * s, 36 * s, 24 * s), Hex(0xFFFFFF), 0.95f);
    c.Fill(Ellipse(x + 24 * s, y - 18 * s, 30 * s, 22 * s), Hex(0xFFFFFF), 0.95f);
  }
  Sea(c, Hex(0x1860A8), Hex(0x58C8E0), 7);
  c.Fill(Convex({0, 380, 640, 340, 640, 480, 0, 480}), Hex(0xEED8A8));
  c.Fill(Convex({0, 380, 640, 340, 640, 346, 0, 388}), Hex(0xFFFFFF), 0.7f);
  return c;
}

// A lighthouse on a rock at dusk.
Canvas Dusk() {
  Canvas c(kScreenW, kScreenH);
  c.Gradient(0, kHorizon, Hex(0x3A2C6A), Hex(0xF09850));
  c.Fill(Ellipse(180, kHorizon, 46, 46), Hex(0xFFB060), 0.9f);
  Sea(c, Hex(0x1A1840), Hex(0x8A5A70), 8);
  c.Fill(Ellipse(500, 330, 120, 40), Hex(0x2A2030));
  c.Fill(Convex({470, 140, 530, 140, 548, 320, 452, 320}), Hex(0xF4EEE8));
  for (float top : {170.0f, 230.0f, 290.0f}) {
    const float l = 470 - (top - 140) * 18 / 180, r = 530 + (top - 140) * 18 / 180;
    const float l2 = 470 - (top + 22 - 140) * 18 / 180, r2 = 530 + (top + 22 - 140) * 18 / 180;
    c.Fill(Convex({l, top, r, top, r2, top + 22, l2, top + 22}), Hex(0xC83A3A));
  }
  c.Fill(Box(462, 126, 538, 142), Hex(0x303040));
  c.Fill(Box(474, 96, 526, 126), Hex(0xFFE890));
  c.Fill(Convex({466, 96, 500, 72, 534, 96}), Hex(0x303040));
  c.Fill(Convex({526, 100, 640, 70, 640, 130, 526, 122}), Hex(0xFFF0B0), 0.35f);
  return c;
}

// The sea at night: stars, a crescent moon and its light on the water.
Canvas Night() {
  Canvas c(kScreenW, kScreenH);
  c.Gradient(0, kHorizon, Hex(0x050818), Hex(0x1C2C60));
  Lcg rnd{29};
  for (int i = 0; i < 90; ++i) {
    const float x = rnd.Unit() * kScreenW, y = rnd.Unit() * (kHorizon - 20), r = 0.6f + rnd.Unit() * 1.2f;
    c.Fill(Ellipse(x, y, r, r), Hex(0xFFFFF0), 0.5f + rnd.Unit() * 0.5f);
  }
  c.Fill(Minus(Ellipse(150, 90, 34, 34), Ellipse(166, 80, 30, 30)), Hex(0xFFF4C0));
  Sea(c, Hex(0x02040E), Hex(0x1A2A58), 6);
  for (int i = 0; i < 14; ++i) {
    const float y = kHorizon + 8 + i * 13.0f, half = 10 + i * 3.0f;
    c.Fill(Box(150 - half, y, 150 + half, y + 3), Hex(0xFFF4C0), 0.45f);
  }
  return c;
}

// The girl from the waist up, facing the viewer; the rest of the picture
// is transparent. smile: the happy mood (closed, curved eyes and an open
// smile) in place of the calm one.
Canvas Girl(bool smile) {
  Canvas c(kGirlW, kGirlH);
  const Rgb hair = Hex(0x2A3260), skin = Hex(0xFCE2CC), dress = Hex(0xD8E8FA), ribbon = Hex(0xD83A4A),
            eye = Hex(0x3A2A40);
  c.Fill(Convex({40, 120, 180, 120, 196, 300, 24, 300}), hair);  // hair down the back
  c.Fill(Ellipse(110, 118, 82, 96), hair);
  c.Fill(Box(96, 180, 124, 236), skin);  // neck
  c.Fill(Convex({62, 228, 158, 228, 200, 400, 20, 400}), dress);
  c.Fill(Ellipse(110, 228, 50, 14), dress);
  c.Fill(Convex({92, 226, 128, 226, 110, 262}), ribbon);
  c.Fill(Ellipse(96, 236, 16, 9), ribbon);
  c.Fill(Ellipse(124, 236, 16, 9), ribbon);
  c.Fill(Ellipse(110, 128, 58, 68), skin);  // face
  c.Fill(Ellipse(110, 78, 70, 42), hair);   // fringe
  c.Fill(Convex({52, 80, 72, 80, 62, 150, 48, 130}), hair);
  c.Fill(Convex({148, 80, 168, 80, 172, 130, 158, 150}), hair);
  c.Fill(Ellipse(82, 160, 12, 7), Hex(0xF4A0A0), 0.5f);  // cheeks
  c.Fill(Ellipse(138, 160, 12, 7), Hex(0xF4A0A0), 0.5f);
  if (smile) {
    for (float x : {88.0f, 132.0f}) c.Fill(Minus(Ellipse(x, 142, 11, 9), Ellipse(x, 147, 11, 9)), eye);
    c.Fill(Minus(Ellipse(110, 166, 13, 10), Box(90, 150, 130, 166)), Hex(0xB83A4A));
  } else {
    for (float x : {88.0f, 132.0f}) {
      c.Fill(Ellipse(x, 142, 8, 12), eye);
      c.Fill(Ellipse(x + 2, 137, 3, 3), Hex(0xFFFFFF));
    }
    c.Fill(Box(103, 170, 117, 172), Hex(0xB83A4A));
  }
  return c;
}

// A falling star for the star game: five points around a soft glow, on a
// transparent ground.
Canvas Star() {
  Canvas c(kStarSize, kStarSize);
  const float centre = kStarSize / 2.0f, outer = centre - 0.5f, inner = outer * 0.42f;
  c.Fill(Ellipse(centre, centre, centre, centre), Hex(0xFFF4B0), 0.25f);
  auto corner = [&](float radius, float degrees) {
    const float a = degrees * 3.14159265f / 180.0f;
    return std::array<float, 2>{centre + radius * std::cos(a), centre + radius * std::sin(a)};
  };
  std::vector<float> pentagon;
  for (int k = 0; k < 5; ++k) {
    const auto before = corner(inner, -90.0f + 72 * k - 36), tip = corner(outer, -90.0f + 72 * k),
               after = corner(inner, -90.0f + 72 * k + 36);
    c.Fill(Convex({before[0], before[1], tip[0], tip[1], after[0], after[1]}), Hex(0xFFF0A0));
    pentagon.insert(pentagon.end(), {after[0], after[1]});
  }
  c.Fill(Convex(pentagon), Hex(0xFFF0A0));
  return c;
}

// The rule picture: a grey level per pixel that gives the order in which a
// wipe uncovers the screen, a slanting front with a ripple in it, dark
// (first) at the top left.
std::vector<uint8_t> Rule() {
  std::vector<uint8_t> grey(size_t(kScreenW) * kScreenH);
  for (int y = 0; y < kScreenH; ++y)
    for (int x = 0; x < kScreenW; ++x) {
      const float t = (x * 0.7f + y * 0.6f + 14.0f * std::sin(y / 11.0f) + 14.0f) / (kScreenW * 0.7f + kScreenH * 0.6f + 28.0f);
      grey[size_t(y) * kScreenW + x] = uint8_t(std::clamp(t * 255.0f + 0.5f, 0.0f, 255.0f));
    }
  return grey;
}

bool WritePng(const std::string& path, int w, int h, int colourType, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const int channels = colourType == PNG_COLOR_TYPE_RGBA ? 4 : colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  volatile bool ok = false;
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, w, h, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, &bytes[size_t(y) * w * channels]);
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0 && ok;
}

uint8_t Byte(float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

bool WriteCanvas(const std::string& path, const Canvas& c, bool withAlpha) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < c.colour.size(); ++i) {
    bytes.push_back(Byte(c.colour[i].r));
    bytes.push_back(Byte(c.colour[i].g));
    bytes.push_back(Byte(c.colour[i].b));
    if (withAlpha) bytes.push_back(Byte(c.alpha[i] * 255));
  }
  return WritePng(path, c.w, c.h, withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kelp-mkpictures out-folder\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  struct Picture {
    const char* name;
    std::function<bool(const std::string&)> write;
  } const pictures[] = {
      {"title.png", [](const std::string& p) { return WriteCanvas(p, Title(), false); }},
      {"beach.png", [](const std::string& p) { return WriteCanvas(p, Beach(), false); }},
      {"dusk.png", [](const std::string& p) { return WriteCanvas(p, Dusk(), false); }},
      {"night.png", [](const std::string& p) { return WriteCanvas(p, Night(), false); }},
      {"girl.png", [](const std::string& p) { return WriteCanvas(p, Girl(false), true); }},
      {"girl-smile.png", [](const std::string& p) { return WriteCanvas(p, Girl(true), true); }},
      {"star.png", [](const std::string& p) { return WriteCanvas(p, Star(), true); }},
      {"rule.png", [](const std::string& p) { return WritePng(p, kScreenW, kScreenH, PNG_COLOR_TYPE_GRAY, Rule()); }},
  };
  for (const Picture& p : pictures) {
    if (!p.write(dir + p.name)) {
      fprintf(stderr, "kelp-mkpictures: cannot write %s%s\n", dir.c_str(), p.name);
      return 1;
    }
  }
  return 0;
}
