// Draws the four 48 x 24, 16-colour pictures of the action dialog and writes
// them as .bmp files into the folder given as the only argument:
//
//   action_synchronize.bmp (103)  both devices in colour, a blue arrow to each
//   action_download.bmp    (104)  handheld greyed, one arrow to the handheld
//   action_upload.bmp      (105)  computer greyed, one arrow to the computer
//   action_nothing.bmp     (106)  both greyed, two short grey bars, no arrow
//
// Each shows a handheld at the left and a desktop computer at the right on a
// silver background.  The files are committed beside the resource script;
// run this again only to change the pictures.
#include <stdint.h>
#include <stdio.h>

#include <string>

namespace {

const int kWidth = 48;
const int kHeight = 24;

// The standard 16-colour palette, in its usual order.
enum Colour {
  Black, DarkRed, DarkGreen, Olive, Navy, Purple, Teal, Silver,
  Grey, Red, Green, Yellow, Blue, Magenta, Cyan, White
};
const uint8_t kPalette[16][3] = {  // red, green, blue
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

struct Picture {
  uint8_t pixel[kHeight][kWidth];
};

// The inks of a device, in colour or greyed out.
struct Inks {
  uint8_t outline, body, screen, detail, button;
};
const Inks kColourInks = {Black, Grey, Green, DarkGreen, Red};
const Inks kGreyInks = {Grey, Silver, White, Silver, Grey};
const Inks kColourComputer = {Black, White, Teal, Navy, Grey};
const Inks kGreyComputer = {Grey, Silver, White, Silver, Grey};

void Fill(Picture* p, int x0, int y0, int x1, int y1, uint8_t colour) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) p->pixel[y][x] = colour;
}

void Box(Picture* p, int x0, int y0, int x1, int y1, uint8_t outline, uint8_t inside) {
  Fill(p, x0, y0, x1, y1, outline);
  Fill(p, x0 + 1, y0 + 1, x1 - 1, y1 - 1, inside);
}

// A handheld 12 x 20 pixels at columns 3-14: body, screen with lines of
// text, and a row of buttons.
void DrawHandheld(Picture* p, const Inks& ink) {
  Box(p, 3, 2, 14, 21, ink.outline, ink.body);
  p->pixel[2][3] = p->pixel[2][14] = p->pixel[21][3] = p->pixel[21][14] = Silver;  // rounded corners
  Box(p, 5, 4, 12, 13, ink.outline, ink.screen);
  for (int y = 6; y <= 11; y += 2) Fill(p, 7, y, y == 10 ? 9 : 10, y, ink.detail);
  for (int x = 5; x <= 11; x += 3) Fill(p, x, 17, x + 1, 18, ink.button);
}

// A desktop computer at columns 30-46: monitor on a stand, keyboard below.
void DrawComputer(Picture* p, const Inks& ink) {
  Box(p, 31, 2, 45, 14, ink.outline, ink.body);
  Box(p, 33, 4, 43, 12, ink.outline, ink.screen);
  for (int y = 6; y <= 10; y += 2) Fill(p, 35, y, y == 8 ? 38 : 41, y, ink.detail);
  Fill(p, 36, 15, 40, 16, ink.button);
  Box(p, 30, 17, 46, 21, ink.outline, ink.body);
  for (int x = 32; x <= 44; x += 2) p->pixel[19][x] = ink.button;
}

// A blue arrow 12 pixels long on rows y, y + 1, pointing to the computer
// (right) or to the handheld (left).
void DrawArrow(Picture* p, int y, bool toComputer) {
  if (toComputer) {
    Fill(p, 17, y, 25, y + 1, Blue);
    for (int k = 0; k < 3; ++k) Fill(p, 26 + k, y - 2 + k, 26 + k, y + 3 - k, Blue);
  } else {
    Fill(p, 20, y, 28, y + 1, Blue);
    for (int k = 0; k < 3; ++k) Fill(p, 19 - k, y - 2 + k, 19 - k, y + 3 - k, Blue);
  }
}

bool WriteBitmap(const Picture& p, const std::string& path) {
  const uint32_t rowBytes = kWidth / 2;  // 24: already a multiple of 4
  const uint32_t pixelOffset = 14 + 40 + 16 * 4;
  const uint32_t fileSize = pixelOffset + rowBytes * kHeight;
  uint8_t bytes[14 + 40 + 16 * 4 + (kWidth / 2) * kHeight] = {};
  auto put16 = [&](uint32_t at, uint32_t v) {
    bytes[at] = v & 0xFF;
    bytes[at + 1] = (v >> 8) & 0xFF;
  };
  auto put32 = [&](uint32_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, fileSize);
  put32(10, pixelOffset);
  put32(14, 40);  // BITMAPINFOHEADER
  put32(18, kWidth);
  put32(22, kHeight);  // positive: rows bottom-up
  put16(26, 1);        // planes
  put16(28, 4);        // bits per pixel
  put32(30, 0);        // no compression
  put32(34, rowBytes * kHeight);
  put32(38, 2835);  // 72 dpi
  put32(42, 2835);
  put32(46, 16);  // colours used
  put32(50, 16);  // colours important
  for (int i = 0; i < 16; ++i) {  // blue, green, red, 0
    bytes[54 + 4 * i] = kPalette[i][2];
    bytes[55 + 4 * i] = kPalette[i][1];
    bytes[56 + 4 * i] = kPalette[i][0];
  }
  for (int row = 0; row < kHeight; ++row) {
    const uint8_t* line = p.pixel[kHeight - 1 - row];
    for (int x = 0; x < kWidth; x += 2) {
      bytes[pixelOffset + row * rowBytes + x / 2] = static_cast<uint8_t>(line[x] << 4 | line[x + 1]);
    }
  }
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = fwrite(bytes, 1, fileSize, file) == fileSize;
  return fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_bitmaps FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  struct Kind {
    const char* name;
    bool handheldGrey, computerGrey, toComputer, toHandheld, bars;
  };
  const Kind kinds[] = {
      {"action_synchronize.bmp", false, false, true, true, false},
      {"action_download.bmp", true, false, false, true, false},
      {"action_upload.bmp", false, true, true, false, false},
      {"action_nothing.bmp", true, true, false, false, true},
  };
  for (const Kind& kind : kinds) {
    Picture p;
    Fill(&p, 0, 0, kWidth - 1, kHeight - 1, Silver);
    DrawHandheld(&p, kind.handheldGrey ? kGreyInks : kColourInks);
    DrawComputer(&p, kind.computerGrey ? kGreyComputer : kColourComputer);
    if (kind.toComputer && kind.toHandheld) {
      DrawArrow(&p, 7, true);
      DrawArrow(&p, 15, false);
    } else if (kind.toComputer || kind.toHandheld) {
      DrawArrow(&p, 11, kind.toComputer);
    }
    if (kind.bars) {
      Fill(&p, 20, 8, 21, 15, Grey);
      Fill(&p, 26, 8, 27, 15, Grey);
    }
    std::string path = folder + "/" + kind.name;
    if (!WriteBitmap(p, path)) {
      fprintf(stderr, "make_bitmaps: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
