// The main window driven as a user would: typing into its fields, clicking its buttons, and
// answering its pop-ups through recording dialogs.
#include "app/main_window.h"
#include "app/segment_size_field.h"
#include "app/window_dialogs.h"
#include "app/window_job_reporter.h"
#include "tests/app/offscreen_test_main.h"
#include "tests/front/job_documents.h"
#include "tests/support/compressed_bytes.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

using namespace tranchette::app;

namespace {

// Generous limit for a job on a loaded machine; nothing is measured against it.
constexpr int job_timeout_ms = 120000;

/// What the window showed through its dialogs, and what the choosers answer next.
struct DialogLog {
    // Each list grows by one entry per call, in call order, so a test that compares a whole list
    // also proves that no further pop-up appeared.
    QStringList errors;
    QStringList messages;        ///< "title: text"
    QStringList message_folders; ///< the folder each pop-up offers to open
    // One entry per entry of messages. False means that "Split JSON" was still disabled when the
    // pop-up came.
    QList<bool> split_enabled_during_message;
    QString input_choice;
    QString output_choice;
    QStringList input_start_dirs; ///< where each chooser was asked to start
    QStringList output_start_dirs;
    QStringList questions; ///< "title: text" of each question whether to remove older files
    QList<int> messages_before_question; ///< how many pop-ups came before each question
    QList<bool> split_enabled_during_question;
    bool remove_answer = false;          ///< what the questions are answered
    std::function<void()> before_answer; ///< what happens while a question waits
};

/// Dialogs that record each pop-up and return at once, as if the user had dismissed it.
WindowDialogs recording_dialogs(DialogLog& log) {
    // The lambdas hold a reference to `log`, so the log must outlive the window these dialogs are
    // given to. WindowUnderTest ensures that by the order of its members.
    WindowDialogs dialogs;
    dialogs.show_error = [&log](QWidget*, const QString& text) { log.errors.append(text); };
    dialogs.show_message = [&log](QWidget* parent, const QString& title, const QString& text,
                                  const QString& folder) {
        log.messages.append(title + QStringLiteral(": ") + text);
        log.message_folders.append(folder);
        // The parent must be the window that owns the button, because the button is looked up
        // among the parent's children and used without a null check. Its state is read here,
        // inside the call, since it may change as soon as the dialog returns.
        log.split_enabled_during_message.append(
            parent->findChild<QPushButton*>(QStringLiteral("Split JSON"))->isEnabled());
    };
    dialogs.ask_to_remove = [&log](QWidget* parent, const QString& title, const QString& text) {
        log.questions.append(title + QStringLiteral(": ") + text);
        // Taken before the question returns, this count fixes the order of the two kinds of
        // pop-up, which are kept in separate lists. A 2 means that two messages had been shown by
        // then.
        log.messages_before_question.append(int(log.messages.size()));
        log.split_enabled_during_question.append(
            parent->findChild<QPushButton*>(QStringLiteral("Split JSON"))->isEnabled());
        // Runs between the question and its answer, so that a test can change the files on disk
        // while the user would still be thinking. It is skipped when the test sets nothing.
        if (log.before_answer) {
            log.before_answer();
        }
        return log.remove_answer;
    };
    dialogs.choose_input_file = [&log](QWidget*, const QString& start_dir) {
        log.input_start_dirs.append(start_dir);
        return log.input_choice;
    };
    dialogs.choose_output_dir = [&log](QWidget*, const QString& start_dir) {
        log.output_start_dirs.append(start_dir);
        return log.output_choice;
    };
    return dialogs;
}

/// One window with recording dialogs, shown, and direct handles on its elements.
struct WindowUnderTest {
    // Declared before the window, so it is constructed first and destroyed last; the window's
    // dialogs write into it by reference. The object must also stay where it was made, since the
    // dialogs refer to this log and the status connection below holds `this`.
    DialogLog log;
    std::unique_ptr<MainWindow> window;
    // The pointers from here to progress belong to the window and dangle once window.reset() has
    // run. After that a test may use only log, statuses and its own data.
    QLineEdit* input = nullptr;
    QLineEdit* output = nullptr;
    SegmentSizeField* segment_size = nullptr;
    QPushButton* split = nullptr;
    QPushButton* exit = nullptr;
    QLabel* status = nullptr;
    QProgressBar* progress = nullptr;
    QStringList statuses; ///< every status text, in the order shown

    // findChild matches both the object name and the type and returns null if either differs, so
    // renaming an element or changing its class shows up in complete(), not as a compile error.
    WindowUnderTest() : window(std::make_unique<MainWindow>(recording_dialogs(log))) {
        input = window->findChild<QLineEdit*>(QStringLiteral("-INPUT-"));
        output = window->findChild<QLineEdit*>(QStringLiteral("-OUTPUT-"));
        segment_size = window->findChild<SegmentSizeField*>(QStringLiteral("-SEGMENT_SIZE-"));
        split = window->findChild<QPushButton*>(QStringLiteral("Split JSON"));
        exit = window->findChild<QPushButton*>(QStringLiteral("Exit"));
        status = window->findChild<QLabel*>(QStringLiteral("-STATUS-"));
        progress = window->findChild<QProgressBar*>(QStringLiteral("-PROGRESS-"));
        // Connected only after the window has been constructed, so a status set by its constructor
        // is not recorded. That is why input_errors can expect an empty list while the label
        // already reads "Total Items: 0".
        QObject::connect(window.get(), &MainWindow::status_changed,
                         [this](const QString& text) { statuses.append(text); });
        window->show();
    }

    // To be checked before the handles are used: a null one would otherwise crash the test program
    // instead of failing one test.
    bool complete() const {
        return input && output && segment_size && split && exit && status && progress;
    }
};

/// Replaces the text of `field` by typing `text` into it.
void type_into(QWidget* field, const QString& text) {
    // keyClicks inserts at the cursor, so old text has to go first. A widget that is neither a
    // line edit nor a spin box is typed into without being cleared. An empty `text` just leaves
    // the field empty, which the cases with an empty path rely on.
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
    // Ids run from 1 to `count`, and the comma goes in front of each record but the first, so a
    // count of 2 gives {"Id": 1, "Name": "item 1"}, {"Id": 2, "Name": "item 2"}. A count of 0
    // would leave a valid empty array.
    for (int i = 1; i <= count; ++i) {
        if (i > 1) {
            text += ", ";
        }
        text += R"({"Id": )" + QByteArray::number(i) + R"(, "Name": "item )" +
                QByteArray::number(i) + R"("})";
    }
    text += "]}";
    QFile file(path);
    // A short write counts as failure too, so a full disk shows up as a failed preparation and not
    // as a puzzling result of the job.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool write_text(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

/// Every entry of `dir`, hidden ones included, sorted.
QStringList all_entries(const QString& dir) {
    // Folders and hidden entries are listed as well, so that a leftover temporary file or an
    // unexpected subfolder makes the comparison with the expected names fail.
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
    // Sorted as text to match the order of all_entries, not by number: for 12 files the order is
    // 1, 10, 11, 12, 2, 3 and so on, since "." sorts before "0" and "10" before "2".
    names.sort();
    return names;
}

/// Reads a segment file that must be complete: valid JSON ending with "}" and a line end.
/// Returns its "value" array; fails the test otherwise.
QJsonArray read_complete_segment(const QString& path, bool& ok) {
    // Set to false first, so each early return reports a failure, and to true only after the last
    // check. The caller has to test it, because an empty array is also what a well-formed file
    // without records yields.
    ok = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("cannot open %s", qPrintable(path));
        return {};
    }
    const QByteArray text = file.readAll();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // An array at the top level would parse without an error, so the object is checked separately.
    // A file cut off in the middle fails the parse.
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
    // A document without a "value" array gives an empty array here with `ok` still true; the
    // callers catch that by comparing the number of records.
    return document.object().value(QStringLiteral("value")).toArray();
}

