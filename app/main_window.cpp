/*
 * Builds the window's widgets and passes user actions and job reports between them and the split
 * session. A click on the split button hands the three field texts and the reporter to the
 * session. The job's reports come back through the event queue into the session, which drives the
 * label, the bar, the button and the pop-ups through the view methods at the end. Browsing and
 * dropping only fill in the path fields. Closing asks the job to stop, and destruction waits for
 * it.
 */
#include "app/main_window.h"

#include "app/chooser_store.h"
#include "app/path_from_text.h"
#include "app/qt_text.h"
#include "app/segment_size_field.h"
#include "front/dropped_paths.h"
#include "front/segment_size.h"
#include "front/window_look.h"
#include "front/window_texts.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tranchette::app {

namespace {

using tranchette::front::path_field_chars;
using tranchette::front::progress_bar_chars;
using tranchette::front::progress_bar_thickness;
using tranchette::front::status_chars;
using tranchette::front::status_lines;

/// Width of `chars` average characters in `widget`'s font.
int text_width(const QWidget& widget, int chars) {
    // The digit zero stands in for an average character: if it is 8 pixels wide, 10 characters
    // give 80 pixels. The width follows the widget's font, so it grows with larger desktop fonts.
    return QFontMetrics(widget.font()).horizontalAdvance(QLatin1Char('0')) * chars;
}

// The parent owns the button, so no caller deletes it. The object name is what lookups by name
// use, apart from the visible caption.
QPushButton* make_button(const QString& caption, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* make_path_field(const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    // The extra characters' worth covers the frame and the text margins.
    field->setMinimumWidth(text_width(*field, path_field_chars + 2));
    return field;
}

/// A row label that names `field` for screen readers (its text without the colon) and moves
/// the focus to it.
QLabel* make_field_label(const QString& text, QWidget* field, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(field);
    // Just one trailing colon goes: "Size:" is announced as "Size", and a text without a colon is
    // used as it stands.
    QString name = text;
    if (name.endsWith(QLatin1Char(':'))) {
        name.chop(1);
    }
    field->setAccessibleName(name);
    return label;
}

/// What is being dragged, as the fields would show it, and the paths the window takes from it
/// (tranchette::front::choose_dropped); only local files and folders count.
struct DroppedPaths {
    // Both texts are in the platform's own notation; an empty one means the drag holds nothing for
    // that field.
    QString file;
    QString folder;
    bool empty() const { return file.isEmpty() && folder.isEmpty(); }
};

// Used by both the drag and the drop handler, so a drag is accepted by the same test that later
// fills the fields. Returns two empty texts when the data is null, has no URLs or has no usable
// local path.
DroppedPaths dropped_paths(const QMimeData* data) {
    DroppedPaths paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    QStringList texts;
    // Grows in step with `texts`, so an index into one is valid in the other. With a web link
    // followed by two local items, the link enters neither list and index 0 means the first local
    // item.
    std::vector<std::filesystem::path> local;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            texts.append(QDir::toNativeSeparators(QFileInfo(url.toLocalFile()).filePath()));
            // The path is made from the displayed text, just as split_clicked does later, so the
            // choice is made on the same path the job will get.
            local.push_back(path_from_text(texts.back()));
        }
    }
    const tranchette::front::DroppedChoice choice = tranchette::front::choose_dropped(local);
    // Either index may be missing; the matching text then stays empty and its field is left alone
    // on a drop.
    if (choice.input_file) {
        paths.file = texts[static_cast<qsizetype>(*choice.input_file)];
    }
    if (choice.output_dir) {
        paths.folder = texts[static_cast<qsizetype>(*choice.output_dir)];
    }
    return paths;
}

/// The program's icon in the sizes the window and the task bar ask for.
QIcon application_icon() {
    QIcon icon;
    // Each size has its own picture in the program's resources: 16 gives
    // ":/icons/tranchette-16.png". A size added here needs a matching resource.
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/tranchette-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

} // namespace

