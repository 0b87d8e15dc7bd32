// What the Qt window adds to the front-end core's rules for its input fields (those are tested
// in tests/front): path_from_text, and the segment size spin field.
#include "app/path_from_text.h"
#include "app/segment_size_field.h"
#include "tests/app/offscreen_test_main.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

using namespace tranchette::app;

// Qt Test runs the private slots as test functions; spin_field_steps runs once for each row that
// spin_field_steps_data adds.
class InputTest : public QObject {
    Q_OBJECT
private slots:
    void path_from_text_reaches_non_ascii_names();
    void spin_field_keeps_any_typed_text();
    void spin_field_steps_data();
    void spin_field_steps();
};

void InputTest::path_from_text_reaches_non_ascii_names() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The emoji lies outside the 16-bit range, so QString holds it as two code units; a conversion
    // that treats units one by one, or goes through a narrow code page, would not find the file.
    const QString folder = QString::fromUtf8("donn\u00e9es \u4e2d\u6587 \U0001F600");
    const QString file = QString::fromUtf8("relev\u00e9_\U0001F600.json");
    QVERIFY(QDir(root.path()).mkdir(folder));
    const QString full = root.path() + QLatin1Char('/') + folder + QLatin1Char('/') + file;
    QFile created(full);
    QVERIFY(created.open(QIODevice::WriteOnly));
    created.close();

    const std::filesystem::path path = path_from_text(full);
    QVERIFY(std::filesystem::is_regular_file(path));
    const std::u8string name = path.filename().u8string();
    // u8string() yields char8_t, which QByteArray does not take, so the same bytes are viewed as
    // char and compared as UTF-8.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(name.data()), qsizetype(name.size())),
             file.toUtf8());
    QVERIFY(path_from_text(QString()).empty());
}

void InputTest::spin_field_keeps_any_typed_text() {
    SegmentSizeField field;
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.setFocus();
    field.clear();
    const QString typed = QStringLiteral("12 ab.5e-");
    QTest::keyClicks(&field, typed);
    QCOMPARE(field.text(), typed);
    // Neither Enter nor leaving the field corrects the text.
    QTest::keyClick(&field, Qt::Key_Return);
    // Losing focus is the second moment at which a spin box normally corrects its text; the field
    // must hold the focus first, hence setFocus() above.
    field.clearFocus();
    QCOMPARE(field.text(), typed);
}

void InputTest::spin_field_steps_data() {
    QTest::addColumn<QString>("start");
    // The key travels as an int column and is cast back to Qt::Key in spin_field_steps.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("up inside") << "2000" << int(Qt::Key_Up) << "2001";
    QTest::newRow("down inside") << "2000" << int(Qt::Key_Down) << "1999";
    QTest::newRow("page up moves ten") << "2000" << int(Qt::Key_PageUp) << "2010";
    QTest::newRow("up with spaces around") << " 2000 " << int(Qt::Key_Up) << "2001";
    QTest::newRow("up at the last value") << "999999" << int(Qt::Key_Up) << "999999";
    QTest::newRow("down at the first value") << "1000" << int(Qt::Key_Down) << "1000";
    // A value outside 1000 to 999999 does not move by one but goes to the nearest bound, whichever
    // key is pressed: 5000000 gives 999999 for Down as well as Up.
    QTest::newRow("down from 5000000") << "5000000" << int(Qt::Key_Down) << "999999";
    QTest::newRow("up from 5000000") << "5000000" << int(Qt::Key_Up) << "999999";
    QTest::newRow("up from below") << "5" << int(Qt::Key_Up) << "1000";
    QTest::newRow("down from below") << "-5" << int(Qt::Key_Down) << "1000";
    QTest::newRow("page down near the first value") << "1003" << int(Qt::Key_PageDown) << "1000";
    // Twenty digits exceed even a 64-bit integer, yet the text must still count as too large and
    // not as no number, which would give 1000 as in the rows below.
    QTest::newRow("up from huge") << "99999999999999999999" << int(Qt::Key_Up) << "999999";
    QTest::newRow("up from letters") << "abc" << int(Qt::Key_Up) << "1000";
    QTest::newRow("down from empty") << "" << int(Qt::Key_Down) << "1000";
}

void InputTest::spin_field_steps() {
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(QString, expected);
    SegmentSizeField field;
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.setFocus();
    // The start text is set directly rather than typed, so the key below is the only key event the
    // field receives.
    field.set_text(start);
    QTest::keyClick(&field, static_cast<Qt::Key>(key));
    QCOMPARE(field.text(), expected);
}

TRANCHETTE_OFFSCREEN_TEST_MAIN(InputTest)
#include "input_test.moc"
