// Child processes: running one command at a time and handling its end.
#pragma once

/// Ends the command in progress, if any; its completion is handled as a
/// failure without a report.
void AbortChild();
