#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "digest/digests_ahead.h"
#include "digest/file_md5.h"
#include "support/fake_services.h"
#include "support/scratch_dir.h"

namespace drovanta {
namespace {

// A runtime that cannot start a thread: every digest comes from take() itself.
struct ExhaustedRuntime : TaskRuntime {
  void spawn(std::function<void()>) override {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
};

TEST(DigestsAhead, EveryFileGetsItsOwnDigestWhoeverHashesIt) {
  testing::ScratchDir dir;
  std::vector<std::filesystem::path> paths{
      dir.write("empty", ""),
      dir.write("small", "abc"),
      dir / "missing",
      dir.write("large", std::string(3 * 1024 * 1024 + 17, 'x')),
      dir.write("sub/small", "abd"),
  };
  std::filesystem::create_directory(dir / "a folder");
  paths.push_back(dir / "a folder");

  for (std::size_t streams : {1, 2, 16}) {
    SCOPED_TRACE(streams);
    testing::JoiningTasks tasks;
    DigestsAhead ahead(tasks, paths, streams);
    // Taken out of order: a check may come before or after its file's stream.
    for (std::size_t index : {3, 0, 5, 1, 4, 2}) {
      auto taken = ahead.take(index);
      auto direct = file_md5(paths[index]);
      ASSERT_EQ(taken.ok(), direct.ok()) << paths[index];
      EXPECT_EQ(taken.ok() ? *taken : taken.error(), direct.ok() ? *direct : direct.error());
    }
  }
  ExhaustedRuntime exhausted;
  DigestsAhead ahead(exhausted, paths, 4);
  EXPECT_EQ(*ahead.take(1), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace drovanta