// The reporter's callbacks use session_, which is constructed after reporter_, so they must not
// run until the constructor's initialisers are done. The session likewise gets this window as its
// view while the widget pointers are still null; it may call the view only after build_layout has
// run.
MainWindow::MainWindow(WindowDialogs dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(std::move(dialogs)),
      reporter_(
          this, [this](const QString& text) { session_.job_status(text.toStdString()); },
          [this](const QString& key, double payload) {
              session_.job_event(key.toStdString(), payload);
          }),
      session_(*this) {
    setWindowTitle(qt_text(tranchette::front::window_title));
    setWindowIcon(application_icon());
    setAcceptDrops(true);
    build_layout();
}

MainWindow::~MainWindow() {
    // Waiting comes before the removal below, because a job that is still running could post
    // further events after the queue was cleared.
    session_.stop_and_wait();
    // What the job posted while this thread waited for it must not reach a window that is
    // being taken apart.
    QCoreApplication::removePostedEvents(this);
}

// Runs once, from the constructor. Every widget gets this window as its parent and is deleted with
// it, so the member pointers own nothing.
void MainWindow::build_layout() {
    auto* rows = new QVBoxLayout(this);

    // The field is created before its label, though it is shown below it, because the label needs
    // it as its buddy.
    input_field_ = make_path_field(QStringLiteral("-INPUT-"), this);
    rows->addWidget(
        make_field_label(qt_text(tranchette::front::input_label_text), input_field_, this));
    // The row has no parent yet; addLayout below hands it to the outer layout, which then owns it.
    auto* input_row = new QHBoxLayout;
    auto* input_browse = make_button(qt_text(tranchette::front::browse_button_text),
                                     QStringLiteral("-INPUT_BROWSE-"), this);
    // Stretch 1 gives all extra width to the field, while the button keeps its natural size.
    input_row->addWidget(input_field_, 1);
    input_row->addWidget(input_browse);
    rows->addLayout(input_row);

    output_field_ = make_path_field(QStringLiteral("-OUTPUT-"), this);
    rows->addWidget(
        make_field_label(qt_text(tranchette::front::output_label_text), output_field_, this));
    auto* output_row = new QHBoxLayout;
    auto* output_browse = make_button(qt_text(tranchette::front::browse_button_text),
                                      QStringLiteral("-OUTPUT_BROWSE-"), this);
    output_row->addWidget(output_field_, 1);
    output_row->addWidget(output_browse);
    rows->addLayout(output_row);

    auto* size_row = new QHBoxLayout;
    segment_size_field_ = new SegmentSizeField(this);
    segment_size_field_->setObjectName(QStringLiteral("-SEGMENT_SIZE-"));
    size_row->addWidget(make_field_label(qt_text(tranchette::front::segment_size_label_text),
                                         segment_size_field_, this));
    segment_size_field_->set_text(qt_text(tranchette::front::initial_segment_size_text));
    size_row->addWidget(segment_size_field_);
    size_row->addStretch(1);
    rows->addLayout(size_row);

    auto* button_row = new QHBoxLayout;
    // The two main buttons are known by their captions.
    const QString split_text = qt_text(tranchette::front::split_button_text);
    const QString exit_text = qt_text(tranchette::front::exit_button_text);
    // The caption doubles as the object name, so a changed caption also changes the name by which
    // the button is found.
    split_button_ = make_button(split_text, split_text, this);
    exit_button_ = make_button(exit_text, exit_text, this);
    button_row->addWidget(split_button_);
    button_row->addWidget(exit_button_);
    button_row->addStretch(1);
    rows->addLayout(button_row);

    auto* status_row = new QHBoxLayout;
    status_label_ = new QLabel(qt_text(tranchette::front::initial_status), this);
    status_label_->setObjectName(QStringLiteral("-STATUS-"));
    status_label_->setWordWrap(true);
    status_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Error lines name paths; the user can select and copy them.
    status_label_->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    // Keyboard users reach it with Tab too, to select and copy an error line.
    status_label_->setFocusPolicy(Qt::StrongFocus);
    status_label_->setToolTip(status_label_->text());
    status_label_->setAccessibleName(QStringLiteral("Status"));
    status_label_->setMinimumWidth(text_width(*status_label_, status_chars));
    // Reserves the full number of lines from the start, so the rows keep their place while short
    // and wrapped texts alternate. Three lines of 16 pixels, for instance, would reserve 48.
    status_label_->setMinimumHeight(QFontMetrics(status_label_->font()).lineSpacing() *
                                    status_lines);
    status_label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    progress_bar_ = new QProgressBar(this);
    progress_bar_->setObjectName(QStringLiteral("-PROGRESS-"));
    progress_bar_->setAccessibleName(QStringLiteral("Progress"));
    progress_bar_->setOrientation(Qt::Horizontal);
    progress_bar_->setRange(0, 100);
    progress_bar_->setValue(0);
    progress_bar_->setTextVisible(false);
    progress_bar_->setFixedSize(text_width(*progress_bar_, progress_bar_chars),
                                progress_bar_thickness);
    status_row->addWidget(status_label_, 1);
    status_row->addWidget(progress_bar_, 0, Qt::AlignTop);
    rows->addLayout(status_row);

    // Rows top to bottom, left to right within a row.
    setTabOrder(input_field_, input_browse);
    // Each call places its second widget right after its first, so the calls must form one
    // unbroken chain in this order. A new widget has to be linked in between its neighbours.
    setTabOrder(input_browse, output_field_);
    setTabOrder(output_field_, output_browse);
    setTabOrder(output_browse, segment_size_field_);
    setTabOrder(segment_size_field_, split_button_);
    setTabOrder(split_button_, exit_button_);
    setTabOrder(exit_button_, status_label_);

    // Drops land on the window, whichever field is under the pointer; a field taking the drop
    // itself would insert the URL's text.
    QLineEdit* segment_size_line = segment_size_field_->findChild<QLineEdit*>();
    // The spin field is not a line edit itself but holds one, found above as a child; the null
    // check covers a field without one. A child that refuses drops lets the drag pass on to the
    // window.
    for (QLineEdit* field : {input_field_, output_field_, segment_size_line}) {
        if (field != nullptr) {
            field->setAcceptDrops(false);
        }
    }

    // Return in a field acts exactly as a click on "Split JSON"; click() does nothing while the
    // button is disabled.
    for (QLineEdit* field : {input_field_, output_field_, segment_size_line}) {
        if (field != nullptr) {
            connect(field, &QLineEdit::returnPressed, split_button_, &QPushButton::click);
        }
    }

    connect(input_browse, &QPushButton::clicked, this, &MainWindow::choose_input_file);
    connect(output_browse, &QPushButton::clicked, this, &MainWindow::choose_output_dir);
    connect(split_button_, &QPushButton::clicked, this, &MainWindow::split_clicked);
    // close() goes through closeEvent, so this button and the window's close box stop a running
    // job in the same way.
    connect(exit_button_, &QPushButton::clicked, this, &QWidget::close);
}

// An empty result means the user cancelled, and then both the field and the remembered folder stay
// as they were. After a choice of /data/in/big.json the field holds the whole path, while the
// folder /data/in is what is remembered.
void MainWindow::choose_input_file() {
    const QString path = dialogs_.choose_input_file(this, last_chooser_folder(Chooser::input_file));
    if (!path.isEmpty()) {
        input_field_->setText(path);
        remember_chooser_choice(Chooser::input_file, path);
    }
}

void MainWindow::choose_output_dir() {
    const QString path = dialogs_.choose_output_dir(this, last_chooser_folder(Chooser::output_dir));
    if (!path.isEmpty()) {
        output_field_->setText(path);
        remember_chooser_choice(Chooser::output_dir, path);
    }
}

// A drag that is not accepted here brings no drop event, and the pointer shows that the window
// refuses it.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!dropped_paths(event->mimeData()).empty()) {
        event->acceptProposedAction();
    }
}