/// "Exit" or the window's close box.
void close_window(WindowUnderTest& ui, bool by_exit_button) {
    // Both ways are expected to end the program alike, so the closing tests run once with each and
    // make the same checks.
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
    // The exit code 1 separates a loop that had to be stopped from one that ended by itself with
    // 0. The guard is a local object, so its timer is gone when the function returns and cannot
    // end a later loop.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(job_timeout_ms);
    return QApplication::exec();
}

/// Drags `urls` (offered as URLs and as text, as file managers do) onto the window at `at`, in
/// window coordinates, and drops them there; the window's own dispatch picks the widget that
/// takes the drop. Returns whether the drag was accepted and, if so, whether the drop was.
std::pair<bool, bool> drag_and_drop(QWidget& window, const QList<QUrl>& urls, QPoint at) {
    // The drag and drop events keep only a pointer to this data. It lives until the function
    // returns, and sendEvent handles each event before coming back, so the pointer stays valid
    // throughout.
    QMimeData data;
    data.setUrls(urls);
    QStringList texts;
    for (const QUrl& url : urls) {
        texts.append(url.toString());
    }
    data.setText(texts.join(QLatin1Char('\n')));
    // Events go to the native window and not to a child widget, so Qt finds the receiving widget
    // from the position just as in a real drag. The handle exists only once the window has been
    // created natively, so the window must have been shown.
    QWindow* handle = window.windowHandle();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &enter);
    // A drag that was refused on entry never becomes a drop. The leave event closes it, as the
    // platform would do when the pointer moves away.
    if (!enter.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(handle, &leave);
        return {false, false};
    }
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &drop);
    return {true, drop.isAccepted()};
}

/// The window's element that holds `widget` (a spin field's inner line edit gives the field).
QString element_name(const QWidget* widget, const QWidget* window) {
    // Climbs until the parent is the window itself, so the spin field's inner line edit ends at
    // "-SEGMENT_SIZE-". With no widget at all, or with the window itself, the climb reaches null
    // and the name is "(none)". The window's elements must be its direct children for this to give
    // their names.
    while (widget != nullptr && widget->parentWidget() != window) {
        widget = widget->parentWidget();
    }
    return widget == nullptr ? QStringLiteral("(none)") : widget->objectName();
}

/// export.json of 12 records and an empty folder "out" beside it, in a scratch folder.
struct ExportFolder {
    // Members are initialised in the order they are declared: the folder must exist before the
    // paths are formed from it, and both paths before `made` writes the document. The destructor
    // of `root` removes everything, so the object must outlive the job that uses it.
    QTemporaryDir root;
    QString input = root.filePath(QStringLiteral("export.json"));
    QString out_dir = root.filePath(QStringLiteral("out"));
    // False if any step failed; the && stops at the first failure. A test checks it before using
    // the paths.
    bool made = root.isValid() && write_records_document(input, 12) &&
                QDir(root.path()).mkdir(QStringLiteral("out"));
};

/// Types `size`, presses "Split JSON" and waits until the job's end has been handled.
bool run_job_of_size(WindowUnderTest& ui, const QString& size) {
    type_into(ui.segment_size, size);
    QTest::mouseClick(ui.split, Qt::LeftButton);
    // Waiting this way keeps handling events, which the window needs to learn that the job has
    // ended. True means only that no job is running: a click the window refused also returns true
    // at once, so callers check the messages or files as well.
    return QTest::qWaitFor([&] { return !ui.window->job_running(); }, job_timeout_ms);
}

QSettings chooser_settings() {
    // Opens the INI settings in user scope, whose path the test program's main has redirected to a
    // temporary folder. Clearing them therefore removes only what this test program stored.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tranchette"),
                     QStringLiteral("tranchette"));
}

/// How a document is stored in the compressed input cases.
enum class Packing { gzip, gzip_members, zstd, zstd_frames };

/// `document` packed as `packing` says: one gzip member, members of 100 bytes of text, one zstd
/// frame, or frames of 100 bytes after a skippable one; empty where the build has no zstd.
QByteArray packed(const std::string& document, Packing packing) {
    std::string bytes;
    switch (packing) {
    case Packing::gzip:
        bytes = tranchette::test::gzip_bytes(document);
        break;
    case Packing::gzip_members:
        // Text longer than 100 bytes is spread over several members, so the reader has to continue
        // after the end of the first one to see the whole document.
        bytes = tranchette::test::gzip_members(document, 100);
        break;
    case Packing::zstd:
        bytes = tranchette::test::zstd_bytes(document);
        break;
    case Packing::zstd_frames:
        bytes = tranchette::test::zstd_bytes(document, 100, true);
        break;
    }
    return QByteArray::fromStdString(bytes);
}

/// What one job through the window showed and wrote.
struct WindowRun {
    // Stays false if the window lacked an element or the job did not end in time. The other
    // members then hold little or nothing, so callers check this one first.
    bool ended = false;
    QStringList statuses;
    QList<int> bar_values;
    QStringList messages; ///< "title: text", the job's seconds written "<seconds>"
    QStringList message_folders;
    QStringList errors;
    QMap<QString, QByteArray> files; ///< every entry of the output folder and what it holds
};

/// Types `input`, `out_dir` and `size` into a new window, presses "Split JSON" and notes all the
/// window shows until the job's end has been handled.
WindowRun split_through_window(const QString& input, const QString& out_dir, const QString& size) {
    WindowUnderTest ui;
    WindowRun run;
    if (!ui.complete()) {
        return run;
    }
    // Attached before the click, because a change of the bar that comes before the spy exists
    // would be lost.
    QSignalSpy bar(ui.progress, &QProgressBar::valueChanged);
    type_into(ui.input, input);
    type_into(ui.output, out_dir);
    type_into(ui.segment_size, size);
    QTest::mouseClick(ui.split, Qt::LeftButton);
    run.ended = QTest::qWaitFor([&] { return !ui.window->job_running(); }, job_timeout_ms);
    // Copied out because the window and its log are destroyed when this function returns.
    run.statuses = ui.statuses;
    for (const QList<QVariant>& call : bar) {
        run.bar_values.append(call.front().toInt());
    }
    // The time taken differs from run to run and would make two equal runs look different.
    // "Successfully split JSON into 3 segments in 1.25seconds" becomes "... in <seconds>seconds",
    // while the rest of the text stays exact.
    const QRegularExpression seconds(QStringLiteral(" in \\d+\\.\\d\\d?seconds$"));
    // Taken by value, since replace() changes the string in place and the log should keep the
    // original.
    for (QString message : ui.log.messages) {
        run.messages.append(message.replace(seconds, QStringLiteral(" in <seconds>seconds")));
    }
    run.message_folders = ui.log.message_folders;
    run.errors = ui.log.errors;
    for (const QString& name : all_entries(out_dir)) {
        QFile file(out_dir + QLatin1Char('/') + name);
        // A folder in the output cannot be opened as a file and is noted as "(unreadable)", so it
        // still appears among the entries instead of being passed over.
        run.files.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : "(unreadable)");
    }
    return run;
}

// Two elements with 3 and 1 media entries: the window splits it in media mode.
const std::string media_document =
    R"({"@odata.context": "c", "value": [{"id": 1, "Media": [{"u": "a\/b"}, {"u": "c"}, )"
    R"({"u": "d"}], "tail": [1, [2e400]]}, {"id": 2, "Media": [{"u": "e"}]}]})";

} // namespace

