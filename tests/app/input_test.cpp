// The checks and conversions behind the three input fields: is_integer, to_segment_size,
// path_from_text, and the segment size spin field.
#include "is_integer.h"
#include "offscreen_test_main.h"
#include "path_from_text.h"
#include "segment_size.h"
#include "segment_size_field.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <filesystem>
#include <limits>

// Feeds tables of text to two free functions, compares the results exactly, then works a real spin
// field with synthetic keys. A slot whose name ends in _data builds rows, and Qt Test runs the
// slot of the same name without that ending once per row. That slot reads its row with QFETCH, by
// column name and type, so the names and types on both sides must agree. The path test and the
// typing test have no rows and set up what they need. The spin field tests create, show and focus
// a field of their own, so no text carries over between rows.
class InputTest : public QObject {
    Q_OBJECT
private slots:
    void is_integer_data();
    void is_integer();
    void to_segment_size_data();
    void to_segment_size();
    void path_from_text_reaches_non_ascii_names();
    void spin_field_keeps_any_typed_text();
    void spin_field_steps_data();
    void spin_field_steps();
};

void InputTest::is_integer_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("digits") << "5000000" << true;
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("leading zeros") << "007" << true;
    QTest::newRow("plus sign") << "+5" << true;
    QTest::newRow("minus sign") << "-5" << true;
    QTest::newRow("spaces around") << " 250 " << true;
    QTest::newRow("tab and newline around") << "\t42\n" << true;
    // Only the form of the text is judged, not its range: to_segment_size takes the same digits
    // and returns the largest 64-bit value.
    QTest::newRow("beyond 64 bits") << "99999999999999999999999" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("spaces only") << "   " << false;
    QTest::newRow("sign only") << "-" << false;
    QTest::newRow("two signs") << "+-5" << false;
    QTest::newRow("decimal point") << "1.0" << false;
    QTest::newRow("exponent") << "1e3" << false;
    QTest::newRow("trailing letter") << "12a" << false;
    QTest::newRow("letters") << "abc" << false;
    QTest::newRow("underscore separator") << "1_000" << false;
    QTest::newRow("comma separator") << "1,000" << false;
    QTest::newRow("space inside") << "1 000" << false;
    QTest::newRow("sign apart from digits") << "- 5" << false;
    QTest::newRow("hexadecimal") << "0x10" << false;
    // Unicode classes these and the fullwidth digits below as decimal digits, so a check built on
    // QChar::isDigit() would accept them. Only ASCII digits count here.
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0663\u0664") << false;
    QTest::newRow("fullwidth digits") << QString::fromUtf8("\uff11\uff12") << false;
    QTest::newRow("superscript two") << QString::fromUtf8("\u00b2") << false;
}

void InputTest::is_integer() {
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(::is_integer(text), expected);
}

void InputTest::to_segment_size_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected");
    // The values are typed qint64 because QTest rejects row data whose type differs from the
    // column's; a plain int literal would not do.
    constexpr qint64 max = std::numeric_limits<std::int64_t>::max();
    constexpr qint64 min = std::numeric_limits<std::int64_t>::min();
    QTest::newRow("digits") << "5000000" << qint64{5000000};
    QTest::newRow("spaces and plus") << " +250 " << qint64{250};
    QTest::newRow("minus five") << "-5" << qint64{-5};
    QTest::newRow("leading zeros") << "000123" << qint64{123};
    QTest::newRow("largest 64-bit") << "9223372036854775807" << max;
    // Out of range texts stop at the nearest limit instead of wrapping: 9223372036854775808 gives
    // 9223372036854775807.
    QTest::newRow("one above largest") << "9223372036854775808" << max;
    QTest::newRow("huge positive") << "99999999999999999999999" << max;
    QTest::newRow("smallest 64-bit") << "-9223372036854775808" << min;
    QTest::newRow("one below smallest") << "-9223372036854775809" << min;
    QTest::newRow("huge negative") << "-99999999999999999999999" << min;
    // Text that is no integer gives 0, the same as a typed "0", so the result alone cannot tell
    // the two apart; is_integer has to be asked first.
    QTest::newRow("not a whole number") << "1.5" << qint64{0};
}

