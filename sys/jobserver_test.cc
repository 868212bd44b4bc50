/*
 * Exercises the token pool within one process, using real pipes and a fifo. The flag tests only
 * turn text into values; the others use a fixture that clears the global pool before and after
 * each test. Some tests play the parent make by putting bytes into a pipe or fifo themselves, then
 * check the held count, the descriptor flags and the bytes that come back. Descriptors recorded in
 * opened_ stay open until the pool has let go of them.
 */
#include "sys/jobserver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(JobServerFlags, ReadsEachFormAndIgnoresTheRest) {
  // One MAKEFLAGS value and what parsing must leave in each field; -1 and the empty string mean
  // not given.
  struct Row {
    const char* makeflags;
    bool found;
    int read_fd, write_fd;
    const char* fifo;
    int slots;
    bool malformed;
  };
  // The rows cover a later pool word replacing an earlier one, a -j number without any pool, text
  // after a lone -- that only looks like an option, and values that are found but malformed. In
  // the last row the pipe also clears the earlier fifo.
  const Row rows[] = {
      {"s -j4 --jobserver-auth=3,4", true, 3, 4, "", 4, false},
      {" -j8  --jobserver-auth=fifo:/tmp/GMfifo12", true, -1, -1, "/tmp/GMfifo12", 8, false},
      {"--jobserver-fds=5,6 -j2", true, 5, 6, "", 2, false},
      {"--jobserver-auth=3,4 --jobserver-auth=7,8", true, 7, 8, "", 0, false},
      {"kn", false, -1, -1, "", 0, false},
      {"P8 -k -j3", false, -1, -1, "", 3, false},
      {"", false, -1, -1, "", 0, false},
      {"-j4 -- X=--jobserver-auth=3,4 --jobserver-auth=3,4", false, -1, -1, "", 4, false},
      {"--jobserver-auth=3", true, -1, -1, "", 0, true},
      {"--jobserver-auth=-2,-2", true, -1, -1, "", 0, true},
      {"--jobserver-auth=3,4x", true, -1, -1, "", 0, true},
      {"--jobserver-auth=fifo:", true, -1, -1, "", 0, true},
      {"--jobserver-auth=fifo:/a --jobserver-auth=3,4", true, 3, 4, "", 0, false},
  };
  for (const Row& row : rows) {
    // Names the row in the message of a failed check.
    SCOPED_TRACE(row.makeflags);
    JobServerAuth auth;
    EXPECT_EQ(ParseJobServerFlags(row.makeflags, &auth), row.found);
    EXPECT_EQ(auth.read_fd, row.read_fd);
    EXPECT_EQ(auth.write_fd, row.write_fd);
    EXPECT_EQ(auth.fifo, row.fifo);
    EXPECT_EQ(auth.slots, row.slots);
    EXPECT_EQ(auth.malformed, row.malformed);
  }
}

