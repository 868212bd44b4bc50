#include "sys/jobserver.h"

// Without a pool every function answers "none"; the pool itself comes next.

bool JobServerJoin(std::string_view, std::string*) { return false; }
bool JobServerCreate(int, std::string*) { return false; }
bool JobServerActive() { return false; }
bool JobServerJoined() { return false; }
int JobServerPollFd() { return -1; }
bool JobServerTryAcquire() { return false; }
void JobServerRelease() {}
void JobServerReleaseAll() {}
std::string JobServerMakeflags() { return std::string(); }
void ResetJobServer() {}
