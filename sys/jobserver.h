// The job server: a pool of slots that this run shares with the makes its
// commands start (sub-vorels and GNU makes), through a pipe or a named pipe
// of one-byte tokens. Every process owns one implicit slot; each further
// command it runs at once holds one token taken from the pool.
#pragma once

#include <string>
#include <string_view>

/// Joins the pool that a MAKEFLAGS value names (--jobserver-auth=R,W,
/// --jobserver-auth=fifo:PATH or --jobserver-fds=R,W). Returns true when it
/// joined; false when the value names none, or names one that cannot be
/// used, in which case *warning holds the text to report.
bool JobServerJoin(std::string_view makeflags, std::string* warning);
/// Creates a pool of slots - 1 tokens for the commands this run starts;
/// false (with *warning) when it cannot. Does nothing for slots below 2.
bool JobServerCreate(int slots, std::string* warning);
/// True while a pool is in use, joined or created.
bool JobServerActive();
/// True when the pool was joined from the environment rather than created.
bool JobServerJoined();
/// A descriptor that becomes readable when a token may be there, for
/// poll(); -1 without a pool.
int JobServerPollFd();
/// Takes one token without blocking; true when one was taken.
[[nodiscard]] bool JobServerTryAcquire();
/// Gives one token taken by JobServerTryAcquire back.
void JobServerRelease();
/// Gives back every token still held; safe on every way out, also from a
/// signal's clean-up.
void JobServerReleaseAll();
/// The words that the MAKEFLAGS of commands must carry so that the makes
/// they start share the pool ("-j8 --jobserver-auth=3,4"); empty without one.
std::string JobServerMakeflags();
/// Forgets the pool (for tests that run twice in a process).
void ResetJobServer();
