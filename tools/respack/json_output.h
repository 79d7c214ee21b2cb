// The tool's JSON output (list --json, verify --json), written with nlohmann's JSON library.
//
// Entry names are bytes, not text: a package may hold names in any 8-bit encoding. JSON strings
// are Unicode, so a name is carried this way: when its bytes are valid UTF-8, the string is the
// name itself; otherwise every byte is read as one Latin-1 character (U+0000 to U+00FF), which
// keeps the string readable and one-to-one with the bytes, and the object holding it also gets
// "nameHex", the name's bytes in hexadecimal (two lower-case digits a byte). A reader that needs
// a name's exact bytes takes "nameHex" when it is there, and the UTF-8 bytes of "name" otherwise.
#ifndef RESPACK_TOOLS_RESPACK_JSON_OUTPUT_H_
#define RESPACK_TOOLS_RESPACK_JSON_OUTPUT_H_

#include <nlohmann/json.hpp>

#include <string>

namespace respack::tool {

// True when `bytes` is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& bytes);

// `bytes` as text JSON can carry: itself when valid UTF-8, otherwise read as Latin-1.
std::string JsonText(const std::string& bytes);

// `bytes` in hexadecimal, two lower-case digits a byte.
std::string HexOf(const std::string& bytes);

// Puts an entry name into `object` under "name", with "nameHex" when it is not valid UTF-8.
void PutName(nlohmann::ordered_json& object, const std::string& name);

// Writes `value` to standard output, indented, with a final line end. False when the write
// failed.
bool PrintJson(const nlohmann::ordered_json& value);

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_JSON_OUTPUT_H_
