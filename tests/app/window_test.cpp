// The main window driven as a user would: typing into its fields, clicking its buttons, and
// answering its pop-ups through recording dialogs.
#include "main_window.h"
#include "offscreen_test_main.h"
#include "segment_size_field.h"
#include "window_dialogs.h"
#include "window_job_reporter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>

namespace {

// Generous limit for a job on a loaded machine; nothing is measured against it.
constexpr int job_timeout_ms = 120000;

/// What the window showed through its dialogs, and what the choosers answer next.
struct DialogLog {
    QStringList errors;
    QStringList messages; ///< "title: text"
    QList<bool> split_enabled_during_message;
    QString input_choice;
    QString output_choice;
};

/// Dialogs that record each pop-up and return at once, as if the user had dismissed it.
WindowDialogs recording_dialogs(DialogLog& log) {
    WindowDialogs dialogs;
    dialogs.show_error = [&log](QWidget*, const QString& text) { log.errors.append(text); };
    dialogs.show_message = [&log](QWidget* parent, const QString& title, const QString& text) {
        log.messages.append(title + QStringLiteral(": ") + text);
        log.split_enabled_during_message.append(
            parent->findChild<QPushButton*>(QStringLiteral("Split JSON"))->isEnabled());
    };
    dialogs.choose_input_file = [&log](QWidget*) { return log.input_choice; };
    dialogs.choose_output_dir = [&log](QWidget*) { return log.output_choice; };
    return dialogs;
}

/// One window with recording dialogs, shown, and direct handles on its elements.
struct WindowUnderTest {
    DialogLog log;
    std::unique_ptr<MainWindow> window;
    QLineEdit* input = nullptr;
    QLineEdit* output = nullptr;
    SegmentSizeField* segment_size = nullptr;
    QPushButton* split = nullptr;
    QPushButton* exit = nullptr;
    QLabel* status = nullptr;
    QProgressBar* progress = nullptr;
    QStringList statuses; ///< every status text, in the order shown

    WindowUnderTest() : window(std::make_unique<MainWindow>(recording_dialogs(log))) {
        input = window->findChild<QLineEdit*>(QStringLiteral("-INPUT-"));
        output = window->findChild<QLineEdit*>(QStringLiteral("-OUTPUT-"));
        segment_size = window->findChild<SegmentSizeField*>(QStringLiteral("-SEGMENT_SIZE-"));
        split = window->findChild<QPushButton*>(QStringLiteral("Split JSON"));
        exit = window->findChild<QPushButton*>(QStringLiteral("Exit"));
        status = window->findChild<QLabel*>(QStringLiteral("-STATUS-"));
        progress = window->findChild<QProgressBar*>(QStringLiteral("-PROGRESS-"));
        QObject::connect(window.get(), &MainWindow::status_changed,
                         [this](const QString& text) { statuses.append(text); });
        window->show();
    }

    bool complete() const {
        return input && output && segment_size && split && exit && status && progress;
    }
};

/// Replaces the text of `field` by typing `text` into it.
void type_into(QWidget* field, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->clear();
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) {
        spin->clear();
    }
    QTest::keyClicks(field, text);
}