// The slots run in the order declared here, within one process, and share the application, the
// clipboard and the stored chooser folders. A test that depends on any of these must reset it
// first. A slot ending in _data supplies the rows for the slot of the same name without that
// ending.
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
    void closing_when_idle_data();
    void closing_when_idle();
    void closing_during_job_data();
    void closing_during_job();
    void reporter_keeps_call_order_across_threads();
    void pop_ups_are_modal_with_one_button();
    void real_pop_ups_return_when_dismissed();
    void choosers_offer_json_files_and_folders();
    void has_the_program_icon();
    void dropped_files_and_folders_fill_the_fields_data();
    void dropped_files_and_folders_fill_the_fields();
    void choosers_start_where_the_user_last_picked();
    void success_pop_up_opens_the_output_folder();
    void status_line_shows_long_texts_whole();
    void return_in_a_field_presses_split_json();
    void keyboard_order_and_accessible_names();
    void older_files_of_an_earlier_job_data();
    void older_files_of_an_earlier_job();
    void question_pop_up_keeps_by_default();
    void compressed_input_splits_as_the_plain_file_data();
    void compressed_input_splits_as_the_plain_file();
    void damaged_gzip_input_shows_the_error_line();
};

void WindowTest::opens_with_its_elements_and_initial_values() {
    WindowUnderTest ui;
    QVERIFY(ui.complete());
    // The sizes measured further down are those of the laid-out window, so the test waits until it
    // is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(ui.window.get()));
    QCOMPARE(ui.window->windowTitle(), QStringLiteral("Tranchette"));

    QStringList label_texts;
    for (const QLabel* label : ui.window->findChildren<QLabel*>()) {
        // The status line is a QLabel too and lands in this list, so the list is searched for each
        // caption rather than compared as a whole.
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

    // Widths are measured in digits of the field's own font, so the limits hold for whatever font
    // the machine provides. The status line must have room for two lines of text.
    const int digit = QFontMetrics(ui.input->font()).horizontalAdvance(QLatin1Char('0'));
    QVERIFY(ui.input->width() >= 45 * digit);
    QVERIFY(ui.output->width() >= 45 * digit);
    QVERIFY(ui.status->width() >= 40 * digit);
    QVERIFY(ui.status->height() >= 2 * QFontMetrics(ui.status->font()).lineSpacing());
}

void WindowTest::theme_is_light_grey() {
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
    const QColor window = QApplication::palette().color(QPalette::Window);
    // Equal red, green and blue make a grey without tint; the range from 200 to 254 makes it light
    // but not white.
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
    // A null QString, unlike an empty one, tells input_errors not to touch the size field, so the
    // window's initial 5000000 is what gets checked.
    const QString untouched;
    // All three fields are wrong here, yet only the message about the size is expected, which
    // fixes that the size is checked first. The other rows correct one more field each: a usable
    // size with an empty input, then a usable input with a file where the folder belongs.
    QTest::newRow("letters before invalid paths")
        << "abc" << PathKind::missing << PathKind::missing << not_integer;
    QTest::newRow("empty input, initial size")
        << untouched << PathKind::empty << PathKind::directory << bad_input;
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
    // Maps a row's kind to a path in this run's scratch folder. The rows cannot hold the paths
    // themselves, since the folder does not exist until the test function runs.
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
    // isNull() and not isEmpty(): an empty text would be a legitimate thing to type, while null
    // means to leave the field alone.
    if (!segment_size.isNull()) {
        type_into(ui.segment_size, segment_size);
    }
    QTest::mouseClick(ui.split, Qt::LeftButton);

    // Comparing the whole list proves that exactly one message appeared, so the checks stopped at
    // the first problem.
    QCOMPARE(ui.log.errors, QStringList{expected});
    QVERIFY(ui.log.messages.isEmpty());
    QVERIFY(!ui.window->job_running());
    QVERIFY(ui.split->isEnabled());
    // No status at all, not even the "Opening JSON..." one: a refused input must not start a job.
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

    // These paths need not exist. The test fixes that a chooser's answer goes into the field
    // unchanged, including accents, Chinese characters and an emoji; whether the path is usable is
    // judged only when "Split JSON" is pressed.
    ui.log.input_choice = QString::fromUtf8("/data/relev\u00e9 \u4e2d\u6587 \U0001F600.json");
    ui.log.output_choice = QString::fromUtf8("/data/sortie \U0001F600");
    QTest::mouseClick(input_browse, Qt::LeftButton);
    QTest::mouseClick(output_browse, Qt::LeftButton);
    QCOMPARE(ui.input->text(), ui.log.input_choice);
    QCOMPARE(ui.output->text(), ui.log.output_choice);

    // Cancelling a chooser leaves its field as it was.
    ui.log.input_choice.clear();
    // An empty answer is how a chooser reports that it was cancelled.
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
    // Twelve records at five per file make three files, and progress counts files, not records:
    // 1/3, 2/3 and 3/3 give 33.33, 66.67 and 100.0. Counting records would have given 41.67 after
    // the first file.
    const QStringList three_files = {opening,
                                     enumerating,
                                     QStringLiteral("Total Items: 12"),
                                     segmenting,
                                     QStringLiteral("Total Items: 12 Processed: 33.33%"),
                                     QStringLiteral("Total Items: 12 Processed: 66.67%"),
                                     QStringLiteral("Total Items: 12 Processed: 100.0%")};

    // The size "+5" has to be accepted as 5. The bar receives whole numbers with the fraction cut
    // off, so 66.67 appears as 66 there, not as 67.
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
    // mkpath creates the named folder and "out" inside it in one step, so the input and the output
    // directory both have the non-ASCII folder in their paths.
    QVERIFY(QDir(root.path()).mkpath(folder + QStringLiteral("/out")));
    const QString input = root.filePath(folder + QLatin1Char('/') + base + QStringLiteral(".json"));
    const QString out_dir = root.filePath(folder + QStringLiteral("/out"));
    QVERIFY(write_records_document(input, 12));

    WindowUnderTest ui;
    QVERIFY(ui.complete());
    // Must exist before the click, so that the first change of the bar is recorded too.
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

    // Handles events while it waits. The status texts, the bar and the pop-up all come about
    // during this line, so they can be checked only after it.
    QTRY_VERIFY_WITH_TIMEOUT(!ui.window->job_running(), job_timeout_ms);
    QVERIFY(ui.log.errors.isEmpty());
    // The complete sequence is compared, so a missing, repeated or reordered status fails the test
    // even when the last text is right.
    QCOMPARE(ui.statuses, statuses);
    QCOMPARE(ui.status->text(), statuses.back());
    QList<int> shown;
    for (const QList<QVariant>& call : bar) {
        shown.append(call.front().toInt());
    }
    QCOMPARE(shown, bar_values);
    QCOMPARE(ui.log.messages.size(), 1);
    // The duration cannot be predicted, so only its form is fixed: digits, a point and one or two
    // decimals, with "seconds" directly behind them, as in "1.5seconds". The number of segments
    // must be exact.
    const QRegularExpression success(
        QStringLiteral(
            "^Success: Successfully split JSON into %1 segments in \\d+\\.\\d\\d?seconds$")
            .arg(records_per_file.size()));
    QVERIFY2(success.match(ui.log.messages.front()).hasMatch(),
             qPrintable(ui.log.messages.front()));
    // The pop-up comes before "Split JSON" is enabled again, and offers the output folder.
    QCOMPARE(ui.log.split_enabled_during_message, QList<bool>{false});
    QCOMPARE(ui.log.message_folders, QStringList{out_dir});
    QVERIFY(ui.split->isEnabled());

    // The output folder must hold the segments and nothing else, so a temporary file left behind
    // would fail here.
    QCOMPARE(all_entries(out_dir), record_segment_names(base, int(records_per_file.size())));
    for (int k = 1; k <= records_per_file.size(); ++k) {
        bool ok = false;
        const QJsonArray records = read_complete_segment(
            out_dir + QStringLiteral("/%1_segment_%2.json").arg(base).arg(k), ok);
        QVERIFY(ok);
        // Files are numbered from 1 but the list from 0. For the row above this expects 5, 5 and 2
        // records.
        QCOMPARE(records.size(), records_per_file[k - 1]);
    }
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
    // The close is queued so that it happens once the loop below is running. Ending the program
    // before exec() has started has no effect on it, and the loop would then run on until its
    // guard stops it with 1.
    QTimer::singleShot(0, ui.window.get(), [&] { close_window(ui, by_exit_button); });
    QCOMPARE(run_program_loop(), 0);
    QVERIFY(!ui.window->isVisible());
    // Destroying a window that never ran a job must work as well, with no worker to wait for.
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
    // With the size 1 typed below, 20000 records mean 20000 files to write.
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
    // The status "Total Items: 20000" comes before any file is written and lacks the word
    // "Processed", so this longer prefix matches only from the first finished file on.
    const QString first_file_written = QStringLiteral("Total Items: %1 Processed: ").arg(records);
    // Passing the window as the context object ties the connection to its lifetime and runs the
    // lambda in the window's thread, where closing a window is allowed.
    QObject::connect(ui.window.get(), &MainWindow::status_changed, ui.window.get(),
                     [&](const QString& text) {
                         // Further progress texts can arrive after the window has begun to close,
                         // so the flag keeps the close to a single call.
                         if (closed || !text.startsWith(first_file_written)) {
                             return;
                         }
                         closed = true;
                         close_window(ui, by_exit_button);
                     });
    QTest::mouseClick(ui.split, Qt::LeftButton);
    // The program's loop has to end with 0 although the job is still writing. A result of 1 would
    // mean that closing during a job left the loop running until the guard's timeout.
    QCOMPARE(run_program_loop(), 0);
    QVERIFY(closed);
    QVERIFY(!ui.window->isVisible());

    // Destroying the window is what the program does once its loop has ended: it waits for the
    // job to finish the file it is writing.
    ui.window.reset();

    // Read only after the window is gone. Before that, the job could still be finishing its file,
    // and the listing would depend on timing.
    const QStringList entries = all_entries(out_dir);
    const auto written = int(entries.size());
    qInfo("stopped after %d of %d files", written, records);
    // At least one file shows that the job had begun; fewer than all of them shows that closing
    // cut it short. If the job had finished first, the checks below would prove nothing about
    // stopping.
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
        // Once false it stays false, so a single call on the wrong thread fails the test at the
        // end. The callbacks only note it, because a failed check inside them would return from
        // the callback and not from the test.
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
            // Both callbacks append to one list, so the order between status texts and events is
            // checked too, not just the order within each kind. For the payloads used here, up to
            // 1999, QString::number writes plain digits.
            received.append(key + QLatin1Char(' ') + QString::number(payload));
        });

    constexpr int rounds = 2000;
    QStringList expected;
    for (int i = 0; i < rounds; ++i) {
        // arg() replaces %1 and leaves the percent sign behind it, so round 7 gives "Processed: 7%
        // é".
        expected.append(QStringLiteral("Processed: %1% \u00e9").arg(i));
        expected.append(QStringLiteral("-UPDATE_PROGRESS- %1").arg(i));
    }
    std::thread job([&reporter] {
        for (int i = 0; i < rounds; ++i) {
            // The two escaped bytes are "é" in UTF-8, so a reporter that read the text as Latin-1
            // would deliver two wrong characters and fail the comparison.
            reporter.update_status("Processed: " + std::to_string(i) + "% \xc3\xa9");
            reporter.post_event("-UPDATE_PROGRESS-", i);
        }
    });
    // This thread handles no events while it waits here. The reporter's calls therefore have to
    // return without waiting for the receiver; if they blocked until delivery, the join would
    // never end.
    job.join();
    // The queued calls are delivered only while this line handles events. Waiting for the count
    // first lets the next comparison look at the complete list.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), expected.size(), job_timeout_ms);
    QCOMPARE(received, expected);
    QVERIFY(on_receiver_thread);
}

