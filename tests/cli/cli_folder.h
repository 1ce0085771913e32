#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>
#include "tests/support/temp_dir.h"

// A scratch folder for a test of lumbra-cli, and the environment that points
// the runner's settings, data and home into it.

namespace lumbra::test {

class CCliFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        m_Dir = test::MakeTempDir("lumbra-cli");
        ASSERT_FALSE(m_Dir.empty());
        m_Env = {"XDG_CONFIG_HOME=" + m_Dir + "/config", "XDG_DATA_HOME=" + m_Dir + "/data",
                 "HOME=" + m_Dir};
    }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }

    std::string m_Dir;
    std::vector<std::string> m_Env;
};

}  // namespace lumbra::test