/// Writes a record-mode document with `count` records to `path`.
bool write_records_document(const QString& path, int count) {
    QByteArray text = R"({"@odata.context": "https://example.test/odata/$metadata#Items", )"
                      R"("value": [)";
    for (int i = 1; i <= count; ++i) {
        if (i > 1) {
            text += ", ";
        }
        text += R"({"Id": )" + QByteArray::number(i) + R"(, "Name": "item )" +
                QByteArray::number(i) + R"("})";
    }
    text += "]}";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool write_text(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

/// Every entry of `dir`, hidden ones included, sorted.
QStringList all_entries(const QString& dir) {
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

/// The record-mode segment names base_segment_1.json .. base_segment_{count}.json, sorted.
QStringList record_segment_names(const QString& base, int count) {
    QStringList names;
    for (int k = 1; k <= count; ++k) {
        names.append(base + QStringLiteral("_segment_") + QString::number(k) +
                     QStringLiteral(".json"));
    }
    names.sort();
    return names;
}

/// Reads a segment file that must be complete: valid JSON ending with "}" and a line end.
/// Returns its "value" array; fails the test otherwise.
QJsonArray read_complete_segment(const QString& path, bool& ok) {
    ok = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("cannot open %s", qPrintable(path));
        return {};
    }
    const QByteArray text = file.readAll();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning("%s is not a JSON object: %s", qPrintable(path), qPrintable(error.errorString()));
        return {};
    }
    // The engine ends lines the platform's way.
    if (!text.endsWith("}\n") && !text.endsWith("}\r\n")) {
        qWarning("%s does not end with a closing brace and a line end", qPrintable(path));
        return {};
    }
    ok = true;
    return document.object().value(QStringLiteral("value")).toArray();
}

/// "Exit" or the window's close box.
void close_window(WindowUnderTest& ui, bool by_exit_button) {
    if (by_exit_button) {
        QTest::mouseClick(ui.exit, Qt::LeftButton);
    } else {
        ui.window->close();
    }
}

/// Runs the application's event loop as the program does; returns its exit code once the
/// loop ends, or 1 if it is still running after job_timeout_ms.
int run_program_loop() {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(job_timeout_ms);
    return QApplication::exec();
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void opens_with_its_elements_and_initial_values();
    void theme_is_light_grey();
    void input_errors_data();
    void input_errors();
    void choosers_fill_the_field_beside_them();
    void successful_job_data();
    void successful_job();
    void failed_job_data();
    void failed_job();
    void closing_when_idle_data();
    void closing_when_idle();
    void closing_during_job_data();
    void closing_during_job();
    void reporter_keeps_call_order_across_threads();
    void pop_ups_are_modal_with_one_button();
    void real_pop_ups_return_when_dismissed();
    void choosers_offer_json_files_and_folders();
};

void WindowTest::opens_with_its_elements_and_initial_values() {
    WindowUnderTest ui;
    QVERIFY(ui.complete());
    QVERIFY(QTest::qWaitForWindowExposed(ui.window.get()));
    QCOMPARE(ui.window->windowTitle(), QStringLiteral("Tranchette"));

    QStringList label_texts;
    for (const QLabel* label : ui.window->findChildren<QLabel*>()) {
        label_texts.append(label->text());
    }
    for (const char* text : {"Select Input JSON File:", "Select Output Directory:",
                             "Set Segment Size (Records per/file):"}) {
        QVERIFY2(label_texts.contains(QLatin1String(text)), text);
    }
    QCOMPARE(ui.split->text(), QStringLiteral("Split JSON"));
    QCOMPARE(ui.exit->text(), QStringLiteral("Exit"));
    QVERIFY(ui.split->isEnabled());
    QVERIFY(ui.window->findChild<QPushButton*>(QStringLiteral("-INPUT_BROWSE-")));
    QVERIFY(ui.window->findChild<QPushButton*>(QStringLiteral("-OUTPUT_BROWSE-")));

    QCOMPARE(ui.input->text(), QString());
    QCOMPARE(ui.output->text(), QString());
    QCOMPARE(ui.segment_size->text(), QStringLiteral("5000000"));
    QCOMPARE(ui.status->text(), QStringLiteral("Total Items: 0"));
    QCOMPARE(ui.progress->orientation(), Qt::Horizontal);
    QCOMPARE(ui.progress->minimum(), 0);
    QCOMPARE(ui.progress->maximum(), 100);
    QCOMPARE(ui.progress->value(), 0);
    QCOMPARE(ui.progress->height(), 20);

    const int digit = QFontMetrics(ui.input->font()).horizontalAdvance(QLatin1Char('0'));
    QVERIFY(ui.input->width() >= 45 * digit);
    QVERIFY(ui.output->width() >= 45 * digit);
    QVERIFY(ui.status->width() >= 40 * digit);
    QVERIFY(ui.status->height() >= 2 * QFontMetrics(ui.status->font()).lineSpacing());
}

