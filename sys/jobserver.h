// The job server: a pool of slots that this run shares with the makes its
// commands start (sub-vorels and GNU makes), through a pipe or a named pipe
// of one-byte tokens. Every process owns one implicit slot; each further
// command it runs at once holds one token taken from the pool.
#pragma once

#include <string>
#include <string_view>

/// What a MAKEFLAGS value says about a pool.
struct JobServerAuth {
  int read_fd = -1;     // the pipe's descriptors (R,W), or -1
  int write_fd = -1;
  std::string fifo;     // the named pipe of fifo:PATH, or empty
  int slots = 0;        // N of a -jN word, 0 without one
  std::string word;     // the whole --jobserver-auth= or --jobserver-fds= word
  bool malformed = false;  // a pool word whose value names nothing usable
};

/// Reads the pool words of a MAKEFLAGS value into *auth. Returns true when
/// a --jobserver-auth= or --jobserver-fds= word is there (the last one
/// counts, as it does for GNU make), well formed or not. Words after a
/// lone "--" are macro definitions and are not looked at.
bool ParseJobServerFlags(std::string_view makeflags, JobServerAuth* auth);
/// The makeflags text without its -jN and pool words (a new string).
std::string WithoutJobServerFlags(std::string_view makeflags);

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
/// The number of tokens taken and not yet given back.
int JobServerHeld();
/// Gives back every token still held; safe on every way out, also from a
/// signal's clean-up.
void JobServerReleaseAll();
/// The words that the MAKEFLAGS of commands must carry so that the makes
/// they start share the pool ("-j8 --jobserver-auth=3,4"); empty without one.
std::string JobServerMakeflags();
/// Forgets the pool (for tests that run twice in a process), closing the
/// descriptors this process opened for it; held tokens are given back first.
void ResetJobServer();

/// The number of processors online (at least 1): the count of a bare -j.
int ProcessorCount();