void WindowTest::pop_ups_are_modal_with_one_button() {
    // The boxes are inspected without being shown, so no event loop runs and nobody has to dismiss
    // them. The next test covers what happens when they are really open.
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
            // Tries again every 10 ms until a message box is the active modal window. Without the
            // retry, a timer that fired too early would leave the pop-up open and the test stuck
            // in it.
            QTimer::singleShot(10, answer);
            return;
        }
        answered.append(box->windowTitle() + QStringLiteral(": ") + box->text());
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    };
    const WindowDialogs dialogs = modal_dialogs();
    QTimer::singleShot(0, answer);
    // Returns only after the box has been dismissed, so the timer that clicks OK has to be started
    // first. The same holds for the message below, which gets an empty folder and so has only its
    // text and OK.
    dialogs.show_error(nullptr, QStringLiteral("Invalid output directory."));
    QTimer::singleShot(0, answer);
    dialogs.show_message(nullptr, QStringLiteral("Success"), QStringLiteral("Done"), QString());
    QCOMPARE(answered, (QStringList{QStringLiteral("Error: Invalid output directory."),
                                    QStringLiteral("Success: Done")}));
}

void WindowTest::choosers_offer_json_files_and_folders() {
    const auto file_dialog = make_input_file_dialog(nullptr);
    // The doubled extensions matter: *.gz alone would also offer archives that are not JSON, while
    // *.json alone would hide the compressed exports.
    const QString json_files = QStringLiteral("JSON files (*.json *.json.gz *.json.zst)");
    QCOMPARE(file_dialog->nameFilters(),
             (QStringList{json_files, QStringLiteral("All files (*)")}));
    QCOMPARE(file_dialog->selectedNameFilter(), json_files);
    QCOMPARE(file_dialog->fileMode(), QFileDialog::ExistingFile);

    const auto folder_dialog = make_output_dir_dialog(nullptr);
    QCOMPARE(folder_dialog->fileMode(), QFileDialog::Directory);
    QVERIFY(folder_dialog->testOption(QFileDialog::ShowDirsOnly));
}

void WindowTest::has_the_program_icon() {
    WindowUnderTest ui;
    const QIcon icon = ui.window->windowIcon();
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    // Each size must be present in the icon itself, so that the title bar, the task switcher and
    // larger views need not scale one picture. Further sizes would do no harm.
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    }
}

// Where a drop lands in the drop cases.
enum class DropSpot { input_field, output_field, status_line };

