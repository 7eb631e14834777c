// Device bytes in the two forms people and programs see: JSON that never
// fails on them and text that never moves a terminal's cursor.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace darv::model {

using Json = nlohmann::ordered_json;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(std::string_view bytes);

// A device text as JSON: a string when it is valid UTF-8, else
// {"hex": "..."} with its bytes.
Json TextJson(std::string_view bytes);
// The bytes of a text's JSON form (either form); nullopt for anything else.
std::optional<std::string> TextFromJson(const Json& value);

std::string HexOf(std::string_view bytes);
std::optional<std::string> BytesOfHex(std::string_view hex);

// Text for people: backslash as \\, every C0 control, DEL, C1 control
// (encoded or raw), line separator and bidirectional control, and byte
// that is not valid UTF-8 as \xNN, and the bytes of `extra` too. The result is valid UTF-8 with no control character.
std::string Escape(std::string_view bytes, std::string_view extra = "");
// The way back: \\, \xNN and \, (a comma); nullopt for another escape.
std::optional<std::string> Unescape(std::string_view text);

// JSON text from outside (files, request bodies, command lines) is read
// only within these bounds, so that no document can exhaust the stack or
// the memory of whatever walks it.
constexpr std::size_t kJsonMostDepth = 64;
constexpr std::size_t kJsonMostBytes = 64u * 1024 * 1024;
// Why `text` is refused before parsing (too large, too deep); nullopt when
// it is within the bounds.
std::optional<std::string> JsonProblem(std::string_view text);
// Parses within the bounds; nullopt with `problem` ("it is not JSON", "it
// is nested deeper than 64 levels") otherwise. Never throws.
std::optional<Json> ParseJson(std::string_view text, std::string* problem = nullptr);

// Serialises JSON without ever throwing on a string's bytes.
std::string Dump(const Json& value, int indent = -1);

}  // namespace darv::model
