// The two symbol tables (macros and targets), the name hash, and DefineMacro,
// through which every macro gets its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/name_filter.h"

struct TargetCell;

struct SymbolEntry {
  SymbolEntry* next = nullptr;         // next entry of the bucket chain
  SymbolEntry* next_pushed = nullptr;  // macros: next entry pushed for one target
  char* name = nullptr;                // owned copy of the name
  char* value = nullptr;               // macros: current value; null is empty
  uint32_t hash = 0;                   // full HashName value of name
  uint16_t flags = 0;                  // macros: MACRO_* bits
  bool pushed = false;                 // macros: pushed for a target being made
  uint32_t mask = 0;                   // attribute macros: the bits they control
  union {
    void* binding;     // macro table: the bound setting, or null
    TargetCell* cell;  // target table: the entry's cell, or null
  };
  SymbolEntry() : binding(nullptr) {}
};

inline constexpr uint16_t MACRO_EXPANDING = 0x0001;       // value being expanded now
inline constexpr uint16_t MACRO_PRECIOUS = 0x0002;        // redefined only with MACRO_FORCE
inline constexpr uint16_t MACRO_QUIET = 0x0004;           // no "redefined after use" warning
inline constexpr uint16_t MACRO_FINAL = 0x0008;           // value needs no further expansion
inline constexpr uint16_t MACRO_REFERENCED = 0x0010;      // referenced by an expansion
inline constexpr uint16_t MACRO_KEEP_BLANKS = 0x0020;     // value keeps outer blanks
inline constexpr uint16_t MACRO_NO_EXPORT = 0x0040;       // never exported by -x
inline constexpr uint16_t MACRO_FORCE = 0x0080;           // request: redefine a precious macro
inline constexpr uint16_t MACRO_PUSH = 0x0100;            // request: shadow the current definition
inline constexpr uint16_t MACRO_BIND_ATTRIBUTE = 0x1000;  // bound to GlobalAttributes bits
inline constexpr uint16_t MACRO_BIND_STRING = 0x4000;     // bound to a string setting
inline constexpr uint16_t MACRO_BIND_INT = 0x8000;        // bound to an integer setting
inline constexpr uint16_t MACRO_BIND_KINDS = 0xF000;      // all binding kind bits

inline constexpr int kTableSize = 200;

/// An open-addressing index over the full hash values: for each name it
/// holds the entry that a walk of the name's chain would find first.
struct SymbolIndex {
  struct Slot {
    uint32_t hash = 0;  // the entry's hash, so probes need not visit entries
    SymbolEntry* entry = nullptr;
  };
  std::vector<Slot> slots;  // size a power of two, or empty
  size_t count = 0;
  NameFilter filter;  // every hash in slots (and perhaps some erased since)
  SuffixSet suffixes;  // target table: the suffixes of its names without a %
  // What the slots hold for the one-character names ($@, $* ...), which
  // the make engine defines for every target: found without hashing.
  SymbolEntry* single[128] = {};
};

/// The chains of one table, plus an index that finds the first entry of a
/// name in its chain without walking it (the chains of a large makefile are
/// hundreds of entries long). The chains alone decide the order of a walk.
struct SymbolTable {
  SymbolEntry* heads[kTableSize] = {};
  SymbolIndex index;
};

extern SymbolTable MacroTable;
extern SymbolTable TargetTable;
/// How many targets named .SOURCE... have been added, so that a search can
/// keep knowing that a list is missing.
extern uint32_t SourceTargetsAdded;
/// How many of them name a suffix (.SOURCE.c): none in most makefiles.
extern uint32_t SuffixSourceTargetsAdded;
/// How many times a string setting (PWD, .DIRCACHE ...) has been given a
/// new value, so that what is derived from one can be kept until then.
extern uint32_t StringSettingChanges;

/// Attribute bits that apply to every target.
extern uint32_t GlobalAttributes;

/// Returns the bucket (0-199) of name and stores the full hash in hash.
int HashName(const char* name, uint32_t* hash);
/// Head of bucket b of table.
SymbolEntry* BucketHead(const SymbolTable& table, int b);
/// Returns the first entry of that name in its chain, or null; the bucket and
/// hash are stored when the pointers are not null.
SymbolEntry* FindSymbol(SymbolTable& table, const char* name, int* bucket, uint32_t* hash);
/// FindSymbol, creating a zero-filled entry at the head of its bucket when
/// create is set. Creation of a name with a non-printable byte is fatal.
SymbolEntry* GetSymbol(const char* name, SymbolTable& table, bool create);
/// Links entry (name and hash filled in) into the macro table ahead of the
/// first entry of the same name.
SymbolEntry* PushMacroEntry(SymbolEntry* entry);
/// Unlinks that very entry from the macro table; null when not linked.
/// The entry itself is not freed.
SymbolEntry* PopMacroEntry(SymbolEntry* entry);

/// Defines a macro. value may be null; backslash-newline pairs are removed
/// from the caller's buffer in place and the entry gets its own copy.
SymbolEntry* DefineMacro(const char* name, char* value, uint16_t flags);
/// DefineMacro with a const value (copied first).
SymbolEntry* DefineMacroText(const char* name, const char* value, uint16_t flags);
/// Defines the macro and binds it to a 16-bit integer setting.
void BindIntMacro(const char* name, const char* value, uint16_t flags, int32_t* setting);
/// Defines the macro and binds it to a string setting, which then always
/// points at the macro's value (null when empty).
void BindStringMacro(const char* name, const char* value, uint16_t flags, char** setting);
/// Defines the macro and binds it to the mask bits of GlobalAttributes.
void BindAttributeMacro(const char* name, const char* value, uint32_t mask);
/// The decimal value of a text: blanks, an optional sign, digits.
int32_t DecimalValue(const char* s);

/// Empties both tables (for tests that run the program twice in a process).
void ResetSymbolTables();
