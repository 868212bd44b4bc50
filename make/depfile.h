// Dependency files that a compiler writes beside the objects it makes (the
// headers each object read), read back before the object is made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/targets.h"

/// The time given to a header that a dependency file names but that is gone
/// and cannot be made: newer than any file, so that every object that named
/// it is out of date, even one written a moment ago (the clock the file
/// system stamps files with may lag behind their times by a tick).
inline constexpr TimeStamp kMissingDependencyTime = INT64_MAX / 2;

/// The prerequisites that the dependency file text gives to target (the
/// rules naming it; line continuations, "\ ", "\#" and "$$" undone).
std::vector<std::string> DependencyNames(const std::string& text, const char* target,
                                         const char* other_name);
/// With the macro .DEPFILE<suffix> set for the suffix of target's name (the
/// start-up file sets .DEPFILE.o to .d), reads the file named like the
/// target's file with that value as its suffix (foo.o: foo.d), once per
/// target and run, and adds the names it gives as prerequisites marked
/// LINK_DEPFILE. $@ must be the target's file name.
void ReadDependencyFile(TargetCell* target);
/// Forgets which targets had their dependency files read.
void ResetDependencyFiles();