void WindowTest::dropped_files_and_folders_fill_the_fields_data() {
    QTest::addColumn<QStringList>("items"); // relative to a scratch folder; "web:" a web address
    QTest::addColumn<DropSpot>("spot");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("input");  // expected, relative; null: as it was
    QTest::addColumn<QString>("output"); // expected, relative; null: as it was
    // Null means that the field keeps the text typed before the drop. An empty string would
    // instead be resolved to the scratch folder itself.
    const QString unchanged;
    QTest::newRow("a file on the input field")
        << QStringList{"exports/export.json"} << DropSpot::input_field << true
        << "exports/export.json" << unchanged;
    // What is dropped decides which field is filled, not where it lands: a file put on the output
    // field still goes to the input.
    QTest::newRow("a file on the output field")
        << QStringList{"exports/export.json"} << DropSpot::output_field << true
        << "exports/export.json" << unchanged;
    QTest::newRow("a gzip file on the input field")
        << QStringList{"exports/export.json.gz"} << DropSpot::input_field << true
        << "exports/export.json.gz" << unchanged;
    QTest::newRow("a zstd file on the status line")
        << QStringList{"exports/export.json.zst"} << DropSpot::status_line << true
        << "exports/export.json.zst" << unchanged;
    QTest::newRow("a folder on the status line")
        << QStringList{"out"} << DropSpot::status_line << true << unchanged << "out";
    // missing.json is passed over because it does not exist. "out" is the first folder and
    // exports/export.json the first existing file, so the later "exports" and other.json change
    // nothing.
    QTest::newRow("several: the first file and the first folder")
        << QStringList{"missing.json", "out", "exports/export.json", "exports",
                       "exports/other.json"}
        << DropSpot::input_field << true << "exports/export.json"
        << "out";
    // With nothing usable among the items the drag itself is refused, so the user sees that before
    // letting go, and both fields keep their text.
    QTest::newRow("only missing files and web addresses")
        << QStringList{"missing.json", "web:https://example.test/export.json"}
        << DropSpot::input_field << false << unchanged << unchanged;
}

void WindowTest::dropped_files_and_folders_fill_the_fields() {
    QFETCH(QStringList, items);
    QFETCH(DropSpot, spot);
    QFETCH(bool, accepted);
    QFETCH(QString, input);
    QFETCH(QString, output);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("exports")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("out")));
    QVERIFY(write_records_document(root.filePath(QStringLiteral("exports/export.json")), 2));
    QVERIFY(write_records_document(root.filePath(QStringLiteral("exports/other.json")), 2));
    // Compressed files are taken whatever their names say: the job reads what they hold.
    QVERIFY(write_text(root.filePath(QStringLiteral("exports/export.json.gz")),
                       packed(tranchette::tests::records_document(2), Packing::gzip)));
    // Six plain characters are enough because a drop starts no job and nothing decodes them. This
    // way the row also works in a build without zstd.
    QVERIFY(write_text(root.filePath(QStringLiteral("exports/export.json.zst")), "(zstd)"));
    QList<QUrl> urls;
    for (const QString& item : items) {
        // Cuts off the four characters of "web:", leaving the address itself. Other items become
        // file URLs inside the scratch folder, whether or not the file exists.
        urls.append(item.startsWith(QLatin1String("web:"))
                        ? QUrl(item.mid(4))
                        : QUrl::fromLocalFile(root.filePath(item)));
    }

    WindowUnderTest ui;
    QVERIFY(ui.complete());
    QVERIFY(QTest::qWaitForWindowExposed(ui.window.get()));
    // Text that matches no path, so a field that was wrongly filled or cleared by the drop is easy
    // to tell from one left alone.
    const QString typed_input = QStringLiteral("typed input");
    const QString typed_output = QStringLiteral("typed output");
    type_into(ui.input, typed_input);
    type_into(ui.output, typed_output);
    QWidget* target = spot == DropSpot::input_field    ? static_cast<QWidget*>(ui.input)
                      : spot == DropSpot::output_field ? static_cast<QWidget*>(ui.output)
                                                       : static_cast<QWidget*>(ui.status);
    // The drop position is given in window coordinates, so the centre of the target widget is
    // converted from its own.
    const QPoint at = target->mapTo(ui.window.get(), target->rect().center());

    const auto [drag_accepted, drop_accepted] = drag_and_drop(*ui.window, urls, at);
    QCOMPARE(drag_accepted, accepted);
    QCOMPARE(drop_accepted, accepted);
    const auto expected = [&root](const QString& relative, const QString& typed) {
        // The window shows paths with the platform's separators, while QTemporaryDir gives forward
        // slashes, so the expectation is converted; on Windows the two differ.
        return relative.isNull() ? typed : QDir::toNativeSeparators(root.filePath(relative));
    };
    QCOMPARE(ui.input->text(), expected(input, typed_input));
    QCOMPARE(ui.output->text(), expected(output, typed_output));
    // A drop fills fields and starts nothing.
    QVERIFY(ui.log.errors.isEmpty());
    QVERIFY(!ui.window->job_running());
}

void WindowTest::choosers_start_where_the_user_last_picked() {
    // Earlier tests of this program also picked files through the choosers, and what they left
    // would be the first starting folder here instead of none.
    chooser_settings().clear();
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("exports")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("out")));
    const QString exports = QDir::toNativeSeparators(root.filePath(QStringLiteral("exports")));
    const QString out = QDir::toNativeSeparators(root.filePath(QStringLiteral("out")));
    const QString document =
        QDir::toNativeSeparators(root.filePath(QStringLiteral("exports/export.json")));
    {
        // The block ends this window before the next one is made. What the second window knows can
        // therefore come only from the stored settings, as after a restart of the program.
        WindowUnderTest ui;
        QVERIFY(ui.complete());
        auto* input_browse = ui.window->findChild<QPushButton*>(QStringLiteral("-INPUT_BROWSE-"));
        auto* output_browse = ui.window->findChild<QPushButton*>(QStringLiteral("-OUTPUT_BROWSE-"));
        ui.log.input_choice = document;
        ui.log.output_choice = out;
        QTest::mouseClick(input_browse, Qt::LeftButton);
        QTest::mouseClick(output_browse, Qt::LeftButton);
        // Cancelled: they open where the last pick was, and that stays remembered.
        ui.log.input_choice.clear();
        ui.log.output_choice.clear();
        QTest::mouseClick(input_browse, Qt::LeftButton);
        QTest::mouseClick(output_browse, Qt::LeftButton);
        // The first chooser gets an empty start folder because nothing is remembered yet. The
        // second gets the folder that holds the picked file, not the file's own path; for the
        // output it is the picked folder itself.
        QCOMPARE(ui.log.input_start_dirs, (QStringList{QString(), exports}));
        QCOMPARE(ui.log.output_start_dirs, (QStringList{QString(), out}));
    }
    {
        // The next run: the fields start empty, the choosers where the last ones were left.
        WindowUnderTest ui;
        QVERIFY(ui.complete());
        QCOMPARE(ui.input->text(), QString());
        QCOMPARE(ui.output->text(), QString());
        QTest::mouseClick(ui.window->findChild<QPushButton*>(QStringLiteral("-INPUT_BROWSE-")),
                          Qt::LeftButton);
        QTest::mouseClick(ui.window->findChild<QPushButton*>(QStringLiteral("-OUTPUT_BROWSE-")),
                          Qt::LeftButton);
        // One entry each: this log belongs to the new window, whose first chooser already starts
        // where the previous window's last pick was.
        QCOMPARE(ui.log.input_start_dirs, QStringList{exports});
        QCOMPARE(ui.log.output_start_dirs, QStringList{out});
    }
    // The real choosers open in the folder they are given.
    QCOMPARE(make_input_file_dialog(nullptr, exports)->directory().absolutePath(),
             QDir(exports).absolutePath());
    QCOMPARE(make_output_dir_dialog(nullptr, out)->directory().absolutePath(),
             QDir(out).absolutePath());
    // Leaves no remembered folder behind, as the scratch folder is deleted when this test ends.
    chooser_settings().clear();
}

