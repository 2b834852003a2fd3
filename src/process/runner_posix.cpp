// Starting, waiting for and killing children on Linux and macOS.
#include "process/runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/redact.hpp"
#include "core/stop_actions.hpp"
#include "process/output_lines.hpp"

// Finds a program, starts it in its own process group with its outputs on pipes, and follows it
// until it exits, times out or is cancelled. One thread does the waiting: run_streaming polls both
// pipes, a process descriptor and the cancel descriptor, and feeds what it reads through a
// LineSplitter to the Collector. Once the child has been reaped, by itself or after a kill, the
// loop goes on for a short drain period, because descendants may still hold the pipes open. The
// child must be reaped exactly once, since its pid may be reused afterwards.
extern char** environ;

namespace qv {

namespace {

using run_detail::Clock;
using run_detail::Collector;
using run_detail::elapsed_ms;
using run_detail::kDrainAfterExit;
using run_detail::kDrainAfterKill;
using run_detail::LineSplitter;
using std::chrono::milliseconds;

// Sole owner of a descriptor, with -1 for none. Declaring the moves rules out copies, so no
// descriptor is closed twice; release gives it up without closing.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The regular-file test is needed because directories usually carry the execute bit too.
bool executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Collects the bytes of one pipe and cuts them into lines.
struct LineReader {
  // Must stay declared before `lines`, whose initializer reads it.
  OutputStream stream;
  Fd fd;
  LineSplitter lines{stream};
  bool open = true;
};

// Reads what is available; returns false once the pipe is at its end.
bool read_available(LineReader& reader, Collector& collector) {
  // Reads until the pipe is empty, which needs O_NONBLOCK on the descriptor: on a blocking one the
  // loop would hang here and the deadline would go unnoticed.
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(reader.fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      reader.lines.feed(std::string_view(buffer, static_cast<size_t>(n)), collector);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    break;  // end of stream, or a read error that ends this stream
  }
  // The last piece is handed on before the pipe is closed, and `open` then keeps the descriptor
  // out of later polls.
  reader.lines.finish(collector);
  reader.open = false;
  reader.fd.reset();
  return false;
}

void flush_partial(LineReader& reader, Collector& collector) {
  if (reader.open) reader.lines.finish(collector);
}

// Kills the child's whole process group, then the child itself, and reaps it.
void kill_tree(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

// An empty result covers a child ended by a signal, one still running when not blocking, and a
// failed wait. Callers that must tell these apart use try_reap.
std::optional<int32_t> wait_child(pid_t pid, bool block) {
  int status = 0;
  while (true) {
    pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    break;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

struct Exit {
  bool exited = false;
  std::optional<int32_t> code;
};

// Never blocks. `exited` without a code means a signal ended the child; `exited` false means it
// still runs or the wait failed.
Exit try_reap(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  Exit e;
  if (r == pid) {
    e.exited = true;
    if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  }
  return e;
}

std::vector<std::string> build_environment(const RunSpec& spec) {
  EnvVars vars;
  if (!spec.clear_env) {
    if (spec.inherited) {
      vars = spec.inherited->vars;
    } else {
      vars = Env::from_process().vars;
    }
  }
  // Applied last, so a value in `spec.env` replaces an inherited one of the same name.
  for (const auto& [k, v] : spec.env) vars[k] = v;
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

// Follows the same precedence as build_environment, so the program is looked up on the PATH the
// child itself will see.
std::string lookup_path(const RunSpec& spec) {
  if (auto it = spec.env.find("PATH"); it != spec.env.end()) return it->second;
  if (spec.clear_env) return "";
  if (spec.inherited) return spec.inherited->get_or_empty("PATH");
  return Env::process_variable("PATH").value_or("");
}

// Gives a descriptor that polls readable once the process ends, or -1 on failure, in which case
// run_streaming looks for the exit by timer.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Starts the child as the leader of a new process group with stdin from the
// null device and both outputs on pipes.
Result<pid_t> spawn_child(const RunSpec& spec, const std::string& path, int out_write, int err_write) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The pipe ends are close-on-exec, but the copies made at 1 and 2 are not, so they alone reach
  // the program.
  posix_spawn_file_actions_adddup2(&actions, out_write, 1);
  posix_spawn_file_actions_adddup2(&actions, err_write, 2);
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd->c_str());
  // Nothing of ours beyond the three standard streams: no sockets of the
  // browser bridge, no files another thread happens to have open.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
  // child.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Our threads block SIGINT and SIGTERM (a waiting thread takes them); children must not.
  sigset_t nothing_blocked;
  sigemptyset(&nothing_blocked);
  posix_spawnattr_setsigmask(&attr, &nothing_blocked);
  // Zero makes the child's pid its group id as well, which is what lets kill_tree address the
  // group as -pid.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_text{spec.program};
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  // The pointers lead into argv_text, so that vector must be complete before this loop and outlive
  // the spawn call. The same holds for env_text below.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = build_environment(spec);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  // Reports failure through its return value, not errno.
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The program itself was found above, so ENOENT means a missing #! interpreter
  // or working directory: that is a start failure, not a missing command.
  if (rc == ENOENT && !std::filesystem::exists(path)) return AppError::command_not_found(spec.program);
  if (rc != 0)
    return AppError::io("cannot start " + redact(spec.program) + ": " + std::strerror(rc));
  return pid;
}

}  // namespace

CancelSignal::CancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
CancelSignal::~CancelSignal() {
  if (fd_ >= 0) ::close(fd_);
}
void CancelSignal::fire() {
  // Only the first call writes. The flag is set before the write, so a run woken by the descriptor
  // already sees fired() as true.
  if (fired_.exchange(true)) return;
  uint64_t one = 1;
  if (fd_ >= 0) [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

Result<std::string> resolve_program(const RunSpec& spec) {
  const std::string& program = spec.program;
  if (program.empty()) return AppError::command_not_found(program);
  if (program.find('/') != std::string::npos) {
    std::string path = program;
    // Used for the checks only; `program` is returned as written, because the child changes to
    // `cwd` before it starts it. With cwd "sub" and program "bin/x" this checks "sub/bin/x";
    // returning that would make the child look for "sub/sub/bin/x".
    if (spec.cwd && program[0] != '/') path = (std::filesystem::path(*spec.cwd) / program).string();
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return AppError::command_not_found(program);
    if (std::filesystem::is_directory(status))
      return AppError::io("cannot start " + redact(program) + ": is a directory");
    return program;
  }
  const std::string path_var = lookup_path(spec);
  size_t start = 0;
  // An empty entry means the current directory: "/usr/bin::/bin" tries /usr/bin, then ".", then
  // /bin. The <= lets a trailing colon count as such an entry too.
  while (start <= path_var.size()) {
    size_t end = path_var.find(':', start);
    if (end == std::string::npos) end = path_var.size();
    std::string dir = path_var.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return AppError::command_not_found(program);
}

Result<RunOutput> run_streaming(const RunSpec& spec, const LineCallback& on_line,
                                const CancelSignal* cancel) {
  QV_TRY(path, resolve_program(spec));

  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return AppError::io(std::string("pipe: ") + std::strerror(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return AppError::io(std::string("pipe: ") + std::strerror(errno));
  }
  LineReader out{OutputStream::stdout_stream, Fd(out_pipe[0])};
  LineReader err{OutputStream::stderr_stream, Fd(err_pipe[0])};
  Fd out_write(out_pipe[1]), err_write(err_pipe[1]);

  // Taken before the spawn, so the time spent starting counts towards the timeout and the
  // duration.
  const auto start = Clock::now();
  auto child = spawn_child(spec, path.value(), out_write.get(), err_write.get());
  // While we hold a write end ourselves, the pipe never reports its end, even after every other
  // writer has gone.
  out_write.reset();
  err_write.reset();
  if (!child) return child.error();
  const pid_t pid = child.value();
  // Stopping the whole program takes the child's group with it; the action
  // lasts until this function returns, after the child was reaped.
  ScopedStopAction stop_with_program([pid] { kill_tree(pid); });
  ::fcntl(out.fd.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(err.fd.get(), F_SETFL, O_NONBLOCK);
  Fd exit_fd(pidfd_open(pid));

  RunOutput output;
  Collector collector{output, &on_line, spec.keep_output};
  const auto deadline = start + spec.timeout;
  bool exited = false;
  std::optional<Clock::time_point> drain_until;

  auto finish_child = [&](Exit e) {
    exited = true;
    output.exit_code = e.code;
  };
  // Kills first and then waits, since the blocking wait relies on the child being about to die.
  // Setting `exited` keeps the loop from stopping or reaping it again, and the drain period
  // collects what was already in the pipes.
  auto stop = [&](RunEnding ending) {
    output.ending = ending;
    kill_tree(pid);
    finish_child({true, wait_child(pid, true)});
    output.exit_code.reset();  // ended by our kill
    drain_until = Clock::now() + kDrainAfterKill;
  };

  try {
    while (true) {
      auto now = Clock::now();
      // Both pipes closing is not enough to leave: a program can close its outputs and go on
      // running, so `drain_until` must be set first.
      if (drain_until && (now >= *drain_until || (!out.open && !err.open))) break;
      // Checked before the cancel signal, so a run that meets both at once is reported as timed
      // out. After the exit neither applies.
      if (!exited && now >= deadline) {
        stop(RunEnding::timed_out);
        continue;
      }
      if (!exited && cancel && cancel->fired()) {
        stop(RunEnding::cancelled);
        continue;
      }

      pollfd fds[4];
      int count = 0;
      auto add = [&](int fd) {
        if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
      };
      if (out.open) add(out.fd.get());
      if (err.open) add(err.fd.get());
      const bool watch_exit = !exited && exit_fd.get() >= 0;
      if (watch_exit) add(exit_fd.get());
      if (!exited && cancel) add(cancel->fd());

      auto until = drain_until ? *drain_until : deadline;
      // The cast rounds down, so 0.4 ms left would become a wait of 0 and the loop would spin; the
      // added 1 makes it wait past the moment instead.
      auto wait = std::chrono::duration_cast<milliseconds>(until - now).count() + 1;
      // Without a process fd, look for the exit every few milliseconds.
      if (!exited && !watch_exit) wait = std::min<long long>(wait, 10);
      int ready = ::poll(fds, static_cast<nfds_t>(count), static_cast<int>(std::max<long long>(wait, 0)));
      if (ready < 0 && errno != EINTR) break;

      // Both pipes are tried whatever poll reported; with nothing to read, the call returns at
      // once.
      if (out.open) read_available(out, collector);
      if (err.open) read_available(err, collector);
      if (!exited) {
        Exit e = try_reap(pid);
        if (e.exited) {
          finish_child(e);
          auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
          // The drain never runs past the deadline. With a 20,000 ms timeout, an exit at 5,000 ms
          // allows the full 750 ms, and one at 19,500 ms only 500.
          drain_until = Clock::now() + std::max(milliseconds(0), std::min(kDrainAfterExit, left));
        }
      }
    }
  } catch (...) {
    // Never leave the child running behind an aborted run.
    if (!exited) {
      // Reached when something in the loop throws, such as the line callback; the kill comes first
      // so that the blocking wait can finish.
      kill_tree(pid);
      wait_child(pid, true);
    }
    throw;
  }
  if (!exited) {  // the wait loop failed: never leave the child behind
    stop(RunEnding::cancelled);
  }
  // A pipe still open here, held by a process left running, may have an unfinished last line;
  // closed ones were finished in read_available.
  flush_partial(out, collector);
  flush_partial(err, collector);
  output.duration_ms = elapsed_ms(start);
  return output;
}

}  // namespace qv
