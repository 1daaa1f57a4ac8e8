// Reads the resources of a Windows PE file (32- or 64-bit) and prints them as
// text, so that a test can compare a built DLL's dialogs, bitmaps and version
// with what they must be.
//
//   pe_resources FILE                   lists every resource and decodes
//                                       dialogs, bitmap headers and versions
//   pe_resources FILE --extract T ID    writes the bytes of resource type T,
//                                       id ID (first language) to stdout
//
// Exit status 0, or 1 with a message when the file is not a PE file or its
// resource directory cannot be read.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The whole file, read once by main; every reader below indexes into it by file offset.
std::vector<uint8_t> image;

// Ends the program with status 1 after the message; callers rely on it never returning.
[[noreturn]] void Fail(const std::string& why) {
  fprintf(stderr, "pe_resources: %s\n", why.c_str());
  exit(1);
}

// Little-endian 16-bit read. Every wider read goes through here, so any offset past the end stops
// the program with a message.
uint32_t U16(size_t at) {
  if (at + 2 > image.size()) Fail("read past the end of the file");
  return image[at] | image[at + 1] << 8;
}
// Low half first: bytes 01 02 03 04 give 0x04030201.
uint32_t U32(size_t at) { return U16(at) | U16(at + 2) << 16; }
// Sign-extends, since dialog coordinates can be negative.
int32_t S16(size_t at) { return static_cast<int16_t>(U16(at)); }

// Taken from one 40-byte section header: VirtualSize at +8, VirtualAddress at +12, SizeOfRawData
// at +16, PointerToRawData at +20.
struct Section {
  uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};
// Filled by ReadResources, which must run before any OffsetOfRva call.
std::vector<Section> sections;

// Turns a relative virtual address into a file offset through the section that contains it, using
// the larger of the virtual and raw sizes as the section's extent. Example: a section at RVA
// 0x3000 with raw offset 0x1800 maps RVA 0x3010 to 0x1810.
size_t OffsetOfRva(uint32_t rva) {
  for (const Section& s : sections) {
    uint32_t size = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
    if (rva >= s.virtualAddress && rva < s.virtualAddress + size) {
      return s.rawOffset + (rva - s.virtualAddress);
    }
  }
  Fail("address outside every section");
}

// One leaf of the resource tree: its type, id and language keys, plus the RVA and size from its
// data entry.
struct Resource {
  uint32_t type, id, language;
  uint32_t rva, size;
};

// Walks the three levels of the resource directory (type, id, language);
// named entries are reported as id 0xFFFFFFFF.
void Walk(size_t base, size_t directory, int level, uint32_t type, uint32_t id,
          std::vector<Resource>* out) {
  // A resource directory header is 16 bytes, with the named-entry count at +12 and the id-entry
  // count at +14. The 8-byte entries follow it, named ones first.
  uint32_t entries = U16(directory + 12) + U16(directory + 14);
  for (uint32_t i = 0; i < entries; ++i) {
    size_t entry = directory + 16 + 8 * i;
    uint32_t name = U32(entry);
    uint32_t target = U32(entry + 4);
    // A set high bit in the name field means a string name; such names are not read, and all of
    // them share the one key.
    uint32_t key = (name & 0x80000000u) ? 0xFFFFFFFFu : name;
    // A set high bit in the target means a subdirectory. Its low 31 bits are an offset from the
    // start of the resource section, not from the current directory.
    if (target & 0x80000000u) {
      if (level >= 2) Fail("resource directory deeper than three levels");
      // The key read at level 0 becomes the type passed down and the one at level 1 the id, so a
      // leaf's own key is its language.
      Walk(base, base + (target & 0x7FFFFFFFu), level + 1, level == 0 ? key : type,
           level == 1 ? key : id, out);
    } else {
      // A data entry holds a real RVA, not one relative to the section, followed by the size.
      size_t data = base + target;
      out->push_back(Resource{type, id, key, U32(data), U32(data + 4)});
    }
  }
}

