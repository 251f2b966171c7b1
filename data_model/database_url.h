#pragma once
// Where the database is, as a user writes it on the command line or in a
// profile: an SQLite file path, or a PostgreSQL URL
//
//   postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME[?sslmode=require&...]
//
// with percent-encoding in every part ("%40" for "@" in a password, a host of
// "%2Fvar%2Frun%2Fpostgresql" for a socket folder, "[::1]" for an IPv6
// address). Without a password in the URL the connection takes it from the
// profile, else from PGPASSWORD or ~/.pgpass as every PostgreSQL client does.
#include "data_model/transaction.h"

#include <QString>
#include <optional>

namespace fp {

// True when `text` is a PostgreSQL URL (postgresql:// or postgres://).
bool isDatabaseUrl(const QString& text);

// Parses a PostgreSQL URL; nullopt with a message in the system's language in
// `error` when it is not one that can be used.
std::optional<DatabaseConfig> parseDatabaseUrl(const QString& url, QString* error);

// The URL of a configuration, with the password left out (for messages).
QString describeDatabase(const DatabaseConfig& config);

} // namespace fp
