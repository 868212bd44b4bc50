// The inference engine: prerequisites and recipes from chains of %-rules.
//
// A breadth-first search from the target through the %-rule instances that
// match each name, down to a file that exists or has a recipe of its own;
// the shortest such chain is applied to the target and the cells on it.
#pragma once

#include <cstdint>

struct TargetCell;
struct PercentMatch;

/// One node of the search: the root stands for the target, every other node
/// for a candidate prerequisite that one rule instance made from its parent.
struct InferenceNode {
  TargetCell* rule = nullptr;       // the instance that made this node; null for the root
  PercentMatch* match = nullptr;    // the parent's match through which rule was found
  PercentMatch* matches = nullptr;  // owned; the %-targets matching this node's name
  InferenceNode* up = nullptr;      // the parent, whose matches are the next level
                                    // of the ancestor chain; null for the root
  int16_t budget = 0;               // the dot budget of the whole search
  char* name = nullptr;             // owned; null for a rule without prerequisites
  char* dir = nullptr;              // owned; directory to expand this node in
  InferenceNode* next = nullptr;    // next node of the same list (level or results)
  InferenceNode* parent = nullptr;  // the node this one was made from
  uint8_t may_infer = 0;            // 0 gives the node's cell .NOINFER
  uint8_t exists = 0;               // 1 when the file was found
  uint8_t prematched = 0;           // 1 when matches were found (and pruned) as the node was made

  InferenceNode* allocated = nullptr;  // the allocation chain of the running search
};

/// Forgets what was counted of the rules (for tests that run twice).
void ResetInference();
/// Infers prerequisites and a recipe for a target that has no recipe. Does
/// nothing when no chain is found; ambiguous chains are fatal.
void InferTarget(TargetCell* target);
/// The expansion of one node: the matching rule instances' candidates that
/// exist, have a recipe or need no prerequisite (returned, newest first);
/// the others go to the front of next_level. Used by InferTarget.
InferenceNode* ExpandNode(InferenceNode* node, InferenceNode** next_level);
/// The pattern with every "%" replaced by stem, expanded with $@ set to
/// name when it holds a "$". Returns a new string owned by the caller.
char* BuildPrereqName(const char* name, const char* pattern, const char* stem);
/// Drops from list the records whose %-targets were applied along the
/// ancestor chain (starting at ancestors and going up) more than PREP
/// times; frees them and returns the rest.
PercentMatch* PruneMatches(PercentMatch* list, InferenceNode* ancestors);
/// The number of "." characters in name (0 for null).
int CountDots(const char* name);
/// The chain from the root down to node as text, such as
/// "foo.o(%.o) --> foo.c(%.c)". With index 0 returns a new string owned by
/// the caller; otherwise prints it numbered to the error stream and
/// returns null.
char* FormatChain(const InferenceNode* node, bool show_prereq, int index);