void WindowTest::success_pop_up_opens_the_output_folder() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QList<QUrl> opened;
    // Stands in for the desktop's own way of opening a folder: it records the address and reports
    // success, so no file manager starts during the test.
    const WindowDialogs dialogs = modal_dialogs([&opened](const QUrl& url) {
        opened.append(url);
        return true;
    });
    const QString text = QStringLiteral("Successfully split JSON into 3 segments in 1.5seconds");
    QStringList seen;
    bool open_after_open_folder = false;
    std::function<void()> answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            QTimer::singleShot(10, answer);
            return;
        }
        seen.append(box->windowTitle() + QStringLiteral(": ") + box->text());
        auto* open_folder = box->findChild<QPushButton*>(QStringLiteral("-OPEN_FOLDER-"));
        // The button is noted only if it exists. If it were missing, the comparison of `seen`
        // would fail below, and OK would still be clicked, so the test cannot get stuck in the
        // pop-up.
        if (open_folder != nullptr) {
            seen.append(open_folder->text());
            QTest::mouseClick(open_folder, Qt::LeftButton);
            // Checked between the two clicks, because after OK the box is closed in any case. The
            // result goes into a variable that the test examines once the pop-up has returned.
            open_after_open_folder = box->isVisible() && QApplication::activeModalWidget() == box;
        }
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    };
    QTimer::singleShot(0, answer);
    dialogs.show_message(nullptr, QStringLiteral("Success"), text, root.path());
    QCOMPARE(seen,
             (QStringList{QStringLiteral("Success: ") + text, QStringLiteral("Open Folder")}));
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(root.path())});
    // Only OK dismisses the pop-up.
    QVERIFY(open_after_open_folder);

    // The pop-up itself: title, text and its one standard button as before, OK the default.
    const auto box = make_message_box(nullptr, QStringLiteral("Success"), text, root.path(),
                                      [](const QUrl&) { return true; });
    QCOMPARE(box->windowTitle(), QStringLiteral("Success"));
    QCOMPARE(box->text(), text);
    // Only standard buttons are counted here. "Open Folder" is a button added with its own
    // caption, so it does not appear in this value.
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));
    // Without a folder there is nothing to open.
    QVERIFY(!make_message_box(nullptr, QStringLiteral("Success"), text)
                 ->findChild<QPushButton*>(QStringLiteral("-OPEN_FOLDER-")));
}

void WindowTest::status_line_shows_long_texts_whole() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // An error naming a path far longer than the line: an empty input deep in long folder names.
    const QString folder = QStringLiteral("exports_of_the_accounting_department_for_the_year/"
                                          "second_quarter_including_all_attachments_and_media");
    QVERIFY(QDir(root.path()).mkpath(folder));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("out")));
    const QString input = root.filePath(folder + QStringLiteral("/empty_export.json"));
    // A file without a single byte makes the job fail right after opening, and its error text
    // contains the full path, which is what makes the line long.
    QVERIFY(write_text(input, QByteArray()));

    WindowUnderTest ui;
    QVERIFY(ui.complete());
    QVERIFY(QTest::qWaitForWindowExposed(ui.window.get()));
    QCOMPARE(ui.status->toolTip(), QStringLiteral("Total Items: 0"));
    QVERIFY(ui.status->wordWrap());
    QVERIFY(ui.status->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    QVERIFY(ui.status->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    // Taken before the long text arrives, as the reference for the check that the window does not
    // grow.
    const int window_width = ui.window->width();

    type_into(ui.input, input);
    type_into(ui.output, root.filePath(QStringLiteral("out")));
    type_into(ui.segment_size, QStringLiteral("5"));
    QTest::mouseClick(ui.split, Qt::LeftButton);
    // The fields are valid, so the job does start, and the failure arrives through the status line
    // rather than as an error pop-up.
    QTRY_VERIFY_WITH_TIMEOUT(!ui.window->job_running(), job_timeout_ms);
    const QString expected = QStringLiteral("Error: '") + input + QStringLiteral("' is empty");
    QCOMPARE(ui.status->text(), expected);
    QCOMPARE(ui.status->toolTip(), expected);
    // The line wraps within the window rather than widening it.
    QApplication::processEvents();
    // The layout reacts to new text through posted events. They are handled just before this, as
    // otherwise the old width would be compared with itself.
    QCOMPARE(ui.window->width(), window_width);
    QVERIFY(ui.status->geometry().right() <= ui.window->rect().right());
    // All of it can be selected and copied, with the mouse or the keyboard.
    ui.status->setSelection(0, int(expected.size()));
    QCOMPARE(ui.status->selectedText(), expected);
    // Removes the selection made from code, so the copy below can succeed only if the keyboard's
    // own Select All worked.
    ui.status->setSelection(0, 0);
    ui.window->activateWindow();
    // A widget receives the keyboard focus only in an active window, so activation has to be
    // complete before the focus is set.
    QVERIFY(QTest::qWaitForWindowActive(ui.window.get()));
    ui.status->setFocus();
    QTRY_VERIFY(ui.status->hasFocus());
    // Emptied so that text left by something else cannot pass for the copied one.
    QApplication::clipboard()->clear();
    QTest::keySequence(ui.status, QKeySequence::SelectAll);
    QTest::keySequence(ui.status, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), expected);
}

void WindowTest::return_in_a_field_presses_split_json() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString input = root.filePath(QStringLiteral("export.json"));
    QVERIFY(write_records_document(input, 12));
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("out")));
    const QString out_dir = root.filePath(QStringLiteral("out"));

    WindowUnderTest ui;
    QVERIFY(ui.complete());
    // The same checks, in the same order, as a click.
    type_into(ui.segment_size, QStringLiteral("abc"));
    // The size is "abc" and both paths are still empty, but only the size is reported. Each of the
    // next two presses comes after one more field has been corrected and reaches the following
    // check.
    QTest::keyClick(ui.segment_size, Qt::Key_Return);
    type_into(ui.segment_size, QStringLiteral("5"));
    QTest::keyClick(ui.input, Qt::Key_Return);
    type_into(ui.input, input);
    // Key_Enter is the key on the number pad, distinct from Key_Return, and has to act the same
    // way.
    QTest::keyClick(ui.output, Qt::Key_Enter);
    QCOMPARE(ui.log.errors,
             (QStringList{
                 QStringLiteral("Segment size must be an integer."),
                 QStringLiteral("Invalid input JSON file. Please select a valid file."),
                 QStringLiteral("Invalid output directory. Please select a valid directory.")}));
    QVERIFY(!ui.window->job_running());

    type_into(ui.output, out_dir);
    QTest::keyClick(ui.output, Qt::Key_Return);
    // Checked without handling events in between, so the key press itself must have started the
    // job, before any report from it could be processed.
    QVERIFY(ui.window->job_running());
    QVERIFY(!ui.split->isEnabled());
    // While the job runs "Split JSON" is disabled, and so is Return.
    QTest::keyClick(ui.input, Qt::Key_Return);
    // If either press started a second job or ran the checks again, the counts below would rise
    // above three errors and one message.
    QTest::keyClick(ui.segment_size, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!ui.window->job_running(), job_timeout_ms);
    QCOMPARE(ui.log.errors.size(), 3);
    QCOMPARE(ui.log.messages.size(), 1);
    // Twelve records at five per file: three files, just as after a click.
    QCOMPARE(all_entries(out_dir), record_segment_names(QStringLiteral("export"), 3));
}