TEST(JobServerFlags, WithoutPoolWordsKeepsEverythingElse) {
  // After -- even -j2 is kept, since it is no longer an option there. The -jx and bare -j words
  // stay because they carry no plain number.
  const char* const rows[][2] = {
      {"s -j4 --jobserver-auth=3,4", "s"},
      {"k -j8 --jobserver-fds=3,4 -n", "k -n"},
      {"-j4 --jobserver-auth=fifo:/x -- -j2 X=1", "-- -j2 X=1"},
      {"-jx -j", "-jx -j"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(WithoutJobServerFlags(row[0]), row[1]) << row[0];
}

class JobServerTest : public ::testing::Test {
 protected:
  // A pool left active would make JobServerJoin and JobServerCreate return early.
  void SetUp() override { ResetJobServer(); }
  void TearDown() override {
    // Before the pipes are closed, because the reset may still write held tokens into them.
    ResetJobServer();
    for (int fd : opened_) close(fd);
  }
  // ASSERT_EQ can only be used in a function returning void, so the descriptors come back through
  // the array.
  void MakePipe(int fds[2]) {
    ASSERT_EQ(pipe(fds), 0);
    opened_.push_back(fds[0]);
    opened_.push_back(fds[1]);
  }
  // The bytes waiting in a pipe, read without blocking.
  static std::string Drain(int fd) {
    // The write end is still open, so a blocking read of the emptied pipe would wait forever. The
    // flags are put back because the tests check them on shared descriptors.
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::string out;
    char c;
    while (read(fd, &c, 1) == 1) out += c;
    fcntl(fd, F_SETFL, flags);
    return out;
  }
  std::vector<int> opened_;
};

TEST_F(JobServerTest, CreatedPoolHoldsSlotsLessOneTokensForInheritingCommands) {
  std::string warning;
  EXPECT_FALSE(JobServerCreate(1, &warning));
  EXPECT_FALSE(JobServerActive());
  ASSERT_TRUE(JobServerCreate(3, &warning)) << warning;
  EXPECT_TRUE(JobServerActive());
  EXPECT_FALSE(JobServerJoined());

  JobServerAuth auth;
  // Reads the words back as a sub-make would, which also yields the descriptors that commands
  // inherit.
  ASSERT_TRUE(ParseJobServerFlags(JobServerMakeflags(), &auth)) << JobServerMakeflags();
  EXPECT_EQ(auth.slots, 3);
  for (int fd : {auth.read_fd, auth.write_fd}) {
    EXPECT_GT(fd, 2);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "a command's sub-make needs descriptor " << fd;
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "children share descriptor " << fd;
  }

  // A timeout of 0 only asks: 1 means a token is waiting, and the same poll gives 0 once both are
  // taken.
  struct pollfd p = {JobServerPollFd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 1);
  // Three slots make two tokens, so the third attempt finds the pool empty.
  EXPECT_TRUE(JobServerTryAcquire());
  EXPECT_TRUE(JobServerTryAcquire());
  EXPECT_FALSE(JobServerTryAcquire()) << "an empty pool must not block";
  EXPECT_EQ(JobServerHeld(), 2);
  EXPECT_EQ(poll(&p, 1, 0), 0);
  JobServerRelease();
  EXPECT_EQ(JobServerHeld(), 1);
  EXPECT_TRUE(JobServerTryAcquire());
  JobServerReleaseAll();
  EXPECT_EQ(JobServerHeld(), 0);
  JobServerRelease();  // nothing held: nothing written
  // Exactly the two original tokens are back, so the extra release added none.
  EXPECT_EQ(Drain(auth.read_fd), "++");
  EXPECT_FALSE(JobServerJoin("-j2 --jobserver-auth=3,4", &warning)) << "already serving";
}

TEST_F(JobServerTest, JoinedPipeTakesAndGivesBackTheSameBytes) {
  int fds[2];
  MakePipe(fds);
  // Two different bytes show whether the tokens taken are the ones returned, which a pool of equal
  // bytes could not.
  ASSERT_EQ(write(fds[1], "ab", 2), 2);
  std::string flags =
      "k -j3 --jobserver-auth=" + std::to_string(fds[0]) + "," + std::to_string(fds[1]);
  std::string warning;
  ASSERT_TRUE(JobServerJoin(flags, &warning)) << warning;
  EXPECT_TRUE(JobServerJoined());
  EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0) << "the parent's descriptor was changed";
  // The k is not part of the result: only the -jN and pool words are passed on.
  EXPECT_EQ(JobServerMakeflags(), "-j3 --jobserver-auth=" + std::to_string(fds[0]) + "," +
                                      std::to_string(fds[1]));
  EXPECT_TRUE(JobServerTryAcquire());
  EXPECT_TRUE(JobServerTryAcquire());
  EXPECT_FALSE(JobServerTryAcquire());
  EXPECT_FALSE(JobServerCreate(4, &warning)) << "a client never makes a pool of its own";
  JobServerReleaseAll();
  std::string back = Drain(fds[0]);
  // Tokens go back last taken first, so the pipe holds "ba"; only the set of bytes matters.
  std::sort(back.begin(), back.end());
  EXPECT_EQ(back, "ab");
}

TEST_F(JobServerTest, JoinedFifo) {
  char dir[] = "/tmp/vorel_jsXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/pool";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string warning;
  ASSERT_TRUE(JobServerJoin("-j2 --jobserver-auth=fifo:" + path, &warning)) << warning;
  // The fifo starts empty, and joining puts no tokens into it.
  EXPECT_FALSE(JobServerTryAcquire());
  // Does not wait for a reader, because the joined pool already has the fifo open for reading.
  int w = open(path.c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  ASSERT_EQ(write(w, "+", 1), 1);
  // The byte survives this close, since the pool keeps its own ends of the fifo open.
  close(w);
  EXPECT_TRUE(JobServerTryAcquire());
  JobServerReleaseAll();
  EXPECT_TRUE(JobServerTryAcquire()) << "the token went back into the fifo";
  // Gives the held token back and closes both ends before the fifo is removed.
  ResetJobServer();
  unlink(path.c_str());
  rmdir(dir);
}

// Whatever is wrong with the pool a MAKEFLAGS names, joining says why and
// leaves no pool, so the run goes on with one process instead of waiting.
TEST_F(JobServerTest, UnusablePoolsWarn) {
  int a[2], b[2];
  MakePipe(a);
  MakePipe(b);
  // Not recorded in opened_: these are closed right here, and TearDown must not close their
  // numbers again.
  int closed[2];
  ASSERT_EQ(pipe(closed), 0);
  close(closed[0]);
  close(closed[1]);
  int null_fd = open("/dev/null", O_RDWR);
  ASSERT_GE(null_fd, 0);
  opened_.push_back(null_fd);
  auto fds = [](int r, int w) {
    return "-j4 --jobserver-auth=" + std::to_string(r) + "," + std::to_string(w);
  };
  const std::string rows[] = {
      fds(closed[0], closed[1]),  // the parent make left them closed
      fds(null_fd, null_fd),      // open, but not a pipe
      fds(a[0], b[1]),            // two different pipes
      fds(a[1], a[0]),            // the ends swapped
      "-j4 --jobserver-auth=fifo:/nonexistent/pool",
      "-j4 --jobserver-auth=fifo:/dev/null",
      "-j4 --jobserver-auth=three,four",
  };
  // Each row also shows that the failure before it left nothing active, since an active joined
  // pool would make the next join return true without looking at its value.
  for (const std::string& row : rows) {
    std::string warning;
    EXPECT_FALSE(JobServerJoin(row, &warning)) << row;
    EXPECT_NE(warning, "") << row;
    EXPECT_FALSE(JobServerActive()) << row;
    EXPECT_FALSE(JobServerTryAcquire());
    EXPECT_EQ(JobServerPollFd(), -1);
  }
  // Starts with text in it to show that a join which finds no pool still clears the warning.
  std::string warning = "stale";
  EXPECT_FALSE(JobServerJoin("s -k", &warning));
  EXPECT_EQ(warning, "") << "no pool named, nothing to report";
}

}  // namespace
