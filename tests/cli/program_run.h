// Running the real tranchette-split program from a test, the way a shell or a script does.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tranchette::tests {

/// What one run of a program left: its exit status and everything it wrote.
struct ProgramRun {
    /// The exit status, or 128 + the signal number when a signal ended it (as shells report).
    int exit_status = -1;
    std::string out; ///< standard output
    std::string err; ///< standard error
};

/// A program started with `arguments` (the program's path first) in `work_dir`, standard input
/// from /dev/null, standard output and error to the files `work_dir`/stdout.txt and
/// `work_dir`/stderr.txt (files rather than pipes: a program that writes much while the test
/// waits for something else never blocks). Throws std::runtime_error when it cannot start.
/// The destructor kills and reaps a program that is still running.
class RunningProgram {
public:
    /// Where the program's standard output and error go.
    enum class Streams {
        files,       ///< the files stdout.txt and stderr.txt, as above
        closed_pipe, ///< both into one pipe whose read end is closed before the program starts,
                     ///< as after `| head` has ended: every write meets a pipe with no reader
        error_pipe,  ///< standard output to stdout.txt, standard error into a pipe the test
                     ///< reads (read_error_line, then wait)
    };

    /// Where the program's standard input comes from.
    enum class Input {
        null, ///< /dev/null
        pipe, ///< a pipe the test writes to (write_input) and closes (close_input)
    };

    RunningProgram(const std::vector<std::string>& arguments, const std::filesystem::path& work_dir,
                   Streams streams = Streams::files, Input input = Input::null);
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram();

    /// Sends `signal` to the program.
    void send(int signal);

    /// With Input::pipe: writes all of `bytes` into the program's standard input, blocking while
    /// the pipe is full. False when the program no longer reads it (it ended, or closed it).
    bool write_input(std::string_view bytes);

    /// With Input::pipe: closes the test's end, so that the program reads the end of its input.
    void close_input();

    /// With Streams::error_pipe: waits for the program's next line on standard error and
    /// returns it without its "\n"; what came before the end when the program closed it first.
    std::string read_error_line();

    /// Waits for the program to end; returns its status and output (none for closed_pipe).
    ProgramRun wait();

private:
    std::filesystem::path work_dir_;
    Streams streams_;
    pid_t pid_ = -1;
    int input_ = -1;         ///< the write end of the program's standard input, with Input::pipe
    int errors_ = -1;        ///< the read end of its standard error, with Streams::error_pipe
    std::string error_text_; ///< read from errors_ and not yet returned
};

/// Runs `arguments` to the end as RunningProgram does.
ProgramRun run_program(const std::vector<std::string>& arguments,
                       const std::filesystem::path& work_dir);

/// Runs `arguments` to the end as RunningProgram does, with `input` written into its standard
/// input through a pipe by a thread of its own, which then closes it.
ProgramRun run_program_with_input(const std::vector<std::string>& arguments,
                                  const std::filesystem::path& work_dir, std::string input);

/// Runs `arguments` in `work_dir` with a pseudo-terminal as its standard input, output and
/// error (as in a terminal window) and returns everything it wrote there, both streams mixed,
/// in `out`. The terminal turns each "\n" into "\r\n". Throws std::runtime_error when it
/// cannot start.
ProgramRun run_in_terminal(const std::vector<std::string>& arguments,
                           const std::filesystem::path& work_dir);

} // namespace tranchette::tests
