// Recipe execution: expanding, echoing and handing out a target's recipe.
#pragma once

#include <cstdio>
#include <string>

struct TargetCell;
struct RecipeLine;
struct Job;

/// The target whose recipe is being run, or null.
extern TargetCell* CurrentTarget;
/// Set while a recipe line is expanded only to learn its prefixes.
extern bool TrialExpansion;
/// Set, with TrialExpansion, while a recipe is expanded for the state
/// file's checksum: $(mktmp) then yields the text its file would hold.
extern bool SummingRecipe;
/// Recipe heads shared with target update and the state file: 0 the
/// .GROUPPROLOG recipe, 1 the recipe of the target being decided or run,
/// 2 the .GROUPEPILOG recipe.
extern RecipeLine* GroupRecipeSlots[3];

/// Runs the target's recipe; returns the result of the last command.
int RunRecipe(TargetCell* target);
/// Where echo lines go while set (a job's output block); stdout when null.
extern std::string* EchoSink;

/// Runs the job's recipe on from its next line, in the current context:
/// lines without a command are shown and passed, and the first command is
/// started. True when a command is running; false when the recipe (one
/// pass of it) has no line left or a failure ended it.
bool AdvanceRecipe(Job* job);
/// Shows text on standard output, or adds it to EchoSink.
void EchoText(const char* text);
/// Prints text when echo is set, then edits it in place for execution.
void EchoCommand(char* text, bool echo, bool escapes);
/// Echoes a line and, unless -n, writes it to the group file.
void WriteGroupLine(char* text, bool newline, FILE* file, const char* target_name, bool echo,
                    bool escapes);
/// Expands each line of recipe and writes it to the group file.
void WriteGroupRecipe(RecipeLine* recipe, FILE* file, const char* target_name, bool echo);
/// Stores the recipe of the named special target (or null) in *slot.
void FindGroupRecipe(const char* name, RecipeLine** slot);
/// Forgets the once-per-run USESHELL and COMMAND look-ups (for tests).
void ResetRecipeState();
