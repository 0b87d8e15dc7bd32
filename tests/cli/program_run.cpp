/*
 * Starts a program as a child process, feeds or captures its standard streams, and turns its end
 * into a ProgramRun. The RunningProgram constructor sets up the descriptors and spawns the child;
 * the test may then signal it, write its input or read its error lines, and wait() collects the
 * rest and reaps it. The members pid_, input_ and errors_ carry ownership between these calls,
 * with -1 meaning nothing is held. run_in_terminal takes a separate path through forkpty, because
 * its child needs a terminal rather than files or pipes.
 */
#include "tests/cli/program_run.h"

#include "tests/support/test_files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace tranchette::tests {

namespace {

// The pointers borrow from `arguments`, which must stay alive and unchanged until the program has
// been started. The closing null marks the end of the list for posix_spawn and execv.
std::vector<char*> argv_of(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// An exit with 3 gives 3, and an end by SIGKILL (9) gives 128 + 9 = 137.
int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) {
        return WEXITSTATUS(wait_status);
    }
    return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : -1;
}

int wait_for(pid_t pid) {
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        }
    }
    return status_of(wait_status);
}

} // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& arguments,
                               const std::filesystem::path& work_dir, Streams streams, Input input)
    : work_dir_(work_dir), streams_(streams) {
    const std::string out = (work_dir / "stdout.txt").string();
    const std::string err = (work_dir / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program's ends of its pipes, closed here once it has them.
    std::vector<int> program_ends;
    // Makes a pipe, stores the test's end in `test_end` and returns the program's end. O_CLOEXEC
    // keeps the original descriptors out of the program, which would otherwise hold the write end
    // of its own input and never read its end. The copies that dup2 makes on 0, 1 or 2 don't carry
    // the flag, so they survive the exec.
    const auto new_pipe = [&](int& test_end, bool test_writes) {
        int ends[2] = {-1, -1};
        if (pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
        test_end = ends[test_writes ? 1 : 0];
        program_ends.push_back(ends[test_writes ? 0 : 1]);
        return program_ends.back();
    };
    if (input == Input::pipe) {
        posix_spawn_file_actions_adddup2(&actions, new_pipe(input_, true), 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    int pipe_ends[2] = {-1, -1};
    if (streams == Streams::error_pipe) {
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, new_pipe(errors_, false), 2);
    } else if (streams == Streams::files) {
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    } else {
        if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
        // No reader from the start: the program's first write already meets a closed pipe.
        close(pipe_ends[0]);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    }
    // The actions run in the order they were added. Coming last, the change of directory leaves a
    // relative `work_dir` in the output paths to be resolved from the test's own directory.
    posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
    // The signals the program handles start from their defaults, whatever the test runner did.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A blocked signal stays blocked across exec, so the program is given an empty mask as well as
    // default handling.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags posix_spawn ignores the two signal sets stored above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv = argv_of(arguments);
    // posix_spawn returns the error number itself, so `error` is used below instead of errno.
    const int error = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_ends[1] >= 0) {
        close(pipe_ends[1]);
    }
    // While the test held a copy of the write end, reading errors_ would never reach the end, even
    // after the program had exited.
    for (const int end : program_ends) {
        close(end);
    }
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
    }
}

RunningProgram::~RunningProgram() {
    // pid_ is still positive only if wait() has not reaped the program. SIGKILL cannot be caught
    // or ignored.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int ignored = 0;
        waitpid(pid_, &ignored, 0);
    }
    close_input();
    if (errors_ >= 0) {
        close(errors_);
    }
}

// Call this before wait(), which sets pid_ to -1; kill takes -1 as every process the caller may
// signal.
void RunningProgram::send(int signal) {
    kill(pid_, signal);
}

bool RunningProgram::write_input(std::string_view bytes) {
    // A program that no longer reads makes the write fail with EPIPE rather than end the test
    // with SIGPIPE, which goes to the thread that writes.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    bool written = true;
    while (!bytes.empty()) {
        const ssize_t n = ::write(input_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            written = false;
            break;
        }
        // A write can take only part of the bytes: if 4 of 10 are taken, the next round offers the
        // remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!written) {
        // Take the pending signal, so that it does not strike once the mask is put back.
        const timespec now{0, 0};
        // The zero timeout makes this a poll, so it returns at once when the write failed without
        // raising SIGPIPE.
        sigtimedwait(&pipe_signal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return written;
}

void RunningProgram::close_input() {
    if (input_ >= 0) {
        close(input_);
        // Makes a second call harmless, including the one from the destructor: the number could by
        // then belong to another open file.
        input_ = -1;
    }
}

// One read may bring several lines or part of one. If "a\nb" arrives, this returns "a" and keeps
// "b" in error_text_ for the next call, which reads on until it finds a "\n".
std::string RunningProgram::read_error_line() {
    for (;;) {
        const std::size_t end = error_text_.find('\n');
        if (end != std::string::npos) {
            std::string line = error_text_.substr(0, end);
            error_text_.erase(0, end + 1);
            return line;
        }
        char buffer[4096];
        const ssize_t n = read(errors_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The unfinished last line is handed out once; calls after that return an empty
            // string, just as a blank line does.
            return std::exchange(error_text_, std::string());
        }
        error_text_.append(buffer, static_cast<std::size_t>(n));
    }
}

ProgramRun RunningProgram::wait() {
    ProgramRun run;
    if (streams_ == Streams::error_pipe) {
        // Everything up to the program's end, which closes the pipe.
        run.err = std::exchange(error_text_, std::string());
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(errors_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            run.err.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // The pipe is drained before this wait, since a program blocked on a full pipe would never
    // end.
    run.exit_status = wait_for(pid_);
    // The process is reaped and its number may be reused, so the destructor must not kill it.
    pid_ = -1;
    if (streams_ == Streams::files) {
        run.out = read_file(work_dir_ / "stdout.txt");
        run.err = read_file(work_dir_ / "stderr.txt");
    } else if (streams_ == Streams::error_pipe) {
        run.out = read_file(work_dir_ / "stdout.txt");
    }
    return run;
}

ProgramRun run_program(const std::vector<std::string>& arguments,
                       const std::filesystem::path& work_dir) {
    return RunningProgram(arguments, work_dir).wait();
}

ProgramRun run_program_with_input(const std::vector<std::string>& arguments,
                                  const std::filesystem::path& work_dir, std::string input) {
    RunningProgram running(arguments, work_dir, RunningProgram::Streams::files,
                           RunningProgram::Input::pipe);
    // The program's output goes to files: it reads all of its input without waiting for us.
    running.write_input(input);
    // A program that reads to the end of its input would not finish without this, and wait() would
    // block.
    running.close_input();
    return running.wait();
}

ProgramRun run_in_terminal(const std::vector<std::string>& arguments,
                           const std::filesystem::path& work_dir) {
    // Built before the fork, because allocating memory in the child is not async-signal-safe.
    std::vector<char*> argv = argv_of(arguments);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) {
        throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (chdir(work_dir.c_str()) == 0) {
            execv(argv[0], argv.data());
        }
        // A failed chdir or execv therefore appears as exit status 127. _exit skips the exit
        // handlers and stdio buffers copied from the test process.
        _exit(127);
    }
    ProgramRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            run.out.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break; // EIO once the program has ended and closed its side
        }
    }
    close(terminal);
    run.exit_status = wait_for(pid);
    return run;
}

} // namespace tranchette::tests