std::vector<Resource> ReadResources() {
  // Checks for the MZ header; the dword at 0x3C is the offset of the PE signature.
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') Fail("not a PE file");
  size_t pe = U32(0x3C);
  if (U32(pe) != 0x4550) Fail("no PE signature");
  size_t coff = pe + 4;
  // In the COFF header, the section count is at +2 and the optional header's size at +16. The
  // optional header follows the 20-byte COFF header.
  uint32_t sectionCount = U16(coff + 2);
  uint32_t optionalSize = U16(coff + 16);
  size_t optional = coff + 20;
  uint32_t magic = U16(optional);
  // Magic 0x20B marks a 64-bit (PE32+) image, whose wider fields push the data directories from
  // offset 96 to 112.
  size_t directories = optional + (magic == 0x20B ? 112 : 96);
  // Data directory entries are 8 bytes each, RVA first; entry 2 is the resource table.
  uint32_t resourceRva = U32(directories + 2 * 8);
  // The section table follows the optional header, whose size is taken from the COFF header rather
  // than assumed.
  size_t table = optional + optionalSize;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    size_t s = table + 40 * i;
    sections.push_back(Section{U32(s + 12), U32(s + 8), U32(s + 16), U32(s + 20)});
  }
  std::vector<Resource> found;
  // With no resource directory the list is empty: listing prints nothing, and --extract fails with
  // "no such resource".
  if (resourceRva == 0) return found;
  size_t base = OffsetOfRva(resourceRva);
  // Every subdirectory offset is relative to base, so base is passed both as the origin and as the
  // root directory.
  Walk(base, base, 0, 0, 0, &found);
  return found;
}

// The standard numeric resource types. Named types, which Walk reports as 0xFFFFFFFF, fall to
// "other".
const char* TypeName(uint32_t type) {
  switch (type) {
    case 2: return "BITMAP";
    case 3: return "ICON";
    case 4: return "MENU";
    case 5: return "DIALOG";
    case 6: return "STRING";
    case 14: return "GROUP_ICON";
    case 16: return "VERSION";
    case 24: return "MANIFEST";
    default: return "other";
  }
}

// A UTF-16 string of ASCII characters (others shown as \uXXXX); *at moves
// past its NUL.
std::string WideString(size_t* at) {
  std::string text;
  for (;;) {
    uint32_t c = U16(*at);
    *at += 2;
    if (c == 0) return text;
    if (c >= 0x20 && c < 0x7F) {
      text.push_back(static_cast<char>(c));
    } else {
      char escaped[16];
      snprintf(escaped, sizeof escaped, "\\u%04X", c);
      text += escaped;
    }
  }
}

// A name-or-ordinal field of a dialog template.
std::string NameOrOrdinal(size_t* at) {
  // The field is 0x0000 for none, 0xFFFF followed by an ordinal, or otherwise a NUL-terminated
  // UTF-16 string starting right there.
  uint32_t first = U16(*at);
  if (first == 0) {
    *at += 2;
    return "";
  }
  if (first == 0xFFFF) {
    uint32_t ordinal = U16(*at + 2);
    *at += 4;
    // Ordinals 0x80 to 0x85 are the predefined control classes; others print as #n.
    switch (ordinal) {
      case 0x80: return "Button";
      case 0x81: return "Edit";
      case 0x82: return "Static";
      case 0x83: return "ListBox";
      case 0x84: return "ScrollBar";
      case 0x85: return "ComboBox";
      default: return "#" + std::to_string(ordinal);
    }
  }
  // A class given by name: the predefined ones by their usual spelling.
  std::string name = WideString(at);
  std::string upper;
  // The comparison ignores case, so "BUTTON" prints as Button, and PrintDialog then treats it like
  // ordinal 0x80.
  for (char c : name) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  for (const char* known : {"Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox"}) {
    std::string knownUpper;
    for (const char* k = known; *k != '\0'; ++k) knownUpper.push_back(*k >= 'a' && *k <= 'z' ? static_cast<char>(*k - 32) : *k);
    if (upper == knownUpper) return known;
  }
  // Any other name is printed in quotes, so it cannot be mistaken for a predefined class.
  return "\"" + name + "\"";
}

struct Flag {
  uint32_t bit;
  const char* name;
};