void WindowTest::theme_is_light_grey() {
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
    const QColor window = QApplication::palette().color(QPalette::Window);
    QVERIFY(window.red() == window.green() && window.green() == window.blue());
    QVERIFY(window.red() >= 200 && window.red() < 255);
}

// Which path a field receives in the input error cases.
enum class PathKind { empty, missing, file, directory };

void WindowTest::input_errors_data() {
    QTest::addColumn<QString>("segment_size"); // a null text leaves the initial 5000000
    QTest::addColumn<PathKind>("input");
    QTest::addColumn<PathKind>("output");
    QTest::addColumn<QString>("expected");
    const QString not_integer = QStringLiteral("Segment size must be an integer.");
    const QString bad_input =
        QStringLiteral("Invalid input JSON file. Please select a valid file.");
    const QString bad_output =
        QStringLiteral("Invalid output directory. Please select a valid directory.");
    const QString untouched;
    QTest::newRow("letters before invalid paths")
        << "abc" << PathKind::missing << PathKind::missing << not_integer;
    QTest::newRow("decimal point") << "1.0" << PathKind::file << PathKind::directory << not_integer;
    QTest::newRow("exponent") << "1e3" << PathKind::file << PathKind::directory << not_integer;
    QTest::newRow("empty size") << "" << PathKind::file << PathKind::directory << not_integer;
    QTest::newRow("spaces only") << "   " << PathKind::file << PathKind::directory << not_integer;
    QTest::newRow("empty input, initial size")
        << untouched << PathKind::empty << PathKind::directory << bad_input;
    QTest::newRow("missing input before missing output")
        << "5" << PathKind::missing << PathKind::missing << bad_input;
    QTest::newRow("directory as input")
        << "5" << PathKind::directory << PathKind::directory << bad_input;
    QTest::newRow("empty output") << "5" << PathKind::file << PathKind::empty << bad_output;
    QTest::newRow("missing output") << "5" << PathKind::file << PathKind::missing << bad_output;
    QTest::newRow("file as output") << "5" << PathKind::file << PathKind::file << bad_output;
}

void WindowTest::input_errors() {
    QFETCH(QString, segment_size);
    QFETCH(PathKind, input);
    QFETCH(PathKind, output);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString document = root.filePath(QStringLiteral("export.json"));
    QVERIFY(write_records_document(document, 12));
    const QString out_dir = root.filePath(QStringLiteral("out"));
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("out")));
    auto path_for = [&](PathKind kind) {
        switch (kind) {
        case PathKind::empty:
            return QString();
        case PathKind::missing:
            return root.filePath(QStringLiteral("missing.json"));
        case PathKind::file:
            return document;
        case PathKind::directory:
            return out_dir;
        }
        return QString();
    };

    WindowUnderTest ui;
    QVERIFY(ui.complete());
    type_into(ui.input, path_for(input));
    type_into(ui.output, path_for(output));
    if (!segment_size.isNull()) {
        type_into(ui.segment_size, segment_size);
    }
    QTest::mouseClick(ui.split, Qt::LeftButton);

    QCOMPARE(ui.log.errors, QStringList{expected});
    QVERIFY(ui.log.messages.isEmpty());
    QVERIFY(!ui.window->job_running());
    QVERIFY(ui.split->isEnabled());
    QVERIFY(ui.statuses.isEmpty());
    QCOMPARE(ui.status->text(), QStringLiteral("Total Items: 0"));
    QCOMPARE(ui.progress->value(), 0);
    QCOMPARE(all_entries(out_dir), QStringList());
    // The fields keep what was typed.
    QCOMPARE(ui.input->text(), path_for(input));
    QCOMPARE(ui.output->text(), path_for(output));
    QCOMPARE(ui.segment_size->text(),
             segment_size.isNull() ? QStringLiteral("5000000") : segment_size);
}

