// The roster's cursor rules and fixed fields.
#include "platform/cp932.h"
#include "roster/Tslist.h"

#include <QTest>

namespace {

// The roster as "name,name,...|current name", built from a script of operations:
// "+x" adds x, "s3" selects 3, "r" removes the current entry, "c" clears.
QByteArray run(const QList<QByteArray>& script) {
    // The script runs on a fresh list, so a case depends on nothing but its own steps. A step that
    // matches no branch below is skipped without failing the test.
    TUserList list;
    for (const QByteArray& step : script) {
        if (step.startsWith('+')) {
            list.Add();
            list.SetName(step.mid(1));
        } else if (step.startsWith('s')) {
            // A minus sign survives the conversion: "s-1" selects -1, which is how the cases reach
            // below zero.
            list.Select(step.mid(1).toInt());
        } else if (step == "r") {
            list.Remove();
        } else if (step == "c") {
            list.Clear();
        }
    }
    QByteArrayList names;
    const QByteArray current = list.Name(); // read before the walk below moves the cursor
    for (int i = 0; i < list.Count(); ++i)
        names.append(list.Select(i).Name());
    // Without a current entry Name() gives "0", so the part after the bar is "0" then. An entry
    // really named "0" would look the same, which is why the scripts name entries with letters.
    return names.join(',') + '|' + current;
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data. Each run builds its
// own list.
class UserListTest : public QObject {
    Q_OBJECT
private slots:
    void cursorRules_data() {
        QTest::addColumn<QList<QByteArray>>("script");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty list has no current") << QList<QByteArray>{} << QByteArray("|0");
        QTest::newRow("add makes the new entry current") << QList<QByteArray>{"+a", "+b"} << QByteArray("a,b|b");
        QTest::newRow("select inside") << QList<QByteArray>{"+a", "+b", "+c", "s1"} << QByteArray("a,b,c|b");
        // Three entries have indexes 0 to 2, so 3 is the first one out of range; the cursor stays
        // on b from the step before.
        QTest::newRow("select past the end keeps the cursor")
            << QList<QByteArray>{"+a", "+b", "+c", "s1", "s3"} << QByteArray("a,b,c|b");
        QTest::newRow("select below zero keeps the cursor")
            << QList<QByteArray>{"+a", "+b", "+c", "s1", "s-1"} << QByteArray("a,b,c|b");
        QTest::newRow("remove leaves no current") << QList<QByteArray>{"+a", "+b", "s0", "r"} << QByteArray("b|0");
        // The first removal leaves no current entry, so the second has nothing to act on and b
        // must survive.
        QTest::newRow("remove twice removes once") << QList<QByteArray>{"+a", "+b", "s0", "r", "r"} << QByteArray("b|0");
        QTest::newRow("remove the middle") << QList<QByteArray>{"+a", "+b", "+c", "s1", "r"} << QByteArray("a,c|0");
        // Adding d after the removal shows that the list still appends correctly behind b, its new
        // last entry.
        QTest::newRow("remove the last") << QList<QByteArray>{"+a", "+b", "+c", "r", "+d"} << QByteArray("a,b,d|d");
        QTest::newRow("remove the first, then walk")
            << QList<QByteArray>{"+a", "+b", "+c", "s0", "r", "s1"} << QByteArray("b,c|c");
        // Removing b leaves a,c,d,e. Index 3 is then e, and index 2, one step back from it, is d.
        QTest::newRow("select from the back after a remove")
            << QList<QByteArray>{"+a", "+b", "+c", "+d", "+e", "s1", "r", "s3", "s2"} << QByteArray("a,c,d,e|d");
        QTest::newRow("clear") << QList<QByteArray>{"+a", "+b", "+c", "c"} << QByteArray("|0");
        QTest::newRow("clear on empty") << QList<QByteArray>{"c"} << QByteArray("|0");
        // One entry with an empty name joins to nothing, just as no entries do; only the part
        // after the bar, empty instead of "0", tells the two apart.
        QTest::newRow("a new entry's name is empty, not 0") << QList<QByteArray>{"+"} << QByteArray("|");
    }
    void cursorRules() {
        QFETCH(QList<QByteArray>, script);
        QFETCH(QByteArray, expected);
        QCOMPARE(run(script), expected);
    }

    void addReturnsTheIndex() {
        TUserList list;
        QCOMPARE(list.Add(), 0);
        QCOMPARE(list.Add(), 1);
        QCOMPARE(list.Count(), 2);
    }

    // With no current entry the setters must change nothing and the getters give their fixed
    // defaults. The final count shows that no setter created an entry.
    void accessorsWithoutCurrent() {
        TUserList list;
        list.Add();
        list.Remove();
        list.SetName("x");
        list.SetAddress("1.2.3.4");
        list.SetAway(1);
        QCOMPARE(list.Name(), QByteArray("0"));
        QCOMPARE(list.Address(), QByteArray("0"));
        QCOMPARE(list.Away(), 0);
        QCOMPARE(list.Socket(), nullptr);
        QCOMPARE(list.Count(), 0);
    }

    void fieldsAreCut_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("storedBytes");
        QTest::newRow("300 single bytes keep 255") << QByteArray(300, 'x') << 255;
        // 127 double-byte characters are 254 bytes; the 128th would end at 256 and is left out.
        QTest::newRow("double-byte at the edge") << cp932::fromUnicode(QString(150, QChar(0x3042))) << 254;
        // The character would take bytes 255 and 256. Its first byte alone would fit, but half a
        // character must not be stored, so 254 remain.
        QTest::newRow("single then double-byte")
            << QByteArray(254, 'x') + cp932::fromUnicode(QStringLiteral("あ")) << 254;
        QTest::newRow("fits whole") << QByteArray(255, 'y') << 255;
    }
    void fieldsAreCut() {
        QFETCH(QByteArray, name);
        QFETCH(int, storedBytes);
        TUserList list;
        list.Add();
        list.SetName(name);
        QCOMPARE(list.Name(), name.left(storedBytes));
    }

    void addressIsCutAt63() {
        TUserList list;
        list.Add();
        list.SetAddress(QByteArray(100, '9'));
        QCOMPARE(list.Address(), QByteArray(63, '9'));
    }

    void walkingEveryIndexStaysOnTheRightEntry() {
        // The join sequence selects 0, 1, 2, ... in turn: each must land on its own entry,
        // from whichever end or cursor the walk starts.
        TUserList list;
        for (int i = 0; i < 50; ++i) {
            list.Add();
            // Each name is its own index, so landing on a wrong entry shows up as a wrong number.
            list.SetName(QByteArray::number(i));
        }
        // The order mixes both ends, single steps back and forward around the middle, and long
        // jumps either way.
        for (int i : {0, 49, 25, 24, 26, 1, 48, 10, 40})
            QCOMPARE(list.Select(i).Name(), QByteArray::number(i));
    }
};

QTEST_GUILESS_MAIN(UserListTest)
#include "user_list_test.moc"
