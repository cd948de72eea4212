// The settings window's loading and saving: what the settings file does to the controls and the
// main window, the written form, a round trip, saving into a folder that refuses the files, and
// grid layouts that are damaged or that drop, reorder and resize columns.
#include "AppFixture.h"
#include "GridLayout.h"
#include "Paths.h"
#include "base/Regional.h"
#include "ScriptedPrompts.h"
#include "Startup.h"
#include "TApplication.h"
#include "TDBGrid.h"
#include "module/uDM.h"
#include "uSettings.h"
#include "uVelostok.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <sys/stat.h>

class TestSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> mApp;
    QTemporaryDir *mRoot = nullptr;
    ScriptedPrompts *mPrompts = nullptr;

    QString bin(const QString &name = {}) const { return QDir(mRoot->filePath(QStringLiteral("Bin"))).filePath(name); }

    void writeSet(const QByteArray &bytes, const QString &name = QStringLiteral("set.dll"))
    {
        QFile f(bin(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void restart()
    {
        Startup::destroyAll();
        QVERIFY(Startup::createAll());
    }

private slots:
    void initTestCase() { initWindowTests(); }

    void init()
    {
        mApp = std::make_unique<AppFixture>(false);
        mRoot = &mApp->root;
        mPrompts = &mApp->prompts;
    }

    void cleanup()
    {
        mApp.reset();
        mRoot = nullptr;
        mPrompts = nullptr;
    }

    // The rules themselves are SettingsFile's; here, what loading does through the controls.
    void readingRules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("expected"); // text, or "on"/"off"/"disabled"
        QTest::newRow("key case ignored") << QByteArray("sp=Yes\r\n") << "cbxShowDel" << "on";
        QTest::newRow("archive No disables count") << QByteArray("AutoArchive=No\r\n") << "eArchiveCount" << "disabled";
        QTest::newRow("skin path empty") << QByteArray("SkinPath=\r\n") << "eSkinPath" << "..\\Skins\\MySkin.skn";
        QTest::newRow("skins exclude language") << QByteArray("ChangeLanguage=Yes\r\n") << "cbxChangeLanguage" << "disabled";
        QTest::newRow("language without skins") << QByteArray("ChangeLanguage=Yes\r\nSkins=No\r\n") << "cbxChangeLanguage" << "on";
    }

    void readingRules()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, control);
        QFETCH(QString, expected);
        writeSet(file);
        QVERIFY(Startup::createAll());
        QWidget *w = fSettings->findChild<QWidget *>(control);
        QVERIFY(w);
        if (expected == QLatin1String("disabled")) {
            QVERIFY(!w->isEnabled());
            if (auto *c = qobject_cast<QCheckBox *>(w))
                QVERIFY(!c->isChecked());
        } else if (auto *c = qobject_cast<QCheckBox *>(w)) {
            QCOMPARE(c->isChecked(), expected == QLatin1String("on"));
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            QCOMPARE(e->text(), expected);
        } else if (auto *b = qobject_cast<QComboBox *>(w)) {
            QCOMPARE(b->currentText(), expected);
        }
        if (control == QLatin1String("cbxChangeLanguage")) {
            fVelostok->show();
            QCOMPARE(fVelostok->action(QStringLiteral("Language1"))->isVisible(), expected == QLatin1String("on"));
        }
        // The special columns are off at every start.
        QVERIFY(!fSettings->cbxShowSpecial->isChecked());
    }

    void withoutASettingsFileNothingIsRead()
    {
        // A layout beside a missing settings file is not read either; a settings file under
        // another letter case is the same file.
        QList<TColumn> cols;
        TColumn c;
        c.FieldName = QStringLiteral("unit_name");
        c.Title = QStringLiteral("Име");
        cols << c;
        QFile g(bin(QStringLiteral("grid.ini")));
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write(GridLayout::save(cols));
        g.close();
        QVERIFY(Startup::createAll());
        QCOMPARE(fVelostok->DBGrid1->Columns().size(), 13);
        QCOMPARE(fSettings->eDataBase->text(), QStringLiteral("Velostok.MDB"));
        writeSet("SP=Yes\r\n", QStringLiteral("SET.DLL"));
        restart();
        QVERIFY(fSettings->cbxShowDel->isChecked());
        QCOMPARE(fVelostok->DBGrid1->Columns().size(), 1);
    }

    void saveAndLoadRoundTrip()
    {
        QVERIFY(Startup::createAll());
        TfSettings *s = fSettings;
        s->eDataBase->setText(QStringLiteral("D:\\Склад\\shop.mdb"));
        s->cbxDaoVersion->setEditText(QStringLiteral("3.5"));
        s->eArchiveCount->setEditText(QStringLiteral("9"));
        s->eSkinPath->setText(QStringLiteral("../Skins/Other.skn"));
        s->cbxShowDel->setChecked(true);
        s->cbAutoArchive->setChecked(false);
        s->cbSpeedButtons->setChecked(false);
        s->cbxPassByChange->setChecked(true);
        s->cbSkins->setChecked(false);
        s->cbxChangeLanguage->setChecked(true);
        s->cbxShowSpecial->setChecked(true);
        s->cbAutoRefresh->setChecked(false);
        writeSet("Database=old\r\nOther=kept?\r\n");
        s->SaveSettings();
        QVERIFY(mPrompts->messages.isEmpty());
        const QByteArray expected = QStringLiteral("Database=D:\\Склад\\shop.mdb\r\nDAOVersion=3.5\r\nArchiveCount=9\r\n"
                                                   "SkinPath=../Skins/Other.skn\r\nSP=Yes\r\nAutoArchive=No\r\n"
                                                   "SpeedButtons=No\r\nPassByChange=Yes\r\nChangeLanguage=Yes\r\nSkins=No\r\n"
                                                   "HistoryDays=365\r\nAutoRefresh=No\r\n")
                                        .toUtf8();
        QCOMPARE(readFile(bin(QStringLiteral("set.dll"))), expected);
        QCOMPARE(s->ServerSeting->toPlainText().split(QLatin1Char('\n')).size(), 12);
        restart();
        s = fSettings;
        QCOMPARE(s->eDataBase->text(), QStringLiteral("D:\\Склад\\shop.mdb"));
        QCOMPARE(s->cbxDaoVersion->currentText(), QStringLiteral("3.5"));
        QCOMPARE(s->eArchiveCount->currentText(), QStringLiteral("9"));
        QCOMPARE(s->eSkinPath->text(), QStringLiteral("../Skins/Other.skn"));
        QVERIFY(s->cbxShowDel->isChecked() && !s->cbAutoArchive->isChecked() && !s->cbSpeedButtons->isChecked()
                && s->cbxPassByChange->isChecked() && !s->cbSkins->isChecked() && s->cbxChangeLanguage->isChecked()
                && !s->cbAutoRefresh->isChecked());
        QVERIFY(!s->cbxShowSpecial->isChecked());
        QVERIFY(!s->eArchiveCount->isEnabled());
        // "&Отказ" reloads the file: a change made in the window is thrown away, except the
        // special-columns box, which the file does not hold.
        s->cbxShowDel->setChecked(false);
        s->cbxShowSpecial->setChecked(true);
        s->bCancel->click();
        QVERIFY(s->cbxShowDel->isChecked());
        QVERIFY(s->cbxShowSpecial->isChecked());
    }

    // A password in the Database setting: set.dll readable by its owner alone; without one, the
    // permissions of a new file, whatever the file had before.
    void aPasswordInTheSettingsIsTheOwnersAlone_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<int>("mode");
        QTest::newRow("keywords") << "host=server dbname=shop user=shop password=secret" << 0600;
        QTest::newRow("URI") << "postgresql://shop:secret@server/shop" << 0600;
        QTest::newRow("password file") << "host=server dbname=shop user=shop" << 0644;
        QTest::newRow("file") << "D:\\Склад\\password=1.mdb" << 0644;
    }

    void aPasswordInTheSettingsIsTheOwnersAlone()
    {
        QFETCH(QString, database);
        QFETCH(int, mode);
        const mode_t mask = ::umask(022);
        const auto restore = qScopeGuard([mask] { ::umask(mask); });
        QVERIFY(Startup::createAll());
        writeSet("Database=old\r\n");
        const QByteArray path = QFile::encodeName(bin(QStringLiteral("set.dll")));
        QVERIFY(::chmod(path.constData(), mode == 0600 ? 0644 : 0600) == 0);
        fSettings->eDataBase->setText(database);
        fSettings->SaveSettings();
        QVERIFY(mPrompts->messages.isEmpty());
        struct stat st = {};
        QVERIFY(::stat(path.constData(), &st) == 0 && int(st.st_mode & 0777) == mode);
        QVERIFY(readFile(bin(QStringLiteral("set.dll"))).startsWith((QStringLiteral("Database=") + database).toUtf8()));
    }

    void aFolderThatRefusesTheFiles()
    {
        QVERIFY(Startup::createAll());
        // A directory where a file should be cannot be replaced, even by root.
        QVERIFY(QDir().mkpath(bin(QStringLiteral("grid.ini"))));
        fSettings->cbxShowDel->setChecked(true);
        fSettings->SaveSettings();
        QCOMPARE(mPrompts->messages, QStringList{QStringLiteral("Програмата не може да съхрани промените.")});
        QVERIFY(!QFile::exists(bin(QStringLiteral("set.dll")))); // not written after grid.ini failed
        QVERIFY(fSettings->cbxShowDel->isChecked());              // nothing in memory lost
        QVERIFY(QDir(bin(QStringLiteral("grid.ini"))).removeRecursively());
        fSettings->SaveSettings();
        QCOMPARE(mPrompts->messages.size(), 1);
        QVERIFY(readFile(bin(QStringLiteral("set.dll"))).contains("SP=Yes\r\n"));
        // grid.ini refused after a good save: the settings file written before stays whole.
        const QByteArray before = readFile(bin(QStringLiteral("set.dll")));
        QVERIFY(QFile::remove(bin(QStringLiteral("grid.ini"))));
        QVERIFY(QDir().mkpath(bin(QStringLiteral("grid.ini"))));
        fSettings->cbxShowDel->setChecked(false);
        fSettings->SaveSettings();
        QCOMPARE(mPrompts->messages.size(), 2);
        QCOMPARE(readFile(bin(QStringLiteral("set.dll"))), before);
    }

    void toolBarSettingSurvivesAFailedFirstConnection()
    {
        // The database fails at the first show, so the settings window comes up before the
        // tool bar setting has been applied; closing it must not turn the setting back on.
        writeSet("Database=missing.mdb\r\nDAOVersion=3.6\r\nSpeedButtons=No\r\n");
        QVERIFY(Startup::createAll());
        mPrompts->onModal = [](QDialog *d) {
            d->close();
            return int(QDialog::Rejected);
        };
        fVelostok->show();
        QCOMPARE(mPrompts->modals, QStringList{QStringLiteral("fSettings")});
        QVERIFY(!fSettings->cbSpeedButtons->isChecked());
        QVERIFY(readFile(bin(QStringLiteral("set.dll"))).contains("SpeedButtons=No\r\n"));
    }

    void damagedLayoutsAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("layout");
        QList<TColumn> one;
        TColumn c;
        c.FieldName = QStringLiteral("unit_name");
        one << c << c;
        const QByteArray good = GridLayout::save(one);
        QTest::newRow("truncated") << good.left(good.size() / 2);
        QTest::newRow("garbage") << QByteArray("\x00\x01\x02 not a layout", 17);
        QTest::newRow("empty") << QByteArray();
        QByteArray wrongType = good;
        wrongType.replace("\"width\": 64", "\"width\": \"wide\"");
        QTest::newRow("wrong type") << wrongType;
        QByteArray otherFormat = good;
        otherFormat.replace("velostok-grid", "something-else");
        QTest::newRow("other format") << otherFormat;
        // Damaged numbers are refused, not read as some other value.
        QTest::newRow("fractional alignment") << QByteArray(good).replace("\"alignment\": 1,", "\"alignment\": 1.5,");
        QTest::newRow("no alignment flag") << QByteArray(good).replace("\"titleAlignment\": 4,", "\"titleAlignment\": 4096,");
        QTest::newRow("negative alignment") << QByteArray(good).replace("\"alignment\": 1,", "\"alignment\": -1,");
        QTest::newRow("width beyond int") << QByteArray(good).replace("\"width\": 64", "\"width\": 4294967360");
    }

    void damagedLayoutsAreIgnored()
    {
        QFETCH(QByteArray, layout);
        QVERIFY(!GridLayout::load(layout));
        writeSet("SP=No\r\n");
        QFile g(bin(QStringLiteral("grid.ini")));
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write(layout);
        g.close();
        QVERIFY(Startup::createAll());
        QCOMPARE(fVelostok->DBGrid1->Columns().size(), 13);
        QCOMPARE(fVelostok->DBGrid1->Columns().at(2).FieldName, QStringLiteral("unit_name"));
    }

    void aLayoutReadIsWrittenBackUnchanged()
    {
        TColumn c;
        c.FieldName = QStringLiteral("price");
        c.Alignment = Qt::AlignRight | Qt::AlignVCenter;
        c.TitleColor = QColor(10, 20, 30, 40);
        c.Color = QColor(Qt::darkGreen);
        c.Font = QFont(QStringLiteral("Sans Serif"), 11, QFont::Bold);
        c.PickList = QStringList{QStringLiteral("1,5"), QString()};
        QByteArray layout = GridLayout::save({c});
        // Colours in finer forms than the file's own are read at eight bits a channel.
        layout.replace("\"titleColour\": \"#280a141e\"", "\"titleColour\": \"#ff0000020\"");
        layout.replace("\"colour\": \"#ff008000\"", "\"colour\": \"#123456789abc\"");
        QVERIFY(layout.contains("#ff0000020") && layout.contains("#123456789abc"));
        const std::optional<QList<TColumn>> read = GridLayout::load(layout);
        QVERIFY(read);
        QCOMPARE(read->size(), 1);
        QCOMPARE(read->first().TitleColor, QColor::fromRgba(QColor::fromString(QStringLiteral("#ff0000020")).rgba()));
        QCOMPARE(read->first().Color, QColor::fromRgba(QColor::fromString(QStringLiteral("#123456789abc")).rgba()));
        QCOMPARE(read->first().Font, c.Font);
        QCOMPARE(read->first().Alignment, c.Alignment);
        const std::optional<QList<TColumn>> again = GridLayout::load(GridLayout::save(*read));
        QVERIFY(again);
        QCOMPARE(again->first().TitleColor, read->first().TitleColor);
        QCOMPARE(again->first().Color, read->first().Color);
        QCOMPARE(again->first().Font, read->first().Font);
        QCOMPARE(again->first().PickList.items(), c.PickList.items());
        QCOMPARE(GridLayout::save(*again), GridLayout::save(*read));
    }

    void aSavedLayoutIsHonouredAtTheNextStart()
    {
        QVERIFY(Startup::createAll());
        TDBGrid *grid = fVelostok->DBGrid1;
        QList<TColumn> cols = grid->Columns();
        cols.removeAt(12);              // deleted
        cols.move(2, 0);                // unit_name first
        cols[0].Width = 300;
        cols[0].Title = QStringLiteral("Name");
        cols[3].PickList = QStringList{QStringLiteral("1"), QStringLiteral("2")}; // quantity keeps its list
        cols[1].PickList = QStringList{QStringLiteral("typed")};                 // user_id: no data list
        cols[0].PickList = QStringList{QStringLiteral("from the data")};         // unit_name: rebuilt, not stored
        grid->setColumns(cols);
        fVelostok->close(); // closing saves
        QVERIFY(mPrompts->messages.isEmpty());
        restart();
        grid = fVelostok->DBGrid1;
        QCOMPARE(grid->Columns().size(), 12);
        QCOMPARE(grid->Columns().at(0).FieldName, QStringLiteral("unit_name"));
        QCOMPARE(grid->Columns().at(0).Width, 300);
        QCOMPARE(grid->Columns().at(0).Title, QStringLiteral("Name"));
        QCOMPARE(grid->Columns().at(0).TitleFont.bold(), true);
        QCOMPARE(grid->Columns().at(10).TitleColor, QColor(0, 0, 255));
        QCOMPARE(grid->Columns().at(3).PickList.items(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        QCOMPARE(grid->Columns().at(1).PickList.items(), QStringList{QStringLiteral("typed")});
        QVERIFY(grid->Columns().at(0).PickList.isEmpty());
        QCOMPARE(grid->columnWidth(0), 300);
        // The special columns are found by name; deleted falls back to position 12, which this
        // layout lacks: the first show reports it and leaves the tool bar step out.
        QCOMPARE(fVelostok->Inventory->specialColumns(), (QList<int>{10, 11, 12}));
        fSettings->cbSpeedButtons->setChecked(false);
        fVelostok->show();
        QCOMPARE(mPrompts->messages.size(), 1);
        QVERIFY(fVelostok->ToolBar1->isVisible());
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TestSettings t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_settings.moc"