void WindowTest::keyboard_order_and_accessible_names() {
    WindowUnderTest ui;
    QVERIFY(ui.complete());
    ui.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(ui.window.get()));
    ui.input->setFocus();
    QTRY_VERIFY(ui.input->hasFocus());
    QStringList order;
    // There are eight stops, so the ninth entry shows that Tab leads from the last one back to the
    // first.
    for (int i = 0; i < 9; ++i) {
        QWidget* focus = QApplication::focusWidget();
        // Noted before Tab moves on. The name is taken through element_name because the focus may
        // be on an inner part of the spin field, which is not itself one of the window's elements.
        order.append(element_name(focus, ui.window.get()));
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"-INPUT-", "-INPUT_BROWSE-", "-OUTPUT-", "-OUTPUT_BROWSE-",
                                 "-SEGMENT_SIZE-", "Split JSON", "Exit", "-STATUS-", "-INPUT-"}));

    QCOMPARE(ui.input->accessibleName(), QStringLiteral("Select Input JSON File"));
    QCOMPARE(ui.output->accessibleName(), QStringLiteral("Select Output Directory"));
    QCOMPARE(ui.segment_size->accessibleName(),
             QStringLiteral("Set Segment Size (Records per/file)"));
    // The labels lead to their fields.
    for (const QLabel* label : ui.window->findChildren<QLabel*>()) {
        // The status line describes no field and so has no buddy. For the captions the buddy is
        // what lets a shortcut or a screen reader connect them with their field.
        if (label != ui.status) {
            QVERIFY2(label->buddy() != nullptr, qPrintable(label->text()));
        }
    }
}

void WindowTest::older_files_of_an_earlier_job_data() {
    QTest::addColumn<QString>("first_size"); // the earlier job's size, into the same folder
    QTest::addColumn<bool>("remove");        // the answer to the question
    QTest::addColumn<bool>("one_turns_into_a_folder"); // while the question waits
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QStringList>("files"); // what the folder holds at the end
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("errors");

    // Twelve records make six files at the first size, 2, and three at the second, 5. The second
    // job replaces files 1 to 3, so 4, 5 and 6 are the older ones the question names.
    const QStringList question = {QStringLiteral(
        "Older Segment Files: The output folder still holds 3 older segment files named like this "
        "job's that it did not write, whatever input made them: export_segment_4.json to "
        "export_segment_6.json. Remove them, or keep them beside the new files?")};
    QStringList with_folder = record_segment_names(QStringLiteral("export"), 3);
    // Appended at the end, which keeps the list in order because 5 sorts after 3.
    with_folder.append(QStringLiteral("export_segment_5.json"));
    // Number 5 becomes a folder while the question waits, so 4 and 6 are removed and 5 is
    // reported: two removed, one left. The removal has to look at each entry again and cannot rely
    // on what was found before the question.
    QTest::newRow("one stays")
        << "2" << true << true << question << with_folder
        << QStringLiteral("Removed 2 older segment files; 1 could not be removed")
        << QStringList{QStringLiteral("Could not remove 1 older segment file:\n"
                                      "export_segment_5.json: no longer a regular file")};
}

// A job into a folder that an earlier job of the same input filled, end to end: the question in
// its pop-up, "Remove" through the window, the status line and the error pop-up of a file that
// stays. (Every answer and every set of older files: split_session_test.cpp.)
void WindowTest::older_files_of_an_earlier_job() {
    QFETCH(QString, first_size);
    QFETCH(bool, remove);
    QFETCH(bool, one_turns_into_a_folder);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, files);
    QFETCH(QString, status);
    QFETCH(QStringList, errors);

    const ExportFolder folder;
    QVERIFY(folder.made);
    const QString& out_dir = folder.out_dir;
    WindowUnderTest ui;
    QVERIFY(ui.complete());
    ui.log.remove_answer = remove;
    if (one_turns_into_a_folder) {
        ui.log.before_answer = [&] {
            // A failed check in here ends only this lambda, not the test function, but Qt Test
            // still records the failure.
            QVERIFY(QFile::remove(out_dir + QStringLiteral("/export_segment_5.json")));
            QVERIFY(QDir(out_dir).mkdir(QStringLiteral("export_segment_5.json")));
        };
    }
    type_into(ui.input, folder.input);
    type_into(ui.output, out_dir);
    // The folder is empty at this point, so the first job must not ask anything; the single entry
    // expected in `questions` covers that.
    QVERIFY(run_job_of_size(ui, first_size));
    QVERIFY(run_job_of_size(ui, QStringLiteral("5")));

    QCOMPARE(ui.log.messages.size(), 2);
    QCOMPARE(ui.log.questions, questions);
    if (!questions.isEmpty()) {
        // After the second job's "Success", before "Split JSON" is enabled again.
        QCOMPARE(ui.log.messages_before_question, QList<int>{2});
        QCOMPARE(ui.log.split_enabled_during_question, QList<bool>{false});
    }
    QCOMPARE(all_entries(out_dir), files);
    QCOMPARE(ui.status->text(), status);
    QCOMPARE(ui.log.errors, errors);
    QVERIFY(ui.split->isEnabled());
    // The files of the second job are its own, whatever was kept beside them.
    for (int k = 1; k <= 3; ++k) {
        bool ok = false;
        const QJsonArray records =
            read_complete_segment(out_dir + QStringLiteral("/export_segment_%1.json").arg(k), ok);
        QVERIFY(ok);
        // Files 1 and 2 held two records each after the first job, so finding five shows that the
        // second job replaced them. The third gets the two that remain of twelve.
        QCOMPARE(records.size(), k < 3 ? 5 : 2);
    }
}

void WindowTest::question_pop_up_keeps_by_default() {
    const auto box = make_question_box(nullptr, QStringLiteral("Older Segment Files"),
                                       QStringLiteral("Remove them?"));
    QCOMPARE(box->windowTitle(), QStringLiteral("Older Segment Files"));
    QCOMPARE(box->text(), QStringLiteral("Remove them?"));
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    auto* remove = box->findChild<QPushButton*>(QStringLiteral("-REMOVE-"));
    auto* keep = box->findChild<QPushButton*>(QStringLiteral("-KEEP-"));
    QVERIFY(remove && keep);
    QCOMPARE(remove->text(), QStringLiteral("Remove"));
    QCOMPARE(keep->text(), QStringLiteral("Keep"));
    // Exactly two buttons, so there is no third way out whose meaning would be unclear.
    QCOMPARE(box->buttons().size(), 2);
    QCOMPARE(box->defaultButton(), keep);
    // escapeButton() returns the base class pointer while `keep` is a QPushButton, and QCOMPARE
    // needs the same type on both sides.
    QCOMPARE(box->escapeButton(), static_cast<QAbstractButton*>(keep));

    // The real pop-up: each button answers as its caption says, and Escape keeps.
    const WindowDialogs dialogs = modal_dialogs();
    for (const auto& [how, expected] :
         {std::pair{"-REMOVE-", true}, std::pair{"-KEEP-", false}, std::pair{"escape", false}}) {
        // Declared before it is assigned so that the lambda can refer to it and start itself
        // again. It stays alive as long as needed, because ask_to_remove returns only after the
        // box has been answered.
        std::function<void()> answer;
        answer = [how = how, &answer] {
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (shown == nullptr) {
                QTimer::singleShot(10, answer);
                return;
            }
            // Turned into a QByteArray so that the characters are compared; comparing two char
            // pointers would compare addresses.
            if (QByteArray(how) == "escape") {
                QTest::keyClick(shown, Qt::Key_Escape);
            } else {
                QTest::mouseClick(shown->findChild<QPushButton*>(QLatin1String(how)),
                                  Qt::LeftButton);
            }
        };
        QTimer::singleShot(0, answer);
        // Each round opens a new pop-up and blocks until the timer's function has answered it. The
        // result is true only for "Remove"; the button "Keep" and the Escape key both give false.
        QCOMPARE(dialogs.ask_to_remove(nullptr, QStringLiteral("Older Segment Files"),
                                       QStringLiteral("Remove them?")),
                 expected);
    }
}

