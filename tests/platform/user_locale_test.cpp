// The program's locale: error texts in the user's language, numbers with a
// point. The build generates a Russian locale into LUMBRA_TEST_LOCPATH, so the
// test does not depend on the locales the machine has installed.

#include "platform/user_locale.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/system_error.h"
#include "platform/text.h"

namespace lumbra {
namespace {

class UserLocale : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("LOCPATH", LUMBRA_TEST_LOCPATH, 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LC_NUMERIC");
        unsetenv("LANGUAGE");
        setenv("LANG", "ru_RU.UTF-8", 1);
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

std::string Formatted(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

TEST_F(UserLocale, ErrorTextsComeInTheUsersLanguage) {
    ASSERT_TRUE(std::filesystem::exists(LUMBRA_TEST_LOCPATH "/ru_RU.UTF-8/LC_MESSAGES"))
        << "the Russian test locale was not generated into " << LUMBRA_TEST_LOCPATH;
    UseUserLocale();
    EXPECT_EQ(Cp1251ToUtf8(SystemErrorText(ENOENT)), "Нет такого файла или каталога");
    EXPECT_EQ(Cp1251ToUtf8(SystemErrorText(EACCES)), "Отказано в доступе");
}

TEST_F(UserLocale, NumbersKeepTheirPointWhateverTheLocaleSays) {
    // What a toolkit does at its start (Qt sets the whole locale from the
    // environment) must not reach the numbers.
    std::setlocale(LC_ALL, "");
    UseUserLocale();
    EXPECT_EQ(Formatted(66.55), "66.55");
    EXPECT_DOUBLE_EQ(std::strtod("66.55", nullptr), 66.55);
}

}  // namespace
}  // namespace lumbra