void WindowTest::choosers_fill_the_field_beside_them() {
    WindowUnderTest ui;
    QVERIFY(ui.complete());
    auto* input_browse = ui.window->findChild<QPushButton*>(QStringLiteral("-INPUT_BROWSE-"));
    auto* output_browse = ui.window->findChild<QPushButton*>(QStringLiteral("-OUTPUT_BROWSE-"));
    QVERIFY(input_browse && output_browse);

    ui.log.input_choice = QString::fromUtf8("/data/relev\u00e9 \u4e2d\u6587 \U0001F600.json");
    ui.log.output_choice = QString::fromUtf8("/data/sortie \U0001F600");
    QTest::mouseClick(input_browse, Qt::LeftButton);
    QTest::mouseClick(output_browse, Qt::LeftButton);
    QCOMPARE(ui.input->text(), ui.log.input_choice);
    QCOMPARE(ui.output->text(), ui.log.output_choice);

    // Cancelling a chooser leaves its field as it was.
    ui.log.input_choice.clear();
    ui.log.output_choice.clear();
    QTest::mouseClick(input_browse, Qt::LeftButton);
    QTest::mouseClick(output_browse, Qt::LeftButton);
    QCOMPARE(ui.input->text(), QString::fromUtf8("/data/relev\u00e9 \u4e2d\u6587 \U0001F600.json"));
    QCOMPARE(ui.output->text(), QString::fromUtf8("/data/sortie \U0001F600"));
}

void WindowTest::successful_job_data() {
    QTest::addColumn<QString>("segment_size");  // a null text leaves the initial 5000000
    QTest::addColumn<QString>("folder");        // holds the input and the output directory
    QTest::addColumn<QString>("base");          // the input file's name without ".json"
    QTest::addColumn<bool>("through_choosers"); // paths chosen rather than typed
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QList<int>>("bar_values");
    QTest::addColumn<QList<int>>("records_per_file");

    const QString opening = QStringLiteral("Opening JSON...Please be patient for large files!");
    const QString enumerating =
        QStringLiteral("Enumerating items...Please be patient for large files!");
    const QString segmenting =
        QStringLiteral("Segmenting items in JSON...Please be patient for large files!");
    const QStringList three_files = {opening,
                                     enumerating,
                                     QStringLiteral("Total Items: 12"),
                                     segmenting,
                                     QStringLiteral("Total Items: 12 Processed: 33.33%"),
                                     QStringLiteral("Total Items: 12 Processed: 66.67%"),
                                     QStringLiteral("Total Items: 12 Processed: 100.0%")};
    const QStringList one_file = {opening, enumerating, QStringLiteral("Total Items: 12"),
                                  segmenting, QStringLiteral("Total Items: 12 Processed: 100.0%")};

    QTest::newRow("five per file")
        << "5"
        << "plain"
        << "export" << false << three_files << QList<int>{33, 66, 100} << QList<int>{5, 5, 2};
    QTest::newRow("initial size") << QString() << "plain"
                                  << "export" << false << one_file << QList<int>{100}
                                  << QList<int>{12};
    QTest::newRow("spaces around the size")
        << " 250 "
        << "plain"
        << "export.final" << false << one_file << QList<int>{100} << QList<int>{12};
    QTest::newRow("size beyond 64 bits")
        << "99999999999999999999"
        << "plain"
        << "export" << false << one_file << QList<int>{100} << QList<int>{12};
    QTest::newRow("non-ASCII names")
        << "+5" << QString::fromUtf8("donn\u00e9es \u4e2d\u6587 \U0001F600")
        << QString::fromUtf8("relev\u00e9_\U0001F600") << true << three_files
        << QList<int>{33, 66, 100} << QList<int>{5, 5, 2};
}