void InputTest::to_segment_size() {
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    // The :: reaches the free function, which the slot of the same name hides. The cast is there
    // because QCOMPARE wants one type on both sides, and std::int64_t may be long where qint64 is
    // long long.
    QCOMPARE(static_cast<qint64>(::to_segment_size(text)), expected);
}

void InputTest::path_from_text_reaches_non_ascii_names() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The emoji lies outside the 16-bit range: a surrogate pair in the QString, four bytes in
    // UTF-8. A conversion through a narrow code page would lose it.
    const QString folder = QString::fromUtf8("donn\u00e9es \u4e2d\u6587 \U0001F600");
    const QString file = QString::fromUtf8("relev\u00e9_\U0001F600.json");
    QVERIFY(QDir(root.path()).mkdir(folder));
    const QString full = root.path() + QLatin1Char('/') + folder + QLatin1Char('/') + file;
    QFile created(full);
    QVERIFY(created.open(QIODevice::WriteOnly));
    created.close();

    const std::filesystem::path path = path_from_text(full);
    // Qt created the file and the standard library must now find it, which fails if the conversion
    // changed a character in the folder or file name.
    QVERIFY(std::filesystem::is_regular_file(path));
    // u8string() gives UTF-8 on every platform, while string() would use the platform's narrow
    // encoding.
    const std::u8string name = path.filename().u8string();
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
    // The space, the letters and the unfinished exponent are text that a stock QSpinBox would
    // refuse while it is typed.
    const QString typed = QStringLiteral("12 ab.5e-");
    QTest::keyClicks(&field, typed);
    QCOMPARE(field.text(), typed);
    // Neither Enter nor leaving the field corrects the text.
    QTest::keyClick(&field, Qt::Key_Return);
    // Losing focus is the second moment, after Return, at which a stock spin box replaces text it
    // cannot accept.
    field.clearFocus();
    QCOMPARE(field.text(), typed);
}

void InputTest::spin_field_steps_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("up inside") << "2000" << int(Qt::Key_Up) << "2001";
    QTest::newRow("down inside") << "2000" << int(Qt::Key_Down) << "1999";
    QTest::newRow("page up moves ten") << "2000" << int(Qt::Key_PageUp) << "2010";
    QTest::newRow("up with spaces around") << " 2000 " << int(Qt::Key_Up) << "2001";
    QTest::newRow("up at the last value") << "999999" << int(Qt::Key_Up) << "999999";
    QTest::newRow("down at the first value") << "1000" << int(Qt::Key_Down) << "1000";
    // 5000000 lies above the stepping range of 1000 to 999999, so one step down gives 4999999,
    // which is brought to 999999. One step up ends there too.
    QTest::newRow("down from 5000000") << "5000000" << int(Qt::Key_Down) << "999999";
    QTest::newRow("up from 5000000") << "5000000" << int(Qt::Key_Up) << "999999";
    QTest::newRow("up from below") << "5" << int(Qt::Key_Up) << "1000";
    QTest::newRow("down from below") << "-5" << int(Qt::Key_Down) << "1000";
    // Ten steps down from 1003 would be 993, so the result stops at 1000.
    QTest::newRow("page down near the first value") << "1003" << int(Qt::Key_PageDown) << "1000";
    QTest::newRow("up from huge") << "99999999999999999999" << int(Qt::Key_Up) << "999999";
    // Text that is no integer steps to the first value, whichever the direction, as the empty text
    // below does.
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
    field.set_text(start);
    QTest::keyClick(&field, static_cast<Qt::Key>(key));
    QCOMPARE(field.text(), expected);
}

TRANCHETTE_OFFSCREEN_TEST_MAIN(InputTest)
#include "input_test.moc"
