// The execution engine, loops, stop and exit, and error dispatch.
#include <gtest/gtest.h>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::ps;
using qvtest::PsCase;

TEST(Engine, Cases) {
  const PsCase cases[] = {
      {"1 2 add ==", "3\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

}  // namespace