void WindowTest::successful_job() {
    QFETCH(QString, segment_size);
    QFETCH(QString, folder);
    QFETCH(QString, base);
    QFETCH(bool, through_choosers);
    QFETCH(QStringList, statuses);
    QFETCH(QList<int>, bar_values);
    QFETCH(QList<int>, records_per_file);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(folder + QStringLiteral("/out")));
    const QString input = root.filePath(folder + QLatin1Char('/') + base + QStringLiteral(".json"));
    const QString out_dir = root.filePath(folder + QStringLiteral("/out"));
    QVERIFY(write_records_document(input, 12));

    WindowUnderTest ui;
    QVERIFY(ui.complete());
    QSignalSpy bar(ui.progress, &QProgressBar::valueChanged);
    if (through_choosers) {
        ui.log.input_choice = input;
        ui.log.output_choice = out_dir;
        QTest::mouseClick(ui.window->findChild<QPushButton*>(QStringLiteral("-INPUT_BROWSE-")),
                          Qt::LeftButton);
        QTest::mouseClick(ui.window->findChild<QPushButton*>(QStringLiteral("-OUTPUT_BROWSE-")),
                          Qt::LeftButton);
    } else {
        type_into(ui.input, input);
        type_into(ui.output, out_dir);
    }
    if (!segment_size.isNull()) {
        type_into(ui.segment_size, segment_size);
    }
    QTest::mouseClick(ui.split, Qt::LeftButton);
    // The job's events reach the window only through its event queue, so nothing of the job
    // can have been handled yet.
    QVERIFY(!ui.split->isEnabled());
    QVERIFY(ui.window->job_running());

    QTRY_VERIFY_WITH_TIMEOUT(!ui.window->job_running(), job_timeout_ms);
    QVERIFY(ui.log.errors.isEmpty());
    QCOMPARE(ui.statuses, statuses);
    QCOMPARE(ui.status->text(), statuses.back());
    QList<int> shown;
    for (const QList<QVariant>& call : bar) {
        shown.append(call.front().toInt());
    }
    QCOMPARE(shown, bar_values);
    QCOMPARE(ui.log.messages.size(), 1);
    const QRegularExpression success(
        QStringLiteral(
            "^Success: Successfully split JSON into %1 segments in \\d+\\.\\d\\d?seconds$")
            .arg(records_per_file.size()));
    QVERIFY2(success.match(ui.log.messages.front()).hasMatch(),
             qPrintable(ui.log.messages.front()));
    // The pop-up comes before "Split JSON" is enabled again.
    QCOMPARE(ui.log.split_enabled_during_message, QList<bool>{false});
    QVERIFY(ui.split->isEnabled());

    QCOMPARE(all_entries(out_dir), record_segment_names(base, int(records_per_file.size())));
    for (int k = 1; k <= records_per_file.size(); ++k) {
        bool ok = false;
        const QJsonArray records = read_complete_segment(
            out_dir + QStringLiteral("/%1_segment_%2.json").arg(base).arg(k), ok);
        QVERIFY(ok);
        QCOMPARE(records.size(), records_per_file[k - 1]);
    }
}

void WindowTest::failed_job_data() {
    QTest::addColumn<QString>("segment_size");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("expected");
    const QByteArray twelve_records; // written by write_records_document
    QTest::newRow("minus five") << "-5" << twelve_records
                                << "Error: segment size must be at least 1, got -5";
    QTest::newRow("zero") << " 0 " << twelve_records
                          << "Error: segment size must be at least 1, got 0";
    QTest::newRow("huge negative")
        << "-99999999999999999999" << twelve_records
        << "Error: segment size must be at least 1, got -9223372036854775808";
    QTest::newRow("empty value") << "5" << QByteArray(R"({"@odata.context": "x", "value": []})")
                                 << "Error: nothing to split: 'value' is absent or empty";
    QTest::newRow("truncated document")
        << "5" << QByteArray(R"({"@odata.context": "x", "value": [)")
        << "Error: invalid JSON at line 1, column 35 (byte 34): unexpected end of input";
}

