// A PCL job in an interpreter with the job limits of the root: the page
// limit ends the job at once, as failed, and the next job runs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/interp.h"
#include "core/limits.h"
#include "job/operator_rows.h"
#include "job/startup.h"
#include "pcl/pcl_job.h"
#include "tests/pcl/pcl_rig.h"

namespace {

using pcltest::esc;

// Runs job as one PCL job; returns the pages it printed.
uint32_t runJob(core::Interp& ip, const std::string& job) {
  core::startJobLimits(ip);
  size_t pos = 0;
  pcl::runPclJob(
      ip,
      [&](uint8_t* buf, int max) {
        const size_t take = std::min(job.size() - pos, size_t(max));
        std::memcpy(buf, job.data() + pos, take);
        pos += take;
        return int(take);
      },
      "job.pcl");
  return ip.engine.limits.pages;
}

TEST(PclLimits, PageLimitStopsTheJobAsFailed) {
  auto ip = std::make_unique<core::Interp>(job::operatorTable());
  job::StartOptions options;
  options.vmSize = 1u << 20;
  options.startMessage = false;
  options.device.outputFolder = "";  // pages are counted, not written
  ASSERT_TRUE(job::startInterpreter(*ip, options));
  ip->engine.limits.settings.pages = 3;

  // 200 pages, 4 copies each: the limit is reached on the first page's fourth copy.
  std::string pages = esc("\\e&l4X");
  for (int i = 0; i < 200; ++i) pages += esc("\\e*c10a10b0P\f");
  EXPECT_EQ(runJob(*ip, pages), 3u);
  EXPECT_EQ(pcl::pclJobError(*ip), "limitcheck");
  core::endJobLimits(*ip);

  // A job within the limit runs to its end with no error.
  EXPECT_EQ(runJob(*ip, esc("\\eE\\e*c10a10b0P\f\\e*c10a10b0P\\eE")), 2u);
  EXPECT_EQ(pcl::pclJobError(*ip), "");
  core::endJobLimits(*ip);
}

}  // namespace
