#include "main_window.h"

#include "is_integer.h"
#include "path_from_text.h"
#include "segment_size.h"
#include "segment_size_field.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

// The engine's texts are UTF-8.
QString qt_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr int path_field_chars = 45;
constexpr int status_chars = 40;
constexpr int status_lines = 2;
constexpr int progress_bar_chars = 20;
constexpr int progress_bar_thickness = 20;

/// Width of `chars` average characters in `widget`'s font.
int text_width(const QWidget& widget, int chars) {
    return QFontMetrics(widget.font()).horizontalAdvance(QLatin1Char('0')) * chars;
}

/// The bar shows whole percents and fills up only when the work is all done, so a fraction
/// is cut off rather than rounded up.
int progress_bar_value(double percent) {
    if (!(percent > 0)) {
        return 0;
    }
    return percent >= 100 ? 100 : static_cast<int>(std::floor(percent));
}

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

} // namespace

MainWindow::MainWindow(WindowDialogs dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(std::move(dialogs)),
      reporter_(
          this, [this](const QString& text) { show_status(text); },
          [this](const QString& key, double payload) { handle_job_event(key, payload); }) {
    setWindowTitle(QStringLiteral("Tranchette"));
    build_layout();
}

MainWindow::~MainWindow() {
    stop_job_and_wait();
    // What the job posted while this thread waited for it must not reach a window that is
    // being taken apart.
    QCoreApplication::removePostedEvents(this);
}

void MainWindow::build_layout() {
    auto* rows = new QVBoxLayout(this);

    rows->addWidget(new QLabel(QStringLiteral("Select Input JSON File:"), this));
    auto* input_row = new QHBoxLayout;
    input_field_ = make_path_field(QStringLiteral("-INPUT-"), this);
    auto* input_browse =
        make_button(QStringLiteral("Browse"), QStringLiteral("-INPUT_BROWSE-"), this);
    input_row->addWidget(input_field_, 1);
    input_row->addWidget(input_browse);
    rows->addLayout(input_row);

    rows->addWidget(new QLabel(QStringLiteral("Select Output Directory:"), this));
    auto* output_row = new QHBoxLayout;
    output_field_ = make_path_field(QStringLiteral("-OUTPUT-"), this);
    auto* output_browse =
        make_button(QStringLiteral("Browse"), QStringLiteral("-OUTPUT_BROWSE-"), this);
    output_row->addWidget(output_field_, 1);
    output_row->addWidget(output_browse);
    rows->addLayout(output_row);

    auto* size_row = new QHBoxLayout;
    size_row->addWidget(new QLabel(QStringLiteral("Set Segment Size (Records per/file):"), this));
    segment_size_field_ = new SegmentSizeField(this);
    segment_size_field_->setObjectName(QStringLiteral("-SEGMENT_SIZE-"));
    segment_size_field_->set_text(QStringLiteral("5000000"));
    size_row->addWidget(segment_size_field_);
    size_row->addStretch(1);
    rows->addLayout(size_row);

    auto* button_row = new QHBoxLayout;
    split_button_ = make_button(QStringLiteral("Split JSON"), QStringLiteral("Split JSON"), this);
    exit_button_ = make_button(QStringLiteral("Exit"), QStringLiteral("Exit"), this);
    button_row->addWidget(split_button_);
    button_row->addWidget(exit_button_);
    button_row->addStretch(1);
    rows->addLayout(button_row);

    auto* status_row = new QHBoxLayout;
    status_label_ = new QLabel(qt_text(tranchette::initial_status_text), this);
    status_label_->setObjectName(QStringLiteral("-STATUS-"));
    status_label_->setWordWrap(true);
    status_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Error lines name paths; the user can select and copy them.
    status_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_label_->setMinimumWidth(text_width(*status_label_, status_chars));
    status_label_->setMinimumHeight(QFontMetrics(status_label_->font()).lineSpacing() *
                                    status_lines);
    status_label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    progress_bar_ = new QProgressBar(this);
    progress_bar_->setObjectName(QStringLiteral("-PROGRESS-"));
    progress_bar_->setOrientation(Qt::Horizontal);
    progress_bar_->setRange(0, 100);
    progress_bar_->setValue(0);
    progress_bar_->setTextVisible(false);
    progress_bar_->setFixedSize(text_width(*progress_bar_, progress_bar_chars),
                                progress_bar_thickness);
    status_row->addWidget(status_label_, 1);
    status_row->addWidget(progress_bar_, 0, Qt::AlignTop);
    rows->addLayout(status_row);

    connect(input_browse, &QPushButton::clicked, this, &MainWindow::choose_input_file);
    connect(output_browse, &QPushButton::clicked, this, &MainWindow::choose_output_dir);
    connect(split_button_, &QPushButton::clicked, this, &MainWindow::split_clicked);
    connect(exit_button_, &QPushButton::clicked, this, &QWidget::close);
}

void MainWindow::choose_input_file() {
    const QString path = dialogs_.choose_input_file(this);
    if (!path.isEmpty()) {
        input_field_->setText(path);
    }
}

void MainWindow::choose_output_dir() {
    const QString path = dialogs_.choose_output_dir(this);
    if (!path.isEmpty()) {
        output_field_->setText(path);
    }
}

void MainWindow::split_clicked() {
    if (job_running_) {
        return;
    }
    // Only the first failing check is reported; the fields keep what the user typed.
    const QString segment_size = segment_size_field_->text();
    if (!is_integer(segment_size)) {
        dialogs_.show_error(this, QStringLiteral("Segment size must be an integer."));
        return;
    }
    const std::filesystem::path input_file = path_from_text(input_field_->text());
    std::error_code error;
    if (!std::filesystem::is_regular_file(input_file, error)) {
        dialogs_.show_error(this,
                            QStringLiteral("Invalid input JSON file. Please select a valid file."));
        return;
    }
    const std::filesystem::path output_dir = path_from_text(output_field_->text());
    if (!std::filesystem::is_directory(output_dir, error)) {
        dialogs_.show_error(
            this, QStringLiteral("Invalid output directory. Please select a valid directory."));
        return;
    }
    start_job(input_file, output_dir, to_segment_size(segment_size));
}

void MainWindow::start_job(const std::filesystem::path& input_file,
                           const std::filesystem::path& output_dir, std::int64_t segment_size) {
    // The thread that ran the previous job has posted its "-END KEY-" and ended, or is about to.
    if (job_thread_.joinable()) {
        job_thread_.join();
    }
    start_time_ = std::chrono::steady_clock::now();
    split_button_->setEnabled(false);
    job_running_ = true;
    stop_requested_.store(false);
    try {
        job_thread_ = std::thread([this, input_file, output_dir, segment_size] {
            tranchette::split_json(input_file, output_dir, segment_size, reporter_, outcome_,
                                   &stop_requested_);
            // Posted after every status text and progress event of the job, so it is handled
            // after them, and after the outcome is complete.
            reporter_.post_event(std::string(tranchette::end_event), 0);
        });
    } catch (const std::system_error& failure) {
        job_running_ = false;
        split_button_->setEnabled(true);
        show_status(QStringLiteral("Error: cannot start the job: ") +
                    QString::fromLocal8Bit(failure.what()));
    }
}

void MainWindow::show_status(const QString& text) {
    status_label_->setText(text);
    emit status_changed(text);
}

void MainWindow::handle_job_event(const QString& key, double payload) {
    if (key == qt_text(tranchette::update_progress_event)) {
        progress_bar_->setValue(progress_bar_value(payload));
    } else if (key == qt_text(tranchette::end_event)) {
        finish_job();
    }
    // Any other event is ignored.
}

void MainWindow::finish_job() {
    // Elapsed time from a monotonic clock: a change of the system time during the job cannot
    // make it negative.
    const double total_time =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time_).count();
    if (job_thread_.joinable()) {
        job_thread_.join();
    }
    if (!outcome_.exception_Occured) {
        const std::string message = "Successfully split JSON into " +
                                    std::to_string(outcome_.total_segments) + " segments in " +
                                    tranchette::format_two_decimals(total_time) + "seconds";
        dialogs_.show_message(this, QStringLiteral("Success"), QString::fromStdString(message));
    }
    job_running_ = false;
    split_button_->setEnabled(true);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window goes at once; a running job stops after the file it is writing, and the
    // destructor waits for that.
    stop_requested_.store(true);
    event->accept();
}

void MainWindow::stop_job_and_wait() {
    stop_requested_.store(true);
    if (job_thread_.joinable()) {
        job_thread_.join();
    }
}