void WindowTest::failed_job() {
    QFETCH(QString, segment_size);
    QFETCH(QByteArray, document);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString input = root.filePath(QStringLiteral("export.json"));
    QVERIFY(document.isEmpty() ? write_records_document(input, 12) : write_text(input, document));
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("out")));
    const QString out_dir = root.filePath(QStringLiteral("out"));

    WindowUnderTest ui;
    QVERIFY(ui.complete());
    type_into(ui.input, input);
    type_into(ui.output, out_dir);
    type_into(ui.segment_size, segment_size);
    QTest::mouseClick(ui.split, Qt::LeftButton);
    QVERIFY(!ui.split->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(!ui.window->job_running(), job_timeout_ms);
    QVERIFY(ui.split->isEnabled());
    QVERIFY(ui.log.messages.isEmpty());
    QVERIFY(ui.log.errors.isEmpty());
    QVERIFY(!ui.statuses.isEmpty());
    QCOMPARE(ui.statuses.back(), expected);
    QCOMPARE(ui.status->text(), expected);
    QCOMPARE(all_entries(out_dir), QStringList());
}

void WindowTest::closing_when_idle_data() {
    QTest::addColumn<bool>("by_exit_button");
    QTest::newRow("Exit") << true;
    QTest::newRow("close box") << false;
}

void WindowTest::closing_when_idle() {
    QFETCH(bool, by_exit_button);
    WindowUnderTest ui;
    QVERIFY(ui.complete());
    QVERIFY(QTest::qWaitForWindowExposed(ui.window.get()));
    QTimer::singleShot(0, ui.window.get(), [&] { close_window(ui, by_exit_button); });
    QCOMPARE(run_program_loop(), 0);
    QVERIFY(!ui.window->isVisible());
    ui.window.reset();
}

void WindowTest::closing_during_job_data() {
    QTest::addColumn<bool>("by_exit_button");
    QTest::newRow("Exit") << true;
    QTest::newRow("close box") << false;
}

void WindowTest::closing_during_job() {
    QFETCH(bool, by_exit_button);
    // One record per file: thousands of files, so the job is still running when the window
    // closes after the first of them.
    constexpr int records = 20000;
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString input = root.filePath(QStringLiteral("export.json"));
    QVERIFY(write_records_document(input, records));
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("out")));
    const QString out_dir = root.filePath(QStringLiteral("out"));

    WindowUnderTest ui;
    QVERIFY(ui.complete());
    QVERIFY(QTest::qWaitForWindowExposed(ui.window.get()));
    type_into(ui.input, input);
    type_into(ui.output, out_dir);
    type_into(ui.segment_size, QStringLiteral("1"));

    // Close the window the moment the first file is reported, from within that status update.
    bool closed = false;
    const QString first_file_written = QStringLiteral("Total Items: %1 Processed: ").arg(records);
    QObject::connect(ui.window.get(), &MainWindow::status_changed, ui.window.get(),
                     [&](const QString& text) {
                         if (closed || !text.startsWith(first_file_written)) {
                             return;
                         }
                         closed = true;
                         close_window(ui, by_exit_button);
                     });
    QTest::mouseClick(ui.split, Qt::LeftButton);
    QCOMPARE(run_program_loop(), 0);
    QVERIFY(closed);
    QVERIFY(!ui.window->isVisible());

    // Destroying the window is what the program does once its loop has ended: it waits for the
    // job to finish the file it is writing.
    ui.window.reset();

    const QStringList entries = all_entries(out_dir);
    const auto written = int(entries.size());
    qInfo("stopped after %d of %d files", written, records);
    QVERIFY2(written >= 1 && written < records, qPrintable(QString::number(written)));
    // Only whole files, numbered from 1 without a gap: no temporary, no partial file.
    QCOMPARE(entries, record_segment_names(QStringLiteral("export"), written));
    for (const QString& name : entries) {
        bool ok = false;
        const QJsonArray value = read_complete_segment(out_dir + QLatin1Char('/') + name, ok);
        QVERIFY(ok);
        QCOMPARE(value.size(), 1);
    }
}

