/*
 * Checks bytes for well-formed UTF-8 and carries any other bytes into JSON as Latin-1 characters
 * encoded in UTF-8, or as hex. PutName joins the two, and PrintJson writes the finished document.
 */
#include "json_output.h"

#include <cstdio>

#include "platform/platform.h"

namespace respack::tool {

bool IsValidUtf8(const std::string& bytes) {
  const size_t size = bytes.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t point;
    uint32_t least;
    // Leads C0 and C1 could only start overlong forms, and leads F5 and above only values past
    // U+10FFFF, so they fall to the error branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      point = lead & 0x1Fu;
      least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      point = lead & 0x0Fu;
      least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      point = lead & 0x07u;
      least = 0x10000;
    } else {
      return false;  // a continuation byte without a lead, or a lead that no valid form has
    }
    // A sequence cut short by the end of the bytes is invalid.
    if (size - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3Fu);
    }
    // `least` catches overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string JsonText(const std::string& bytes) {
  if (IsValidUtf8(bytes)) return bytes;
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // Each high byte becomes its code point in two-byte UTF-8: 0xE9 becomes C3 A9.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

std::string HexOf(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

void PutName(nlohmann::ordered_json& object, const std::string& name) {
  object["name"] = JsonText(name);
  if (!IsValidUtf8(name)) object["nameHex"] = HexOf(name);
}

bool PrintJson(const nlohmann::ordered_json& value) {
  // nlohmann's dump throws on strings that are not valid UTF-8. Sending every name and text
  // through JsonText keeps it from throwing.
  const std::string text = value.dump(2) + "\n";
  return platform::WriteStandardOutput(text.data(), text.size(), true);
}

}  // namespace respack::tool
