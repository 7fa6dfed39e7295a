// The job channel's reader on a real pipe: the announced length frames each
// job, lengths belong to the jobs in the order they were announced, and
// bytes that belong to no job are dropped.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "host/job_channel.h"

namespace {

struct PipeChannel {
  int fds[2] = {-1, -1};
  host::JobChannel channel{-1};
  PipeChannel() {
    EXPECT_EQ(::pipe(fds), 0);
    channel = host::JobChannel(fds[0]);
  }
  ~PipeChannel() {
    channel.close();
    closeWriter();
  }
  void write(const std::string& s) { ASSERT_EQ(::write(fds[1], s.data(), s.size()), ssize_t(s.size())); }
  void closeWriter() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  // Reads with requests of `request` bytes until the end of the job's input.
  std::string readJob(int request) {
    std::string got;
    char buf[256];
    for (int n; (n = channel.read(reinterpret_cast<uint8_t*>(buf), request)) > 0;) got.append(buf, size_t(n));
    return got;
  }
};

TEST(JobChannel, AnnouncedLengthEndsTheJobInTheMiddleOfARequest) {
  struct Case {
    std::string written;
    uint32_t length;
    int request;
    std::string job;
  } cases[] = {
      {"abcdef", 4, 10, "abcd"},  // the length falls inside one request
      {"abcdef", 4, 3, "abcd"},   // "abc", then the one byte left
      {"abc\n", 4, 64, "abc\n"},  // the monitor's line feed closes the job
      {"\n", 1, 8, "\n"},         // an empty document: only the line feed
  };
  for (const Case& c : cases) {
    PipeChannel p;
    p.write(c.written);
    p.channel.announceJob(3);
    p.channel.announceLength(c.length);
    EXPECT_EQ(p.readJob(c.request), c.job) << c.written << " / " << c.length;
    // The end stays until the next job begins, even when more bytes come.
    p.write("more");
    uint8_t b;
    EXPECT_EQ(p.channel.read(&b, 1), -1);
  }
}

TEST(JobChannel, ReadsAreUnlimitedUntilTheLengthComesAndEndWhenThePipeCloses) {
  PipeChannel p;
  p.channel.announceJob(3);
  p.write("12345");
  uint8_t buf[16];
  EXPECT_EQ(p.channel.read(buf, 16), 5);
  p.write("678");
  p.closeWriter();  // the sender went away in the middle of the job
  EXPECT_EQ(p.channel.read(buf, 16), 3);
  EXPECT_EQ(p.channel.read(buf, 16), -1);
  EXPECT_EQ(p.channel.bytesRead(), 8u);
}

TEST(JobChannel, LengthsBelongToTheJobsInOrder) {
  PipeChannel p;
  p.channel.announceJob(3);
  p.channel.announceJob(2);
  p.channel.announceJob(4);
  p.channel.announceLength(3);
  p.channel.announceLength(2);
  p.write(
      "ab\n"
      "c\n"
      "xyz");
  EXPECT_EQ(p.channel.waiting(), 2u);
  EXPECT_EQ(p.readJob(64), "ab\n");
  p.channel.finishJob();
  EXPECT_EQ(p.channel.currentJob().type, 2);
  EXPECT_EQ(p.readJob(64), "c\n");
  p.channel.finishJob();
  // The third has no length yet: it reads what there is.
  EXPECT_EQ(p.channel.currentJob().type, 4);
  uint8_t buf[8];
  EXPECT_EQ(p.channel.read(buf, 8), 3);
}

TEST(JobChannel, AJobThatAnnouncedMoreThanItSentEndsWhenTheNextIsAnnounced) {
  PipeChannel p;
  p.channel.announceJob(3);
  p.channel.announceLength(1000);
  p.write("short\n");
  uint8_t buf[64];
  EXPECT_EQ(p.channel.read(buf, 64), 6);
  // Every byte of a document is written before the next is announced: with
  // the pipe empty, this job has nothing more to come.
  p.channel.announceJob(3);
  EXPECT_EQ(p.channel.read(buf, 64), -1);
  p.channel.finishJob();
  p.write("next\n");
  p.channel.announceLength(5);
  EXPECT_EQ(p.readJob(64), "next\n");
}

TEST(JobChannel, BytesOfNoJobAreDropped) {
  PipeChannel p;
  p.write("left over");
  EXPECT_EQ(p.channel.discardStray(), 9u);
  EXPECT_EQ(p.channel.discardStray(), 0u);
  // While a job is announced the bytes are its own.
  p.channel.announceJob(3);
  p.write("job");
  EXPECT_EQ(p.channel.discardStray(), 0u);
  uint8_t buf[8];
  EXPECT_EQ(p.channel.read(buf, 8), 3);
}

}  // namespace
