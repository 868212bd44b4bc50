// Macro modifiers: the text after the colon in $(name:modifiers).
#pragma once

#include <cstdint>

// File-part and case selections of the modifier letters.
inline constexpr uint16_t MODIFIER_SUFFIX = 0x01;     // E: keep the suffix
inline constexpr uint16_t MODIFIER_DIRECTORY = 0x02;  // D: keep the directory part
inline constexpr uint16_t MODIFIER_BASE = 0x04;       // B: keep the base name
inline constexpr uint16_t MODIFIER_FILE = 0x05;       // F: keep base name and suffix
inline constexpr uint16_t MODIFIER_LOWER = 0x08;      // L: lower case
inline constexpr uint16_t MODIFIER_UPPER = 0x10;      // U: upper case
inline constexpr uint16_t MODIFIER_INFER = 0x20;      // I: the file name of the target

/// Applies the modifiers that start at text (just after the colon) to value,
/// which is consumed; *end is set just past the closer of the reference (or
/// at the end of the text). Returns a new string owned by the caller.
char* ApplyModifiers(char* value, const char* text, char closer, const char** end);
/// Keeps or changes the parts of each word that bits select. value is
/// consumed; returns a string owned by the caller (possibly value itself).
char* ApplyFileParts(uint16_t bits, char* value);
/// The t (join with text), ^ (prefix text) and + (suffix text) modifiers over
/// the words of value, which is consumed. text is not modified; with decode
/// set its escape sequences are decoded first. Returns a new string owned by
/// the caller.
char* DecorateWords(char* value, const char* text, char letter, bool decode);
/// Replaces the occurrences of old in value by new; with word_ends only
/// those followed by the end, a blank or a tab. When nothing is replaced
/// value itself is returned; otherwise a new string owned by the caller,
/// and value is freed when consume is set.
char* SubstituteText(char* value, const char* old_text, const char* new_text, bool consume,
                     bool word_ends);
