// One-line hints for makefile lines written in GNU make's syntax.
#pragma once

/// The hint for a line that is neither a macro nor a rule definition, when
/// its first word is a GNU make keyword (ifeq, -include, export, define,
/// vpath ...): how vorel writes it. Null for any other line. Static text.
const char* GnuKeywordHint(const char* line);
