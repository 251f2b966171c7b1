// Where the database is: PostgreSQL URLs as users write them, and the ones
// that must be refused with a message.
#include "data_model/database_url.h"

#include <gtest/gtest.h>

namespace fp {
namespace {

TEST(DatabaseUrlTest, ReadsEveryPartWithPercentEncoding) {
    struct Case {
        const char* url;
        const char* user;
        const char* password;
        const char* host;
        int port;
        const char* database;
        const char* options;
    };
    const Case cases[] = {
        {"postgresql://kp@db.office.lan:5433/fpdesk", "kp", "", "db.office.lan", 5433, "fpdesk", ""},
        {"postgres://kp:s%40cr%3At@10.0.0.5/fp", "kp", "s@cr:t", "10.0.0.5", 0, "fp", ""},
        // An unencoded "@" in the password: the last "@" ends the user part.
        {"postgresql://kp:a@b@host/fp", "kp", "a@b", "host", 0, "fp", ""},
        {"postgresql://%E5%BC%80%E7%A5%A8@host/%E5%8F%91%E7%A5%A8", "开票", "", "host", 0, "发票", ""},
        {"postgresql://kp@%2Fvar%2Frun%2Fpostgresql/fp", "kp", "", "/var/run/postgresql", 0, "fp", ""},
        {"postgresql://kp@[::1]:5432/fp?sslmode=require", "kp", "", "::1", 5432, "fp", "sslmode=require"},
        {"postgresql://host/fp?sslmode=verify-full&connect_timeout=10", "", "", "host", 0, "fp",
         "sslmode=verify-full;connect_timeout=10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        QString error;
        const auto config = parseDatabaseUrl(QString::fromUtf8(c.url), &error);
        ASSERT_TRUE(config) << error.toStdString();
        EXPECT_EQ(config->driver, QStringLiteral("QPSQL"));
        EXPECT_EQ(config->user, QString::fromUtf8(c.user));
        EXPECT_EQ(config->password, QString::fromUtf8(c.password));
        EXPECT_EQ(config->host, QString::fromUtf8(c.host));
        EXPECT_EQ(config->port, c.port);
        EXPECT_EQ(config->database, QString::fromUtf8(c.database));
        EXPECT_EQ(config->options, QString::fromUtf8(c.options));
        // What messages show never carries the password.
        EXPECT_FALSE(describeDatabase(*config).contains(QStringLiteral("cr:t")));
    }
}

TEST(DatabaseUrlTest, RefusesWhatCannotBeUsed) {
    struct Case {
        const char* url;
        const char* why; // part of the message
    };
    const Case cases[] = {
        {"mysql://kp@host/fp", "postgresql://"},
        {"postgresql://kp@host", "数据库名"},
        {"postgresql://kp@host/", "数据库名"},
        {"postgresql://kp@host:99999/fp", "端口"},
        {"postgresql://kp@host:abc/fp", "端口"},
        {"postgresql://kp:%zz@host/fp", "密码"},
        {"postgresql://kp@host/fp?sslmode=sometimes", "sslmode"},
        {"postgresql://kp@host/fp?options=-c%20x", "options"},
        {"postgresql://kp@host/fp?application_name=a%20b", "application_name"},
        {"postgresql://kp@h1,h2/fp", "一台"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        QString error;
        EXPECT_FALSE(parseDatabaseUrl(QString::fromUtf8(c.url), &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("数据库地址无效："))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.why))) << error.toStdString();
    }
}

TEST(DatabaseUrlTest, TellsUrlsFromFiles) {
    EXPECT_TRUE(isDatabaseUrl(QStringLiteral("postgresql://h/d")));
    EXPECT_TRUE(isDatabaseUrl(QStringLiteral("POSTGRES://h/d")));
    EXPECT_FALSE(isDatabaseUrl(QStringLiteral("/home/kp/fpdesk.db")));
    EXPECT_FALSE(isDatabaseUrl(QStringLiteral("postgresql.db")));
}

} // namespace
} // namespace fp
