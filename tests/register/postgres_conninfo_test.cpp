#include "register/postgres_conninfo.h"

#include <gtest/gtest.h>

namespace lumbra {
namespace {

const std::string kDefault = std::to_string(kPostgresConnectTimeoutSeconds);

// Each string in both of libpq's forms: the time-out it gets, and one other
// option that must keep its value.
struct TimeoutCase {
    const char* m_pConnection;
    const char* m_pTimeout;  // nullptr: none
    const char* m_pKeyword;
    const char* m_pValue;
};

TEST(ConnectTimeout, AddedWhereTheStringNamesNoneAndKeptWhereItDoes) {
    const TimeoutCase cases[] = {
        {"host=/tmp/x dbname=lumbra", kDefault.c_str(), "dbname", "lumbra"},
        {"host=/tmp/x dbname=lumbra connect_timeout=3", "3", "host", "/tmp/x"},
        {"connect_timeout = 0 dbname=lumbra", "0", "dbname", "lumbra"},
        {"dbname='it\\'s' password='a b'", kDefault.c_str(), "password", "a b"},
        {"postgresql://localhost/lumbra", kDefault.c_str(), "dbname", "lumbra"},
        {"postgres://u@localhost:5433/lumbra?sslmode=disable", kDefault.c_str(), "sslmode",
         "disable"},
        {"postgresql://localhost/lumbra?", kDefault.c_str(), "host", "localhost"},
        {"postgresql://localhost/lumbra?connect_timeout=3&sslmode=disable", "3", "sslmode",
         "disable"},
        // A value ending in a backslash would swallow an added pair: no
        // value is changed, not even to add the time-out.
        {"dbname=lumbra password=ab\\", nullptr, "password", "ab"},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.m_pConnection);
        const std::string built = WithDefaultConnectTimeout(c.m_pConnection);
        auto options = ConnectionOptions(built);
        ASSERT_TRUE(options.has_value()) << built;
        auto timeout = options->find("connect_timeout");
        if (c.m_pTimeout == nullptr) {
            EXPECT_EQ(built, c.m_pConnection);
        } else {
            ASSERT_NE(timeout, options->end()) << built;
            EXPECT_EQ(timeout->second, c.m_pTimeout);
        }
        EXPECT_EQ(options->at(c.m_pKeyword), c.m_pValue);
        // Nothing but the time-out is added.
        auto original = ConnectionOptions(c.m_pConnection);
        ASSERT_TRUE(original.has_value());
        options->erase("connect_timeout");
        original->erase("connect_timeout");
        EXPECT_EQ(*options, *original);
    }
}

TEST(ConnectTimeout, AStringLibpqCannotReadIsLeftAsItIs) {
    for (const char* pConnection : {"lumbra", "host='/tmp/x", "postgresql://[::1"}) {
        EXPECT_FALSE(ConnectionOptions(pConnection).has_value()) << pConnection;
        EXPECT_EQ(WithDefaultConnectTimeout(pConnection), pConnection);
    }
}

}  // namespace
}  // namespace lumbra