void WindowTest::compressed_input_splits_as_the_plain_file_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("segment_size");
    QTest::addColumn<Packing>("packing");
    QTest::addColumn<QString>("suffix"); // of the compressed input's name, after "export.json"
    QTest::addColumn<QStringList>("files");

    const QByteArray records = QByteArray::fromStdString(tranchette::tests::records_document(12));
    const QByteArray media = QByteArray::fromStdString(media_document);
    const QStringList record_files = record_segment_names(QStringLiteral("export"), 3);
    // Media files carry two numbers counted from 0, the element and the piece within it. At size 2
    // the first element's three entries make pieces 0_0 and 0_1, and the second element's single
    // entry makes 1_0.
    const QStringList media_files = {QStringLiteral("export_segment_0_0.json"),
                                     QStringLiteral("export_segment_0_1.json"),
                                     QStringLiteral("export_segment_1_0.json")};
    QTest::newRow("records, gzip") << records << "5" << Packing::gzip << ".gz" << record_files;
    QTest::newRow("records, gzip members")
        << records << "5" << Packing::gzip_members << ".gz" << record_files;
    QTest::newRow("records, zstd") << records << "5" << Packing::zstd << ".zst" << record_files;
    QTest::newRow("records, zstd frames after a skippable one")
        << records << "5" << Packing::zstd_frames << ".zst" << record_files;
    // The media document contains an escaped slash and the number 2e400, too large for a double.
    // Such spellings would not survive being converted and written anew, so they make the byte
    // comparison stricter.
    QTest::newRow("media, gzip") << media << "2" << Packing::gzip << ".gz" << media_files;
    QTest::newRow("media, zstd") << media << "2" << Packing::zstd << ".zst" << media_files;
}

// A compressed export through the window: the same status texts, progress, pop-up and files,
// byte for byte, as the same document's plain run, and nothing else left in the output folder.
void WindowTest::compressed_input_splits_as_the_plain_file() {
    QFETCH(QByteArray, document);
    QFETCH(QString, segment_size);
    QFETCH(Packing, packing);
    QFETCH(QString, suffix);
    QFETCH(QStringList, files);
    const QByteArray compressed = packed(document.toStdString(), packing);
    // Only a build without zstd gives no bytes, since the documents themselves are not empty.
    // Skipping keeps such a build's result distinct from a pass.
    if (compressed.isEmpty()) {
        QSKIP("this build reads no zstd");
    }

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Each run has its own output folder, and both inputs are called "export" before their
    // endings. The segment names must then agree, and neither run can find older files of the
    // other and ask about them.
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("plain/out")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("packed/out")));
    const QString plain_input = root.filePath(QStringLiteral("plain/export.json"));
    const QString packed_input = root.filePath(QStringLiteral("packed/export.json") + suffix);
    QVERIFY(write_text(plain_input, document));
    QVERIFY(write_text(packed_input, compressed));

    const QString plain_out = root.filePath(QStringLiteral("plain/out"));
    const QString packed_out = root.filePath(QStringLiteral("packed/out"));
    // The plain run is made afresh in each row and serves as the expectation, so the statuses and
    // file contents need not be spelled out here.
    const WindowRun plain = split_through_window(plain_input, plain_out, segment_size);
    const WindowRun run = split_through_window(packed_input, packed_out, segment_size);

    // The plain run is the one every window test knows.
    QVERIFY(plain.ended);
    QVERIFY(plain.errors.isEmpty());
    // The duration has already been replaced by split_through_window; the number of segments is
    // still compared.
    QCOMPARE(plain.messages,
             QStringList{QStringLiteral("Success: Successfully split JSON into %1 segments in "
                                        "<seconds>seconds")
                             .arg(files.size())});
    // The keys of a QMap come out sorted, so they can be compared directly with the lists of
    // names, which are in the same order.
    QCOMPARE(plain.files.keys(), files);

    QVERIFY(run.ended);
    // Same texts in the same order: progress has to be reported by segments, as for plain input,
    // and decompression must add no status of its own.
    QCOMPARE(run.statuses, plain.statuses);
    QCOMPARE(run.bar_values, plain.bar_values);
    QCOMPARE(run.messages, plain.messages);
    QCOMPARE(run.errors, plain.errors);
    QCOMPARE(plain.message_folders, QStringList{plain_out});
    // The only result that is meant to differ, because each run offers its own output folder.
    QCOMPARE(run.message_folders, QStringList{packed_out});
    // Compared before the contents, since value() gives an empty array for a missing name and the
    // loop alone would not notice an additional file.
    QCOMPARE(run.files.keys(), plain.files.keys());
    for (const QString& name : files) {
        // Only the file's name is printed on failure.
        QVERIFY2(run.files.value(name) == plain.files.value(name), qPrintable(name));
    }
    // The input is left as it was.
    QFile input(packed_input);
    QVERIFY(input.open(QIODevice::ReadOnly));
    // Compared with the bytes written at the start, so an input that was unpacked in place or
    // rewritten would be noticed.
    QCOMPARE(input.readAll(), compressed);
}

// A gzip input damaged in its first block: the job's one error line in the status line, no
// pop-up, and nothing in the output folder.
void WindowTest::damaged_gzip_input_shows_the_error_line() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("out")));
    const QString input = root.filePath(QStringLiteral("export.json.gz"));
    const QString out_dir = root.filePath(QStringLiteral("out"));
    QByteArray damaged = packed(tranchette::tests::records_document(12), Packing::gzip);
    // The first byte after the 10 of the header: a last block of the reserved type 3.
    damaged[10] = '\x07';
    // The byte just set is binary 111. Deflate reads from the lowest bit: the first bit marks the
    // last block and the next two give its type, here 3, which the format reserves. The reader
    // must therefore stop at once, before any text comes out.
    QVERIFY(write_text(input, damaged));

    WindowUnderTest ui;
    QVERIFY(ui.complete());
    type_into(ui.input, input);
    type_into(ui.output, out_dir);
    // True although the job fails, since the function waits only for the end of the job and not
    // for its success.
    QVERIFY(run_job_of_size(ui, QStringLiteral("5")));
    // The position counts from 0, so it is the same 10 as the index of the damaged byte above.
    const QString error = QStringLiteral("Error: '") + input +
                          QStringLiteral("': the gzip data is damaged at compressed byte 10: "
                                         "invalid block type");
    // The error follows the opening text directly: no item was counted and no segment begun.
    QCOMPARE(
        ui.statuses,
        (QStringList{QStringLiteral("Opening JSON...Please be patient for large files!"), error}));
    QCOMPARE(ui.status->text(), error);
    // Error pop-ups belong to the checks made before a job starts. What goes wrong inside a
    // running job appears in the status line.
    QVERIFY(ui.log.errors.isEmpty());
    QVERIFY(ui.log.messages.isEmpty());
    // A failed job must leave the window ready for another try, just as a successful one does.
    QVERIFY(ui.split->isEnabled());
    QCOMPARE(all_entries(out_dir), QStringList());
}

// The class with Q_OBJECT is declared in this source file and not in a header, so its generated
// code is included below, after the declaration it depends on. Without it the program would not
// link.
TRANCHETTE_OFFSCREEN_TEST_MAIN(WindowTest)
#include "window_test.moc"