void WindowTest::reporter_keeps_call_order_across_threads() {
    QObject receiver;
    QStringList received;
    bool on_receiver_thread = true;
    auto note_thread = [&] {
        on_receiver_thread = on_receiver_thread && QThread::currentThread() == receiver.thread();
    };
    WindowJobReporter reporter(
        &receiver,
        [&](const QString& text) {
            note_thread();
            received.append(text);
        },
        [&](const QString& key, double payload) {
            note_thread();
            received.append(key + QLatin1Char(' ') + QString::number(payload));
        });

    constexpr int rounds = 2000;
    QStringList expected;
    for (int i = 0; i < rounds; ++i) {
        expected.append(QStringLiteral("Processed: %1% \u00e9").arg(i));
        expected.append(QStringLiteral("-UPDATE_PROGRESS- %1").arg(i));
    }
    std::thread job([&reporter] {
        for (int i = 0; i < rounds; ++i) {
            reporter.update_status("Processed: " + std::to_string(i) + "% \xc3\xa9");
            reporter.post_event("-UPDATE_PROGRESS-", i);
        }
    });
    job.join();
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), expected.size(), job_timeout_ms);
    QCOMPARE(received, expected);
    QVERIFY(on_receiver_thread);
}

void WindowTest::pop_ups_are_modal_with_one_button() {
    const auto error = make_error_box(nullptr, QStringLiteral("Segment size must be an integer."));
    QCOMPARE(error->windowTitle(), QStringLiteral("Error"));
    QCOMPARE(error->text(), QStringLiteral("Segment size must be an integer."));
    QCOMPARE(error->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(error->windowModality(), Qt::ApplicationModal);

    const auto success = make_message_box(nullptr, QStringLiteral("Success"),
                                          QStringLiteral("Successfully split JSON"));
    QCOMPARE(success->windowTitle(), QStringLiteral("Success"));
    QCOMPARE(success->text(), QStringLiteral("Successfully split JSON"));
    QCOMPARE(success->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(success->windowModality(), Qt::ApplicationModal);
}

void WindowTest::real_pop_ups_return_when_dismissed() {
    // The timer can fire only inside the pop-up's own event loop, once the pop-up is shown and
    // modal, so the answer never races the pop-up.
    QStringList answered;
    std::function<void()> answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            QTimer::singleShot(10, answer);
            return;
        }
        answered.append(box->windowTitle() + QStringLiteral(": ") + box->text());
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    };
    const WindowDialogs dialogs = modal_dialogs();
    QTimer::singleShot(0, answer);
    dialogs.show_error(nullptr, QStringLiteral("Invalid output directory."));
    QTimer::singleShot(0, answer);
    dialogs.show_message(nullptr, QStringLiteral("Success"), QStringLiteral("Done"));
    QCOMPARE(answered, (QStringList{QStringLiteral("Error: Invalid output directory."),
                                    QStringLiteral("Success: Done")}));
}

void WindowTest::choosers_offer_json_files_and_folders() {
    const auto file_dialog = make_input_file_dialog(nullptr);
    QCOMPARE(file_dialog->nameFilters(),
             (QStringList{QStringLiteral("JSON files (*.json)"), QStringLiteral("All files (*)")}));
    QCOMPARE(file_dialog->selectedNameFilter(), QStringLiteral("JSON files (*.json)"));
    QCOMPARE(file_dialog->fileMode(), QFileDialog::ExistingFile);

    const auto folder_dialog = make_output_dir_dialog(nullptr);
    QCOMPARE(folder_dialog->fileMode(), QFileDialog::Directory);
    QVERIFY(folder_dialog->testOption(QFileDialog::ShowDirsOnly));
}

TRANCHETTE_OFFSCREEN_TEST_MAIN(WindowTest)
#include "window_test.moc"
