// The -p printout of everything that was read.
#pragma once

/// Prints the macro table, the targets and the inference graph.
void DumpMakefile();