// The named bits of `style`, then any bit left unnamed in hex.
std::string StyleText(uint32_t style, const Flag* flags, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    // A flag counts only when all of its bits are set, and its bits are then cleared. WS_CAPTION
    // comes before WS_BORDER and includes its bit, so 0x00C80000 prints as "WS_CAPTION WS_SYSMENU"
    // with no separate WS_BORDER.
    if ((style & flags[i].bit) == flags[i].bit) {
      text += (text.empty() ? "" : " ") + std::string(flags[i].name);
      style &= ~flags[i].bit;
    }
  }
  if (style != 0) {
    char rest[16];
    snprintf(rest, sizeof rest, "0x%X", style);
    text += (text.empty() ? "" : " ") + std::string(rest);
  }
  return text;
}

const Flag kWindowFlags[] = {
    {0x80000000u, "WS_POPUP"},   {0x40000000u, "WS_CHILD"},   {0x10000000u, "WS_VISIBLE"},
    {0x08000000u, "WS_DISABLED"}, {0x00C00000u, "WS_CAPTION"}, {0x00800000u, "WS_BORDER"},
    {0x00080000u, "WS_SYSMENU"}, {0x00020000u, "WS_GROUP"},   {0x00010000u, "WS_TABSTOP"},
};
// DS_SETFONT also decides whether the template carries a font field (see PrintDialog).
const Flag kDialogFlags[] = {{0x80, "DS_MODALFRAME"}, {0x40, "DS_SETFONT"}};

std::string ButtonKind(uint32_t style) {
  static const char* kinds[16] = {"BS_PUSHBUTTON", "BS_DEFPUSHBUTTON", "BS_CHECKBOX", "BS_AUTOCHECKBOX",
                                  "BS_RADIOBUTTON", "BS_3STATE", "BS_AUTO3STATE", "BS_GROUPBOX",
                                  "BS_USERBUTTON", "BS_AUTORADIOBUTTON", "BS_PUSHBOX", "BS_OWNERDRAW",
                                  "0xC", "0xD", "0xE", "0xF"};
  // The low four bits of a button style pick its kind; values 12 to 15 have no name here and show
  // in hex.
  return kinds[style & 0xF];
}

void PrintDialog(size_t at) {
  // An extended template begins with version 1 and 0xFFFF, which read as one little-endian dword
  // give this value. Only the classic template is decoded.
  if (U32(at) == 0xFFFF0001u) {
    printf("  extended template (not decoded)\n");
    return;
  }
  // Classic template: style, extended style, the item count at +8, then x, y, cx and cy as signed
  // 16-bit values at +10 to +16.
  uint32_t style = U32(at);
  uint32_t extended = U32(at + 4);
  uint32_t count = U16(at + 8);
  // The high word holds the window styles and the low word the dialog styles, so the two are named
  // separately.
  printf("  style %s\n", StyleText(style & 0xFFFF0000u, kWindowFlags, sizeof kWindowFlags / sizeof *kWindowFlags).c_str());
  printf("  dialog style %s\n", StyleText(style & 0xFFFFu, kDialogFlags, 2).c_str());
  printf("  extended style 0x%X\n", extended);
  printf("  at %d,%d size %dx%d\n", S16(at + 10), S16(at + 12), S16(at + 14), S16(at + 16));
  size_t p = at + 18;
  std::string menu = NameOrOrdinal(&p);
  std::string windowClass = NameOrOrdinal(&p);
  std::string caption = WideString(&p);
  printf("  menu \"%s\" class \"%s\"\n", menu.c_str(), windowClass.c_str());
  printf("  caption \"%s\"\n", caption.c_str());
  // With DS_SETFONT the caption is followed by a 16-bit point size and a typeface name.
  if (style & 0x40) {
    uint32_t points = U16(p);
    p += 2;
    std::string face = WideString(&p);
    printf("  font %u \"%s\"\n", points, face.c_str());
  }
  printf("  controls %u\n", count);
  for (uint32_t i = 0; i < count; ++i) {
    // Each item template starts on a 4-byte boundary: an offset of 0x1A6 rounds up to 0x1A8.
    p = (p + 3) & ~static_cast<size_t>(3);
    uint32_t itemStyle = U32(p);
    uint32_t itemExtended = U32(p + 4);
    int32_t x = S16(p + 8), y = S16(p + 10), cx = S16(p + 12), cy = S16(p + 14);
    uint32_t id = U16(p + 16);
    p += 18;
    std::string itemClass = NameOrOrdinal(&p);
    // The text uses the same name-or-ordinal encoding as the class, so an ordinal text prints
    // through the same mapping.
    std::string text = NameOrOrdinal(&p);
    uint32_t extra = U16(p);
    // Creation data is a 16-bit byte count followed by that many bytes, which are skipped.
    p += 2 + extra;
    std::string kind = itemClass == "Button" ? ButtonKind(itemStyle) + " " : "";
    // For buttons the low four bits were already shown as the kind, so they are removed before the
    // other styles are named.
    uint32_t rest = itemClass == "Button" ? itemStyle & ~0xFu : itemStyle;
    printf("  control %u %s %s%s at %d,%d size %dx%d text %s", id, itemClass.c_str(), kind.c_str(),
           StyleText(rest, kWindowFlags, sizeof kWindowFlags / sizeof *kWindowFlags).c_str(), x, y, cx,
           cy, text.c_str());
    if (itemExtended != 0) printf(" extended 0x%X", itemExtended);
    printf("\n");
  }
}

