// --compdb: the compile commands a make would run, as compile_commands.json.
#pragma once

#include <string>
#include <vector>

/// Set by --compdb: recipe lines are recorded instead of shown or run.
extern bool CollectingCommands;

struct CompileCommand {
  std::string directory;               // absolute
  std::vector<std::string> arguments;  // the compiler and its arguments
  std::string file;                    // the source, as the command names it
  std::string output;                  // the word after -o, or empty
};

/// The C and C++ compilations in a shell command run in directory: one per
/// source file named by a compiler command (cc, gcc, clang++, the first word
/// of $(CC) or $(CXX) given in compilers ...) that is not a preprocessor-only
/// run. "cd DIR &&" moves the directory of the commands after it.
std::vector<CompileCommand> FindCompileCommands(const char* command, const std::string& directory,
                                                const std::vector<std::string>& compilers);
/// The JSON text of a compilation database holding commands.
std::string CompileCommandsJson(const std::vector<CompileCommand>& commands);

/// --compdb: collect instead of making (sets CollectingCommands, TraceOnly
/// and ForceUpdate).
void StartCollecting();
/// Called once the command line is read. A run started by a collecting run
/// (a recursive $(MAKE), which -n and --compdb still run) collects too and
/// hands its commands to that run; a collecting run of its own makes the
/// file that such runs hand their commands in, and names it in the
/// environment.
void PrepareCollecting();
/// While CollectingCommands, records the compilations in cmd (run in the
/// current directory) and returns true: the caller neither shows nor runs
/// the line. False otherwise.
bool CollectCommand(const char* cmd);
/// Writes what was recorded, with what recursive runs handed in, to
/// compile_commands.json in the start directory; a recursive run hands its
/// commands to its parent instead. 0 on success; -1 after reporting the
/// error.
int WriteCompileCommands();
/// Forgets what was recorded (for tests and a new run).
void ResetCompileCommands();
