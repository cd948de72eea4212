// The PostgreSQL engine under the dataset layer, on a throwaway server (VELOSTOK_PG_TEST holds
// the connection string of a database whose user may create databases): the schema, typed
// fields, filters and sorts with the same rows as on SQLite, optimistic locking between two
// counters, statements all or nothing, the stored queries, and the local copy as an SQLite file.
#include "base/DaoError.h"
#include "engine/EngineFactory.h"
#include "postgresql/PgConnection.h"
#include "postgresql/PgEngine.h"
#include "base/Regional.h"
#include "files/TDaoInfo.h"
#include "TestDb.h"

#include <QDir>
#include <QVector>
#include <algorithm>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSysInfo>
#include <ctime>

namespace {

const char *const Rows = "INSERT INTO main (user_id, unit_name, unit_number, quantity, deleted, locked, last_modified) VALUES "
                         "(1, 'Филтър маслен', 'W712', 4, FALSE, FALSE, '2024-05-01 10:20:30'),"
                         "(2, 'АМОРТИСЬОР', 'A-100', 2, TRUE, FALSE, NULL),"
                         "(3, 'амортисьор преден', 'A-101', 10, FALSE, TRUE, NULL),"
                         "(4, NULL, 'Z9', NULL, FALSE, FALSE, NULL),"
                         "(5, 'Bulb H7', 'h7', 7.5, FALSE, FALSE, NULL),"
                         "(6, 'bulb h4', 'H4', 0, TRUE, TRUE, NULL),"
                         "(7, 'ёлха [1]', 'Ё-1', 1, FALSE, FALSE, NULL),"
                         "(8, 'ЁЛХА [2]', '#5', 1, FALSE, FALSE, NULL)";

QStringList numbers(TDaoTable *t)
{
    QStringList out;
    for (t->First(); !t->Eof(); t->Next())
        out << t->FieldByName(QStringLiteral("user_id"))->AsString();
    return out;
}

} // namespace

class TestPgEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("VELOSTOK_PG_TEST"))
            QSKIP("no PostgreSQL server (VELOSTOK_PG_TEST)");
        regional::setLocale(QLocale(QLocale::Bulgarian, QLocale::Bulgaria));
    }

    void connectionStringsAreTold()
    {
        QVERIFY(PgEngine::isConnectionString(QStringLiteral("postgresql://shop@server/inventory")));
        QVERIFY(PgEngine::isConnectionString(QStringLiteral("host=server dbname=inventory user=shop")));
        QVERIFY(!PgEngine::isConnectionString(QStringLiteral("/home/shop/Velostok.mdb")));
        QVERIFY(!PgEngine::isConnectionString(QStringLiteral("C:\\Склад\\host=1.mdb")));
        // Shown on screen without the password, whichever way it was written.
        for (const char *written : {"host=server dbname=склад user=shop password=secret", "postgresql://shop:secret@server/склад",
                                    "host='/run/my sockets' password = 'sec ret' user=shop dbname=склад"}) {
            const QString shown = PgEngine::withoutPassword(QString::fromUtf8(written));
            QVERIFY2(!shown.contains(QLatin1String("sec")), qPrintable(shown));
            QVERIFY2(shown.contains(QStringLiteral("dbname=склад")) && shown.contains(QLatin1String("user=shop")), qPrintable(shown));
        }
        QCOMPARE(PgEngine::withoutPassword(QStringLiteral("host='/run/my sockets' password='sec ret'")),
                 QStringLiteral("host='/run/my sockets'"));
        QCOMPARE(engines::shownName(QStringLiteral("host=server dbname=shop")), QStringLiteral("host=server dbname=shop"));
        QCOMPARE(engines::shownName(QStringLiteral("/home/shop/password=1.mdb")), QStringLiteral("/home/shop/password=1.mdb"));
        QCOMPARE(PgConnection::numberedPlaceholders(QStringLiteral("SELECT '?', \"a?\", ? -- ?\n, ?")),
                 QStringLiteral("SELECT '?', \"a?\", $1 -- ?\n, $2"));
    }

    void fieldsAndValues()
    {
        ServerDb s;
        auto conn = s.connect();
        auto t = TestDb::table(conn.get(), QStringLiteral("main"));
        t->Open();
        QCOMPARE(t->FieldByName(QStringLiteral("id"))->DataType(), TFieldType::Counter);
        QCOMPARE(t->FieldByName(QStringLiteral("user_id"))->DataType(), TFieldType::Long);
        QCOMPARE(t->FieldByName(QStringLiteral("unit_name"))->DataType(), TFieldType::Text);
        QCOMPARE(t->FieldByName(QStringLiteral("unit_name"))->Size(), 60);
        QCOMPARE(t->FieldByName(QStringLiteral("price"))->DataType(), TFieldType::Double);
        QCOMPARE(t->FieldByName(QStringLiteral("deleted"))->DataType(), TFieldType::Boolean);
        QCOMPARE(t->FieldByName(QStringLiteral("last_modified"))->DataType(), TFieldType::DateTime);

        // A row posted and read back by another connection, every type.
        const QDateTime when(QDate(2026, 12, 9), QTime(11, 30, 5));
        t->Append();
        t->FieldByName(QStringLiteral("user_id"))->setAsInteger(41);
        t->FieldByName(QStringLiteral("unit_name"))->setAsString(QStringLiteral("Свещ 'Бош' \"X\""));
        t->FieldByName(QStringLiteral("price"))->setAsFloat(12.5);
        t->FieldByName(QStringLiteral("deleted"))->setAsBoolean(true);
        t->FieldByName(QStringLiteral("last_modified"))->setAsDateTime(when);
        t->Post();
        auto other = s.connect();
        auto u = TestDb::table(other.get(), QStringLiteral("main"));
        u->Open();
        QCOMPARE(u->RecordCount(), 1);
        QCOMPARE(u->FieldByName(QStringLiteral("user_id"))->AsInteger(), 41);
        QCOMPARE(u->FieldByName(QStringLiteral("unit_name"))->AsString(), QStringLiteral("Свещ 'Бош' \"X\""));
        QCOMPARE(u->FieldByName(QStringLiteral("price"))->AsFloat(), 12.5);
        QCOMPARE(u->FieldByName(QStringLiteral("deleted"))->AsBoolean(), true);
        QCOMPARE(u->FieldByName(QStringLiteral("locked"))->AsBoolean(), false);
        QCOMPARE(u->FieldByName(QStringLiteral("last_modified"))->AsDateTime(), when);
        QVERIFY(u->FieldByName(QStringLiteral("created"))->AsDateTime().isValid());
        // Edited and stored again; a text longer than its field is cut to it.
        u->Edit();
        u->FieldByName(QStringLiteral("unit_name"))->setAsString(QString(80, QChar(u'ж')));
        u->FieldByName(QStringLiteral("deleted"))->setAsBoolean(false);
        u->Post();
        t->Refresh();
        QCOMPARE(t->FieldByName(QStringLiteral("unit_name"))->AsString(), QString(60, QChar(u'ж')));
        QCOMPARE(t->FieldByName(QStringLiteral("deleted"))->AsBoolean(), false);
    }

    void filtersAndSortsAsOnSqlite_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("sort");
        QTest::newRow("everything by name") << QString() << QStringLiteral("[unit_name] ASC");
        QTest::newRow("by name, descending") << QString() << QStringLiteral("[unit_name] DESC");
        QTest::newRow("not deleted") << QStringLiteral("[deleted]=False") << QString();
        QTest::newRow("equal, other case") << QStringLiteral("[unit_name] = \"bulb h7\"") << QString();
        QTest::newRow("Cyrillic case") << QStringLiteral("[unit_name] LIKE \"амортисьор*\"") << QStringLiteral("[user_id] ASC");
        QTest::newRow("ё and Ё") << QStringLiteral("[unit_name] LIKE \"ЁЛХА*\"") << QStringLiteral("[user_id] ASC");
        QTest::newRow("not containing") << QStringLiteral("NOT [unit_name] LIKE \"*u*\"") << QStringLiteral("[user_id] ASC");
        QTest::newRow("digits and or") << QStringLiteral("[quantity] < 5 AND ([unit_number] LIKE \"a*\" OR [unit_number] LIKE \"W###\")")
                                       << QStringLiteral("[user_id] ASC");
        QTest::newRow("negated list") << QStringLiteral("[unit_number] LIKE \"[!a-g]?\"") << QStringLiteral("[user_id] ASC");
        QTest::newRow("brackets and specials") << QStringLiteral("[unit_name] LIKE \"*[[]1]\"") << QStringLiteral("[user_id] ASC");
        QTest::newRow("hash as a digit") << QStringLiteral("[unit_number] LIKE \"[#]#\"") << QStringLiteral("[user_id] ASC");
        QTest::newRow("greater, text") << QStringLiteral("[unit_name] > \"б\"") << QStringLiteral("[unit_name] ASC");
        QTest::newRow("null quantity last") << QString() << QStringLiteral("[quantity] DESC");
    }
    void filtersAndSortsAsOnSqlite()
    {
        QFETCH(QString, filter);
        QFETCH(QString, sort);
        ServerDb s;
        s.exec(QString::fromUtf8(Rows));
        TestDb file(TestDb::File);
        file.exec(QString::fromUtf8(Rows));
        const auto rowsOf = [&](TDaoDatabase *db) {
            auto t = TestDb::table(db, QStringLiteral("main"));
            if (!filter.isEmpty()) {
                t->setFilter(filter);
                t->setFiltered(true);
            }
            if (!sort.isEmpty())
                t->setSortedBy({sort});
            t->Open();
            return numbers(t.get());
        };
        auto server = s.connect();
        auto local = file.connect();
        const QStringList onServer = rowsOf(server.get());
        const QStringList onFile = rowsOf(local.get());
        QCOMPARE(onServer, onFile);
        QVERIFY(!onServer.isEmpty());
    }

    void optimisticLockingBetweenCounters()
    {
        ServerDb s;
        s.exec(QString::fromUtf8(Rows));
        auto a = s.connect();
        auto b = s.connect();
        auto ta = TestDb::table(a.get(), QStringLiteral("main"));
        auto tb = TestDb::table(b.get(), QStringLiteral("main"));
        ta->setSortedBy({QStringLiteral("[user_id] ASC")});
        tb->setSortedBy({QStringLiteral("[user_id] ASC")});
        ta->Open();
        tb->Open();
        ta->Edit();
        ta->FieldByName(QStringLiteral("unit_name"))->setAsString(QStringLiteral("от каса 1"));
        tb->Edit();
        tb->FieldByName(QStringLiteral("unit_name"))->setAsString(QStringLiteral("от каса 2"));
        ta->Post();
        QVERIFY_THROWS_EXCEPTION(RowConflict, tb->Post());
        QCOMPARE(tb->State(), TDaoTable::dsEdit);
        QCOMPARE(tb->FieldByName(QStringLiteral("unit_name"))->AsString(), QStringLiteral("от каса 2"));
        // Deleted by the other counter: the same.
        tb->Cancel();
        tb->Refresh();
        ta->Delete();
        QVERIFY_THROWS_EXCEPTION(RowConflict, {
            tb->Edit();
            tb->FieldByName(QStringLiteral("quantity"))->setAsFloat(3);
            tb->Post();
        });
    }

    void statementsAreAllOrNothing()
    {
        ServerDb s;
        s.exec(QString::fromUtf8(Rows));
        s.exec(QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                              "IF NEW.user_id > 8 THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$;"
                              "CREATE TRIGGER refuse BEFORE UPDATE ON main FOR EACH ROW EXECUTE FUNCTION refuse()"));
        auto conn = s.connect();
        auto t = TestDb::table(conn.get(), QStringLiteral("main"));
        t->Open();
        QVERIFY_THROWS_EXCEPTION(DaoError, t->ExecSQL({QStringLiteral("UPDATE main SET user_id = user_id + 1;")}));
        t->ExecSQL({QStringLiteral("UPDATE main SET [locked] = True WHERE [locked]=False;")});
        t->Requery();
        t->setFilter(QStringLiteral("[user_id] > 8"));
        t->setFiltered(true);
        QCOMPARE(t->RecordCount(), 0); // the refused statement changed nothing
        t->setFilter(QStringLiteral("[locked] = False"));
        QCOMPARE(t->RecordCount(), 0);
    }

    void storedQueriesListDistinctValues()
    {
        ServerDb s;
        s.exec(QString::fromUtf8(Rows));
        auto conn = s.connect();
        TestDb file(TestDb::File);
        file.exec(QString::fromUtf8(Rows));
        // Values equal but for letter case, Cyrillic and Latin, make one entry each.
        const QString twins = QStringLiteral("INSERT INTO main (user_id, unit_name) VALUES (9, 'BULB h7'), (10, 'Амортисьор')");
        s.exec(twins);
        file.exec(twins);
        auto local = file.connect();
        // The same groups in the same order as the file's stored query lists them.
        const auto listed = [](TDaoDatabase *db) {
            auto q = TestDb::table(db, QStringLiteral("unit_name"));
            q->Open();
            QStringList names;
            for (q->First(); !q->Eof(); q->Next())
                names << (q->Fields(0)->IsNull() ? QStringLiteral("<null>") : q->Fields(0)->AsString().toLower());
            return names;
        };
        const QStringList onServer = listed(conn.get());
        QCOMPARE(onServer, listed(local.get()));
        QCOMPARE(onServer.size(), 8);
        QCOMPARE(onServer.first(), QStringLiteral("<null>"));
        PgEngine engine;
        engine.open(s.conninfo);
        const std::optional<SourceInfo> info = engine.findSource(QStringLiteral("MARK"));
        QVERIFY(info);
        QCOMPARE(info->name, QStringLiteral("Mark"));
        QCOMPARE(info->distinctOf, std::make_optional(std::make_pair(QStringLiteral("models"), QStringLiteral("mark_name"))));
    }

    void localCopyIsAnInventoryFile()
    {
        ServerDb s;
        s.exec(QString::fromUtf8(Rows));
        auto conn = s.connect();
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("Backup3.mdb"));
        conn->CopyOpenDatabase(copy);
        TDaoDatabase local;
        local.setDatabase(copy);
        local.SmartOpen = false;
        local.Open();
        auto t = TestDb::table(&local, QStringLiteral("main"));
        t->setSortedBy({QStringLiteral("[user_id] ASC")});
        t->Open();
        QCOMPARE(t->RecordCount(), 8);
        QCOMPARE(t->FieldByName(QStringLiteral("unit_name"))->AsString(), QStringLiteral("Филтър маслен"));
        QCOMPARE(t->FieldByName(QStringLiteral("last_modified"))->AsDateTime(), QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30)));
        t->Next();
        QCOMPARE(t->FieldByName(QStringLiteral("deleted"))->AsBoolean(), true);
        // Made with the rows in, the copy's indexes are those of a new inventory file.
        const auto indexes = [](const QString &file) {
            SqliteConnection c;
            c.open(file);
            return c.scalar(QStringLiteral("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master "
                                           "WHERE type = 'index' ORDER BY name)")).toString();
        };
        TestDb fresh(TestDb::File);
        QVERIFY(!indexes(fresh.path).isEmpty());
        QCOMPARE(indexes(copy), indexes(fresh.path));

        // Every value arrives as the server holds it, whatever characters the text holds (those
        // the rows travel in escaped included); the copy tells how far it has come, to the end.
        s.exec(QStringLiteral("INSERT INTO main (user_id, unit_name, comment, deliver_name, price, created) VALUES "
                              "(9, E'таб\\tи\\nред\\r', E'\\\\N', '', 'NaN', '1999-12-31 23:59:59'),"
                              "(10, E'\\\\\\\\x41 \\\\101', repeat('щ', 135), NULL, -0.000001, NULL)"));
        QVector<QPair<qint64, qint64>> told;
        conn->CopyOpenDatabase(copy, [&](qint64 done, qint64 total) { told.append({done, total}); });
        QVERIFY(!told.isEmpty());
        QCOMPARE(told.last().first, told.last().second);
        QVERIFY(std::is_sorted(told.begin(), told.end(), [](auto a, auto b) { return a.first < b.first; }));
        PgEngine server;
        server.open(s.conninfo);
        SqliteConnection file;
        file.open(copy);
        const QString all = QStringLiteral("SELECT * FROM main ORDER BY id");
        const std::unique_ptr<DbStatement> there = server.prepare(all);
        SqliteStatement here = file.prepare(all);
        int rows = 0;
        while (there->step()) {
            QVERIFY(here.step());
            for (int i = 0; i < there->columnCount(); ++i) {
                const QVariant v = there->column(i);
                // SQLite keeps no NaN: it stores null.
                const QVariant expected = v.typeId() == QMetaType::Double && qIsNaN(v.toDouble()) ? QVariant() : v;
                QVERIFY2(here.column(i) == expected, qPrintable(QStringLiteral("row %1 %2").arg(rows).arg(there->columnName(i))));
            }
            ++rows;
        }
        QVERIFY(!here.step());
        QCOMPARE(rows, 10);
        QCOMPARE(file.scalar(QStringLiteral("SELECT comment FROM main WHERE user_id = 9")).toString(), QStringLiteral("\\N"));
        QCOMPARE(file.scalar(QStringLiteral("SELECT typeof(deliver_name) FROM main WHERE user_id = 9")).toString(), QStringLiteral("text"));

        // A copy given up half way (the file could not take the rows) leaves the connection fit.
        QVERIFY_THROWS_EXCEPTION(DaoError, server.scanInventory([](const QString &, const std::vector<ColumnDecl> &, DbStatement &r) {
            r.step();
            throw DaoError(QStringLiteral("диск"));
        }));
        QVERIFY(!server.inTransaction());
        const std::unique_ptr<DbStatement> count = server.prepare(QStringLiteral("SELECT count(*) FROM main"));
        QVERIFY(count->step());
        QCOMPARE(count->columnInt64(0), 10);
    }

    // The same rows exported from the server and from the file make the same text and HTML files.
    void exportsAsFromTheFile()
    {
        // Among them two exact ties at the fifteenth digit, which SQLite rounds its own way.
        const QString prices = QStringLiteral(
            "UPDATE main SET price = 0.30000000000000004 WHERE user_id = 1; UPDATE main SET price = 1e20 WHERE user_id = 3;"
            "UPDATE main SET price = 10, second_price = -0.0000015 WHERE user_id = 5; UPDATE main SET price = 123456789012345678 WHERE user_id = 7;"
            "UPDATE main SET quantity = 100000000000002.5 WHERE user_id = 3; UPDATE main SET second_price = 100000000000005.5 WHERE user_id = 8;"
            "UPDATE main SET comment = 'ред \"1\", <b>&' WHERE user_id = 8; UPDATE main SET created = '2026-01-02 03:04:05'");
        ServerDb s;
        s.exec(QString::fromUtf8(Rows));
        s.exec(prices + QStringLiteral("; UPDATE main SET price = 'NaN' WHERE user_id = 4")); // the file's is null: both empty
        TestDb file(TestDb::File);
        file.exec(QString::fromUtf8(Rows));
        file.exec(prices);
        auto server = s.connect();
        auto local = file.connect();
        QTemporaryDir dir;
        QByteArray written[2][2];
        int i = 0;
        for (TDaoDatabase *db : {server.get(), local.get()}) {
            auto t = TestDb::table(db, QStringLiteral("main"));
            t->setFilter(QStringLiteral("[deleted]=False"));
            t->setFiltered(true);
            t->Open();
            QDir(dir.path()).mkdir(QString::number(i)); // one name in both: the HTML title is the name
            const QString text = dir.filePath(QStringLiteral("%1/склад.txt").arg(i));
            const QString html = dir.filePath(QStringLiteral("%1/склад.htm").arg(i));
            t->WriteTextExport(text, false, false);
            t->WriteHtmlExport(html, false, false);
            for (int k = 0; k < 2; ++k) {
                QFile f(k == 0 ? text : html);
                QVERIFY(f.open(QIODevice::ReadOnly));
                written[i][k] = f.readAll();
            }
            ++i;
        }
        QCOMPARE(written[0][0], written[1][0]);
        QCOMPARE(written[0][1], written[1][1]);
        // Real numbers as SQLite writes them, whichever engine read them.
        const QByteArray &csv = written[1][0];
        for (const char *number : {",0.3,", ",1.0e+20,", ",10.0,-1.5e-06,", ",1.23456789012346e+17,"})
            QVERIFY2(csv.contains(number), number);
        for (const char *column : {"quantity", "second_price"}) {
            const QByteArray own = file.scalar(QStringLiteral("SELECT CAST(%1 AS TEXT) FROM main WHERE %1 > 1e14").arg(QLatin1String(column)))
                                       .toString().toUtf8();
            QVERIFY2(csv.contains(',' + own + ','), own.constData());
        }
    }

    // Copies, exports and distinct values read many rows in parts through a cursor: every row
    // once and in order, other statements meanwhile, and a read of its own ended however the
    // scan ends.
    void scansReadInParts()
    {
        ServerDb s;
        s.exec(QStringLiteral("INSERT INTO main (user_id, unit_name) SELECT i, 'ред ' || i FROM generate_series(1, 4500) AS i"));
        PgEngine e;
        e.open(s.conninfo);
        const QString sql = QStringLiteral("SELECT user_id FROM main ORDER BY user_id");
        auto st = e.prepareScan(sql);
        qint64 n = 0;
        while (st->step()) {
            QCOMPARE(st->columnInt64(0), ++n);
            if (n == 2500) {
                auto other = e.prepare(QStringLiteral("SELECT count(*) FROM main"));
                QVERIFY(other->step());
                QCOMPARE(other->columnInt64(0), 4500);
            }
        }
        QCOMPARE(n, 4500);
        QVERIFY(!e.inTransaction());
        auto half = e.prepareScan(sql);
        QVERIFY(half->step());
        QVERIFY(e.inTransaction());
        half->reset();
        QVERIFY(!e.inTransaction());
        {
            auto dropped = e.prepareScan(sql);
            QVERIFY(dropped->step());
        }
        QVERIFY(!e.inTransaction());
        auto counted = e.prepareScan(QStringLiteral("SELECT count(*) FROM main WHERE user_id > ?"));
        counted->bind(1, 4000);
        QVERIFY(counted->step());
        QCOMPARE(counted->columnInt64(0), 500);
        QVERIFY(!counted->step());
        // Inside a transaction of the caller's, the scan leaves it open.
        e.beginRead();
        auto inside = e.prepareScan(sql);
        while (inside->step()) {
        }
        QVERIFY(e.inTransaction());
        e.rollback();
    }

    // Background readers (the pick lists after each post) use a kept connection rather than a
    // new one each time; one the server ended meanwhile is made again; closing ends them all.
    void readersKeepTheirConnections()
    {
        ServerDb s;
        PgEngine engine;
        engine.open(s.conninfo);
        const auto pidOf = [](DbEngine &e) {
            auto st = e.prepare(QStringLiteral("SELECT pg_backend_pid()"));
            st->step();
            return st->columnInt64(0);
        };
        const auto read = [&] {
            auto r = engine.openReader();
            r->beginRead();
            const qint64 pid = pidOf(*r);
            r->rollback();
            return pid;
        };
        const qint64 first = read();
        QCOMPARE(read(), first);
        {
            // Two at once: two connections, both kept.
            auto a = engine.openReader();
            auto b = engine.openReader();
            QVERIFY(pidOf(*a) != pidOf(*b));
        }
        QCOMPARE(read(), first);
        // A reader stopped in the middle of its read does not hand on its connection.
        qint64 stopped = 0;
        {
            auto r = engine.openReader();
            r->beginRead();
            stopped = pidOf(*r);
            r->setStopCheck([] { return true; });
            QVERIFY_THROWS_EXCEPTION(DaoError, r->prepare(QStringLiteral("SELECT 1")));
        }
        {
            auto a = engine.openReader();
            auto b = engine.openReader();
            QVERIFY(pidOf(*a) != stopped && pidOf(*b) != stopped);
        }
        // A kept connection used again takes the settings of now, not those it was made with.
        qint64 kept = 0;
        for (const int ms : {1234, 4321}) {
            engine.setBusyTimeout(ms);
            auto r = engine.openReader();
            auto st = r->prepare(QStringLiteral("SELECT current_setting('lock_timeout'), pg_backend_pid()"));
            QVERIFY(st->step());
            QCOMPARE(st->column(0).toString(), QStringLiteral("%1ms").arg(ms));
            QVERIFY(kept == 0 || st->columnInt64(1) == kept);
            kept = st->columnInt64(1);
        }
        // Unused for the idle time, it is ended, on the server too; readers go on with new ones.
        const int limit = PgEngine::keptReaderIdleMs();
        const auto restore = qScopeGuard([limit] { PgEngine::keptReaderIdleMs() = limit; });
        PgEngine::keptReaderIdleMs() = 300;
        const qint64 idle = read();
        QTRY_COMPARE(s.text(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(idle)), QStringLiteral("0"));
        QVERIFY(read() != idle);
        s.dropSessions();
        const qint64 again = read();
        QVERIFY(again != first);
        QCOMPARE(read(), again);
        engine.close();
        QTRY_COMPARE(s.text(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = '%1' AND pid <> pg_backend_pid()")
                                .arg(s.name)),
                     QStringLiteral("0"));
    }

    void connectedUsersComeFromTheServer()
    {
        ServerDb s;
        const QString host = QSysInfo::machineHostName();
        TDaoInfo info;
        info.setDatabase(s.conninfo);
        info.setActive(true);
        QCOMPARE(info.NumberOfUsers(), 0);
        auto a = std::make_unique<TDaoDatabase>();
        a->setDatabase(s.conninfo);
        a->UserName = QStringLiteral("Иванка");
        a->Open();
        auto b = s.connect();
        QCOMPARE(info.NumberOfUsers(), 2);
        QCOMPARE(info.LoggedNowUsers(), QStringList({host, host}));
        QVERIFY(info.LoggedUsersEx().contains(host + QStringLiteral("/Иванка")));
        QCOMPARE(info.ErrorUsers(), QStringList());
        QCOMPARE(info.LastError(), 0);
        a.reset(); // closed: gone from the list at once
        QCOMPARE(info.NumberOfUsers(), 1);
        QVERIFY(!info.LoggedUsersEx().contains(host + QStringLiteral("/Иванка")));
        // Another database's counters are not this one's.
        ServerDb other;
        TDaoInfo otherInfo;
        otherInfo.setDatabase(other.conninfo);
        otherInfo.setActive(true);
        QCOMPARE(otherInfo.NumberOfUsers(), 0);
    }

    void newInventoryFromTheTemplateAndMaintenance()
    {
        // The template's makes and models go to the server; a database holding an inventory is
        // never made over.
        ServerDb s(false);
        PgEngine().createDatabase(s.conninfo, QStringLiteral(VELOSTOK_TEMPLATE));
        TestDb file(TestDb::File);
        SqliteConnection templ;
        templ.open(QStringLiteral(VELOSTOK_TEMPLATE));
        const int models = templ.scalar(QStringLiteral("SELECT COUNT(*) FROM models")).toInt();
        QVERIFY(models > 100);
        auto conn = s.connect();
        auto t = TestDb::table(conn.get(), QStringLiteral("models"));
        t->Open();
        QCOMPARE(t->RecordCount(), models);
        QVERIFY_THROWS_EXCEPTION(DaoError, PgEngine().createDatabase(s.conninfo));
        t->Close();
        // Compaction is the server's VACUUM, the rows kept.
        conn->Close();
        conn->CompactDatabaseFile(s.conninfo, QString());
        conn->Open();
        t->Open();
        QCOMPARE(t->RecordCount(), models);
    }

    void fieldsOfEverySourceAsOnTheFile()
    {
        // Tables, the stored queries, and statements: the same fields with the same types and
        // sizes, and the same values in them.
        TestDb server(TestDb::Server);
        TestDb file(TestDb::File);
        for (const TestDb *db : {&server, &file}) {
            db->exec(QString::fromUtf8(Rows));
            db->exec(QStringLiteral("UPDATE main SET created = '2024-01-02 03:04:05'")); // not the moments of the inserts
        }
        auto s = server.connect();
        auto f = file.connect();
        const QStringList sources{"main", "models", "users", "unit_name", "DELIVER_NAME", "unit_number", "Mark", "comment"};
        const QStringList queries{
            "SELECT [unit_name], [quantity] * 2 AS twice, [deleted], [last_modified] FROM main ORDER BY [user_id];",
            "SELECT Max([user_id]) AS MaxNum FROM main",
            "SELECT count(*) AS n, sum([quantity]) AS total FROM main",
            "SELECT m.[id], m.[unit_number], u.[user_name] FROM main m LEFT JOIN users u ON u.[id] = m.[id] ORDER BY m.[id]",
            "SELECT * FROM unit_name"};
        const auto describe = [](TDaoDatabase *db, const QString &source, bool query) {
            auto t = TestDb::table(db, query ? QString() : source);
            if (query)
                t->SQL() = QStringList{source};
            t->Open();
            QStringList out;
            for (int i = 0; i < t->FieldCount(); ++i) {
                TDaoField *field = t->Fields(i);
                out << QStringLiteral("%1 %2 %3").arg(field->FieldName()).arg(int(field->DataType())).arg(field->Size());
            }
            for (t->First(); !t->Eof(); t->Next())
                for (int i = 0; i < t->FieldCount(); ++i)
                    out << t->Fields(i)->AsString();
            return out;
        };
        for (const QString &source : sources)
            QCOMPARE(describe(s.get(), source, false), describe(f.get(), source, false));
        for (const QString &query : queries)
            QCOMPARE(describe(s.get(), query, true), describe(f.get(), query, true));
    }

    void readsAsOnTheFile()
    {
        // What a query reads, which tells whether a write of ours must make it read first: the
        // same columns as the file's engine names, through views, joins and conditions, inside a
        // write transaction too, which a statement that does not compile leaves as it was.
        TestDb server(TestDb::Server);
        TestDb file(TestDb::File);
        std::unique_ptr<DbEngine> s = engines::create(server.path);
        std::unique_ptr<DbEngine> f = engines::create(file.path);
        s->open(server.path);
        f->open(file.path);
        const QStringList queries{
            "SELECT unit_name FROM main ORDER BY unit_name",
            "SELECT * FROM unit_name",
            "SELECT * FROM \"Mark\"",
            "SELECT count(*) AS n FROM main",
            "SELECT m.id, u.id FROM main m JOIN users u ON u.user_name = m.unit_name WHERE m.deleted",
            "SELECT max(user_id) FROM main WHERE quantity > (SELECT avg(price) FROM main WHERE comment IS NULL)",
            "SELECT 1"};
        const auto reads = [](DbEngine &e, const QString &sql) {
            QStringList out;
            for (const auto &[table, column] : e.readsOf(sql))
                out << (table + QLatin1Char('.') + column).toLower();
            out.sort();
            return out;
        };
        for (const QString &q : queries)
            QCOMPARE(reads(*s, q), reads(*f, q));
        QCOMPARE(reads(*s, QStringLiteral("SELECT deliver_name FROM main")), QStringList({"main.deliver_name"}));
        s->beginWrite();
        s->execute(QStringLiteral("INSERT INTO main (unit_name) VALUES ('в транзакцията')"));
        QCOMPARE(reads(*s, QStringLiteral("SELECT comment FROM main")), QStringList({"main.comment"}));
        QVERIFY_THROWS_EXCEPTION(DaoError, s->readsOf(QStringLiteral("SELECT no_such FROM main")));
        QVERIFY_THROWS_EXCEPTION(DaoError, f->readsOf(QStringLiteral("SELECT no_such FROM main")));
        QCOMPARE(reads(*s, QStringLiteral("SELECT id FROM main WHERE user_id = ?")), QStringList()); // anything
        QVERIFY(s->inTransaction());
        s->commit();
        QCOMPARE(server.scalar(QStringLiteral("SELECT count(*) FROM main")).toInt(), 1);
        QVERIFY(!s->inTransaction());
        QCOMPARE(server.scalar(QStringLiteral("SELECT count(*) FROM pg_class WHERE relname = 'velostok_reads'")).toInt(), 0);
    }

    void dataVersionCountsOnlyOthersCommits()
    {
        // As the file's data version: unchanged by the connection's own commits (the pick lists
        // it keeps are current with them), changed by each commit of another.
        for (const TestDb::Where where : {TestDb::File, TestDb::Server}) {
            TestDb db(where);
            std::unique_ptr<DbEngine> ours = engines::create(db.path);
            ours->open(db.path);
            const qint64 v0 = ours->dataVersion();
            ours->execute(QStringLiteral("INSERT INTO main (unit_name) VALUES ('наш')"));
            ours->beginWrite();
            ours->execute(QStringLiteral("UPDATE main SET quantity = 1"));
            ours->commit();
            QCOMPARE(ours->dataVersion(), v0);
            db.exec(QStringLiteral("INSERT INTO main (unit_name) VALUES ('чужд')"));
            const qint64 v1 = ours->dataVersion();
            QVERIFY(v1 != v0);
            QCOMPARE(ours->dataVersion(), v1);
            // Another's transaction counts once it commits, and not before.
            std::unique_ptr<DbEngine> other = engines::create(db.path);
            other->open(db.path);
            other->beginWrite();
            other->execute(QStringLiteral("DELETE FROM main WHERE unit_name = 'наш'"));
            QCOMPARE(ours->dataVersion(), v1);
            other->commit();
            const qint64 v2 = ours->dataVersion();
            QVERIFY(v2 != v1);
            // Connections that come and go (their counts kept for them) change nothing.
            other.reset();
            db.connect().reset();
            db.connect().reset();
            QCOMPARE(ours->dataVersion(), v2);
            ours->execute(QStringLiteral("DELETE FROM main"));
            QCOMPARE(ours->dataVersion(), v2);
        }
    }

    void newRowsAreCreatedInTheComputersTime()
    {
        // The file stamps a new row's creation in the local time of the computer that writes it;
        // so does the server, whatever its own zone. A zone far from UTC, without summer time.
        const QByteArray was = qgetenv("TZ");
        const auto restore = qScopeGuard([&] {
            if (was.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", was);
            tzset();
        });
        qputenv("TZ", "Asia/Kathmandu");
        tzset();
        for (const TestDb::Where where : {TestDb::File, TestDb::Server}) {
            TestDb db(where);
            auto conn = db.connect();
            auto t = TestDb::table(conn.get(), QStringLiteral("main"));
            t->Open();
            t->Append();
            t->FieldByName(QStringLiteral("unit_name"))->setAsString(QStringLiteral("нов"));
            t->Post();
            const QDateTime created = t->FieldByName(QStringLiteral("created"))->AsDateTime();
            QVERIFY(created.isValid());
            // Minutes apart at most; a wrong zone is hours apart.
            QVERIFY2(qAbs(created.secsTo(QDateTime::currentDateTime())) < 30 * 60, qPrintable(created.toString(Qt::ISODate)));
        }
    }

    // A new inventory's catalogue is read alike on the file and on the server: the same rows, the
    // same refusal of a wrong line (counted with the blank ones), and nothing made on a refusal.
    void catalogueReadAlikeOnBothEngines_data()
    {
        QTest::addColumn<QByteArray>("tsv");
        QTest::addColumn<QString>("refusal"); // %1: the catalogue's path
        QTest::newRow("rows") << QByteArray("марка\tмодел\tот\tдо\nAudi\tA4\t1994\t\n\nЛада\t2107\t\t2012\n") << QString();
        QTest::newRow("three cells") << QByteArray("h\nAudi\tA4\t1994\n") << QStringLiteral("Грешен ред 2 в каталога \"%1\".");
        QTest::newRow("after blank lines") << QByteArray("h\n\nAudi\tA4\t1\t2\n\nX\n") << QStringLiteral("Грешен ред 5 в каталога \"%1\".");
        QTest::newRow("mark too wide") << (QByteArray("h\nA\tB\t\t\n") + QByteArray(21, 'M') + "\tA\t\t\n")
                                       << QStringLiteral("Грешен ред 3 в каталога \"%1\".");
        QTest::newRow("model too wide") << (QByteArray("h\nA\t") + QByteArray(31, 'm') + "\t\t\n")
                                        << QStringLiteral("Грешен ред 2 в каталога \"%1\".");
        QTest::newRow("no file") << QByteArray() << QStringLiteral("Каталогът \"%1\" не може да бъде прочетен.");
    }
    void catalogueReadAlikeOnBothEngines()
    {
        QFETCH(QByteArray, tsv);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString catalogue = dir.filePath(QStringLiteral("models.tsv"));
        if (!tsv.isEmpty()) {
            QFile f(catalogue);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(tsv) == tsv.size());
        }
        ServerDb server(false);
        const QString file = dir.filePath(QStringLiteral("new.mdb"));
        QStringList made;
        for (const QString &database : {file, server.conninfo}) {
            std::unique_ptr<DbEngine> engine = engines::create(database);
            try {
                engine->createDatabase(database, catalogue);
                QVERIFY2(refusal.isEmpty(), qPrintable(database));
            } catch (const DaoError &e) {
                QCOMPARE(e.message(), refusal.arg(catalogue));
                if (database == server.conninfo)
                    QCOMPARE(engine->fileVersion(database).status, FileVersion::NotADatabase);
                continue;
            }
            engine->open(database);
            QString rows;
            for (const QString &sql : {QStringLiteral("SELECT mark_name, model_name, first_date, last_date FROM models ORDER BY id"),
                                       QStringLiteral("SELECT user_name, pass_stars, password, comment FROM users ORDER BY id")}) {
                const std::unique_ptr<DbStatement> st = engine->prepare(sql);
                while (st->step())
                    for (int i = 0; i < st->columnCount(); ++i)
                        rows += (st->columnIsNull(i) ? QStringLiteral("<null>") : st->column(i).toString()) + QLatin1Char('|');
            }
            made << rows;
        }
        if (refusal.isEmpty()) {
            QCOMPARE(made.size(), 2);
            QCOMPARE(made[0], QStringLiteral("Audi|A4|1994|<null>|Лада|2107|<null>|2012|Admin|||Администратор: сменете паролата|"));
            QCOMPARE(made[1], made[0]);
        }
    }

    void databasesThatAreNoInventoryAreRefused()
    {
        ServerDb empty(false);
        TDaoDatabase db;
        db.setDatabase(empty.conninfo);
        QVERIFY_THROWS_EXCEPTION(DaoError, db.Open());
        QVERIFY(!db.Connected());
        db.setDatabase(empty.admin + QStringLiteral(" dbname=no_such_database_here"));
        QVERIFY_THROWS_EXCEPTION(DaoError, db.Open());
    }

    // Set up as a shop does: a role with a password owns the database and makes the inventory.
    void aRoleWithAPasswordOwnsTheInventory()
    {
        ServerDb s(false);
        const QString conninfo = s.ownedByPasswordRole();
        const QString refused = QStringLiteral("Сървърът на базата отказа достъп: ");
        const QString withoutPassword = s.conninfo + QStringLiteral(" user=") + QLatin1String(ServerDb::PasswordRole);
        for (const QString &wrong : {conninfo + QStringLiteral(" password=wrong"), withoutPassword}) {
            try {
                PgEngine().createDatabase(wrong);
                QFAIL("a wrong password was let in");
            } catch (const DaoError &e) {
                QVERIFY2(e.message().startsWith(refused), qPrintable(e.message()));
            }
            TDaoDatabase db;
            db.setDatabase(wrong);
            QVERIFY_THROWS_EXCEPTION(DaoError, db.Open());
            QVERIFY(!db.Connected());
        }
        QCOMPARE(s.text(QStringLiteral("SELECT to_regclass('main')::text")), QString());

        PgEngine().createDatabase(conninfo);
        TDaoDatabase db;
        db.setDatabase(conninfo);
        db.SmartOpen = false;
        db.Open();
        auto t = TestDb::table(&db, QStringLiteral("main"));
        t->Open();
        t->Append();
        t->FieldByName(QStringLiteral("unit_name"))->setAsString(QStringLiteral("Накладки"));
        t->Post();
        auto names = TestDb::table(&db, QStringLiteral("unit_name"));
        names->Open();
        QCOMPARE(names->Fields(0)->AsString(), QStringLiteral("Накладки"));
        QCOMPARE(s.text(QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = 'main'")),
                 QLatin1String(ServerDb::PasswordRole));
        PgEngine engine;
        engine.open(conninfo);
        engine.announce(QStringLiteral("КАСА-2"), QStringLiteral("Иван"));
        const auto connected = engine.connectedTo(conninfo);
        QVERIFY(connected && connected->size() == 2); // the database above, and this counter
        QCOMPARE(connected->last().computer, QStringLiteral("КАСА-2"));

        // Without a password in the setting, libpq's password file (readable by its owner alone)
        // gives it, to every connection of the counter: its pick lists' readers too.
        QTemporaryDir home;
        QFile passfile(home.filePath(QStringLiteral(".pgpass")));
        QVERIFY(passfile.open(QIODevice::WriteOnly) && passfile.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        passfile.write(QStringLiteral("*:*:*:%1:%2\n").arg(QLatin1String(ServerDb::PasswordRole), QLatin1String(ServerDb::Password)).toUtf8());
        passfile.close();
        qputenv("PGPASSFILE", QFile::encodeName(passfile.fileName()));
        const auto unset = qScopeGuard([] { qunsetenv("PGPASSFILE"); });
        TDaoDatabase fromFile;
        fromFile.setDatabase(withoutPassword);
        fromFile.Open();
        auto listed = TestDb::table(&fromFile, QStringLiteral("unit_name"));
        listed->Open();
        QCOMPARE(listed->Fields(0)->AsString(), QStringLiteral("Накладки"));
    }
};

QTEST_GUILESS_MAIN(TestPgEngine)
#include "tst_pgengine.moc"