void PrintBitmap(size_t at) {
  // Bitmap header fields: header size at 0, width at 4, signed height at 8, bits per pixel at 14,
  // compression at 16 and colours used at 32.
  printf("  header %u, %dx%d, %u bpp, compression %u, colours %u\n", U32(at), static_cast<int32_t>(U32(at + 4)),
         static_cast<int32_t>(U32(at + 8)), U16(at + 14), U32(at + 16), U32(at + 32));
}

void PrintVersion(size_t at, uint32_t size) {
  // Steps through the resource 4 bytes at a time looking for the fixed-file-info signature. The
  // 52-byte bound is that structure's size, so every field read lies inside the resource.
  for (size_t p = at; p + 52 <= at + size; p += 4) {
    if (U32(p) != 0xFEEF04BDu) continue;
    uint32_t fileMs = U32(p + 8), fileLs = U32(p + 12), productMs = U32(p + 16), productLs = U32(p + 20);
    // Each dword holds two version parts, high word first: fileMs 0x00010002 with fileLs
    // 0x00030004 prints 1.2.3.4.
    printf("  file version %u.%u.%u.%u\n", fileMs >> 16, fileMs & 0xFFFF, fileLs >> 16, fileLs & 0xFFFF);
    printf("  product version %u.%u.%u.%u\n", productMs >> 16, productMs & 0xFFFF, productLs >> 16,
           productLs & 0xFFFF);
    printf("  file type %u\n", U32(p + 36));
    return;
  }
  printf("  no fixed file information\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Accepts exactly FILE, or FILE --extract TYPE ID; anything else exits with 2 before any
  // reading.
  if (argc != 2 && !(argc == 5 && strcmp(argv[2], "--extract") == 0)) {
    fprintf(stderr, "usage: pe_resources FILE [--extract TYPE ID]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) Fail(std::string("cannot read ") + argv[1]);
  image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::vector<Resource> resources = ReadResources();
  if (argc == 5) {
    // Base 0 lets TYPE and ID be decimal, hex with 0x or octal with a leading 0; text that is not
    // a number becomes 0.
    uint32_t type = static_cast<uint32_t>(strtoul(argv[3], nullptr, 0));
    uint32_t id = static_cast<uint32_t>(strtoul(argv[4], nullptr, 0));
    for (const Resource& r : resources) {
      // Only the first match in directory order is written, which is the first language.
      if (r.type != type || r.id != id) continue;
      size_t at = OffsetOfRva(r.rva);
      // The size is checked against the file before writing, so a resource running past the end
      // stops with a message instead of reading outside image.
      if (at + r.size > image.size()) Fail("resource past the end of the file");
      fwrite(image.data() + at, 1, r.size, stdout);
      return 0;
    }
    Fail("no such resource");
  }
  for (const Resource& r : resources) {
    printf("%s %u language 0x%X\n", TypeName(r.type), r.id, r.language);
    // Every resource's offset and size are checked, even for the types that are only listed.
    size_t at = OffsetOfRva(r.rva);
    if (at + r.size > image.size()) Fail("resource past the end of the file");
    // Types 5, 2 and 16 are DIALOG, BITMAP and VERSION, the only ones decoded further.
    if (r.type == 5) PrintDialog(at);
    if (r.type == 2) PrintBitmap(at);
    if (r.type == 16) PrintVersion(at, r.size);
  }
  return 0;
}
