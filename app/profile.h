#pragma once
// The client's profile: which database, which tax service, and the host's
// global values. Read from an INI file (QSettings):
//
//   [database]  url      postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME[?sslmode=…]
//                        (instead of the keys below)
//               driver   QSQLITE (default) or QPSQL
//               path     SQLite file (relative to the profile's folder)
//               name, host, port, user, password, options   PostgreSQL
//               password also completes a url without one; else PGPASSWORD
//                        or ~/.pgpass
//               demo     true: fill a database that has no data yet with the
//                        demo data (default false; true for the embedded demo)
//   [server]    mode     inprocess (default): the simulated tax service runs in
//                        this process on its own store; http: a service at url
//               url      base URL; requests go to <url>/NormalServlet
//               user     the taxpayer's account (default: [host] sysuserid)
//               password its secret (default: the demo taxpayer's; required
//                        with mode=http)
//               store    inprocess: the simulated service's store (default:
//                        taxsim.db beside the SQLite file)
//               timeout_unit_ms   one time-out unit in milliseconds (default 100)
//   [host]      userid username sysuserid sysusername kprmc nsrsbh nsrlxdh
//               ssswjgdm: the host's globals. Absent values are the demo
//               taxpayer's, except kprmc: absent means the empty text, so the
//               issuing window asks for the issuer. With mode=http userid,
//               sysuserid, sysusername, nsrsbh and ssswjgdm are required.
//
// Without a profile file the client runs the embedded demo: fpdesk.db and
// taxsim.db in the user's application data folder, demo data on first use.
#include "data_model/transaction.h"
#include "host/session.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace fp::app {

struct Profile {
    QString sourceFile; // the INI it was read from; empty for the embedded demo

    DatabaseConfig database;
    QString databasePassword; // [database] password, for a --database URL without one
    bool demoData = false;

    enum class ServerMode { InProcess, Http };
    ServerMode serverMode = ServerMode::InProcess;
    QString serverUrl;
    QString serverUser;
    QString serverPassword;
    QString serverStore;
    int timeoutUnitMs = 100;

    QString userid;
    QString username;
    QString sysuserid;
    QString sysusername;
    QString kprmc; // empty text (not null) when absent: the issuer is asked
    QString nsrsbh;
    QString nsrlxdh;
    QString ssswjgdm;

    // The embedded demo with its files in `dataDir`.
    static Profile embeddedDemo(const QString& dataDir);
    // Reads an INI profile; nullopt with a message in `error` when the file is
    // missing or a value is not understood.
    static std::optional<Profile> load(const QString& file, QString* error);

    // The keys a profile file lacks to talk to a real tax service ("[host]
    // userid", "[server] password"...); empty for the embedded demo.
    QStringList missingForServer;
    // The message refusing server mode for want of those keys; empty when none lack.
    QString serverModeError() const;

    // Copies the host values into the session's globals.
    void applyTo(Session& session) const;
};

// The user's application data folder for the embedded demo.
QString defaultDataDir();

} // namespace fp::app