// Each field changes only if the drop has something for it: a lone file replaces the input path
// and keeps the output folder.
void MainWindow::dropEvent(QDropEvent* event) {
    const DroppedPaths paths = dropped_paths(event->mimeData());
    if (paths.empty()) {
        return;
    }
    if (!paths.file.isEmpty()) {
        input_field_->setText(paths.file);
    }
    if (!paths.folder.isEmpty()) {
        output_field_->setText(paths.folder);
    }
    event->acceptProposedAction();
}

// Reads the fields at the moment of the click and passes their texts on without trimming or
// checking them. The job reports through reporter_, which therefore has to outlive it.
void MainWindow::split_clicked() {
    session_.split(path_from_text(input_field_->text()), path_from_text(output_field_->text()),
                   segment_size_field_->text().toStdString(), reporter_);
}

// The signal goes out last, so a slot that reads the label or its tooltip finds the new text. It
// is emitted even if the text is unchanged, but not for the initial text, which build_layout sets
// directly.
void MainWindow::set_status_text(const QString& text) {
    status_label_->setText(text);
    status_label_->setToolTip(text);
    emit status_changed(text);
}

void MainWindow::show_status(const std::string& text) {
    set_status_text(QString::fromStdString(text));
}

// The value is a percentage; QProgressBar ignores one outside its range of 0 to 100 and keeps
// showing the previous value.
void MainWindow::show_progress(int value) {
    progress_bar_->setValue(value);
}

void MainWindow::enable_split(bool enabled) {
    split_button_->setEnabled(enabled);
}

// With the dialogs from modal_dialogs this returns only once the user has closed the box. Events
// are still handled meanwhile, so job reports can arrive while the box is open. The same holds for
// the other two pop-ups.
void MainWindow::show_error(const std::string& text) {
    dialogs_.show_error(this, QString::fromStdString(text));
}

void MainWindow::show_success(const std::string& text, const std::filesystem::path& folder) {
    dialogs_.show_message(this, qt_text(tranchette::front::success_title),
                          QString::fromStdString(text), text_from_path(folder));
}

// Only a true answer leads to removal; with modal_dialogs, closing the question in another way
// counts as keep.
tranchette::front::OlderFilesAnswer MainWindow::ask_about_older_files(const std::string& question) {
    return dialogs_.ask_to_remove(this, qt_text(tranchette::front::older_files_title),
                                  QString::fromStdString(question))
               ? tranchette::front::OlderFilesAnswer::remove
               : tranchette::front::OlderFilesAnswer::keep;
}

// Once the last window is closed, the event loop ends and main returns, which runs the destructor.
// Waiting here instead would leave the window on the screen until the job had stopped.
void MainWindow::closeEvent(QCloseEvent* event) {
    // The window goes at once; a running job stops after the file it is writing, and the
    // destructor waits for that.
    session_.request_stop();
    event->accept();
}

} // namespace tranchette::app
