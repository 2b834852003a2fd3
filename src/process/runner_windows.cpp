// Starting, waiting for and ending children on Windows. A child and everything
// it starts live in a job object, which is what a process group is on POSIX.
#ifdef _WIN32

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/redact.hpp"
#include "core/stop_actions.hpp"
#include "process/output_lines.hpp"
#include "process/runner.hpp"
#include "process/windows_rules.hpp"

namespace qv {

namespace {

using run_detail::Clock;
using run_detail::Collector;
using run_detail::elapsed_ms;
using run_detail::kDrainAfterExit;
using run_detail::kDrainAfterKill;
using run_detail::LineSplitter;
using std::chrono::milliseconds;

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::filesystem::path fs_path(const std::string& utf8) { return std::filesystem::path(widen(utf8)); }

std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", n);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                              message.back() == L'.'))
    message.pop_back();
  if (message.empty()) return "system error " + std::to_string(code);
  return narrow(message);
}

AppError start_error(const std::string& program, const std::string& what, DWORD code) {
  return AppError::io("cannot start " + redact(program) + ": " + what + ": " + system_message(code));
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { reset(); }
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// One output pipe. Our end is overlapped so that one thread waits for both
// outputs, the child's exit, the cancel event and the clock at once; the
// child's end is an ordinary handle, as programs expect. Anonymous pipes
// cannot be overlapped, hence a named pipe that only its first instance may
// open and only this machine may connect to.
struct OutputPipe {
  Handle ours;
  Handle childs;
};

Result<OutputPipe> output_pipe(const std::string& program) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    std::wstring name = L"\\\\.\\pipe\\quillmarsh-run-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
    Handle ours(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                 0, 64 * 1024, 0, nullptr));
    if (!ours) {
      DWORD code = GetLastError();
      // Another process holds the name: a fresh one will do.
      if ((code == ERROR_ACCESS_DENIED || code == ERROR_PIPE_BUSY) && attempt < 8) continue;
      return start_error(program, "pipe", code);
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle childs(CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &inherit, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!childs) return start_error(program, "pipe", GetLastError());
    return OutputPipe{std::move(ours), std::move(childs)};
  }
}

// Reads one pipe with at most one overlapped read outstanding, so lines come
// in the order the child wrote them.
class PipeReader {
 public:
  PipeReader(OutputStream stream, Handle pipe) : pipe_(std::move(pipe)), lines_(stream) {
    event_ = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event_) close();  // nothing could be waited for; the run still ends
  }
  ~PipeReader() { cancel(); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  bool open() const { return open_; }
  HANDLE event() const { return event_.get(); }

  // Takes in whatever has arrived and starts the next read; at the end of the
  // stream (every writer gone) the last piece becomes a line.
  void pump(Collector& collector) {
    while (open_) {
      if (!pending_) {
        overlapped_ = {};
        overlapped_.hEvent = event_.get();
        if (!ReadFile(pipe_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr, &overlapped_) &&
            GetLastError() != ERROR_IO_PENDING) {
          end(collector);
          return;
        }
        pending_ = true;
      }
      DWORD n = 0;
      if (!GetOverlappedResult(pipe_.get(), &overlapped_, &n, FALSE)) {
        if (GetLastError() == ERROR_IO_INCOMPLETE) return;
        pending_ = false;
        end(collector);  // ERROR_BROKEN_PIPE, or a read error that ends this stream
        return;
      }
      pending_ = false;
      lines_.feed(std::string_view(buffer_.data(), n), collector);
    }
  }

  // The run is over: what a process left running still writes is not waited for.
  void abandon(Collector& collector) {
    cancel();
    if (open_) end(collector);
  }

 private:
  void end(Collector& collector) {
    lines_.finish(collector);
    close();
  }
  void close() {
    open_ = false;
    pipe_.reset();
  }
  // The system writes into buffer_ and overlapped_ until a read is finished or
  // cancelled, so neither may go away before.
  void cancel() {
    if (!pending_) return;
    CancelIoEx(pipe_.get(), &overlapped_);
    DWORD n = 0;
    GetOverlappedResult(pipe_.get(), &overlapped_, &n, TRUE);
    pending_ = false;
  }

  Handle pipe_;
  Handle event_;
  LineSplitter lines_;
  OVERLAPPED overlapped_{};
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  bool pending_ = false;
  bool open_ = true;
};

std::wstring environment_block(const RunSpec& spec) {
  Env own;
  const EnvVars* base = nullptr;
  if (!spec.clear_env) {
    if (!spec.inherited) own = Env::from_process();
    base = spec.inherited ? &spec.inherited->vars : &own.vars;
  }
  std::wstring block;
  for (const auto& [name, value] : windows_rules::child_environment(base, spec.env)) {
    block += widen(name);
    block += L'=';
    block += widen(value);
    block += L'\0';
  }
  if (block.empty()) block += L'\0';  // an empty block is two NULs
  block += L'\0';
  return block;
}

std::string system_folder() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "C:\\Windows\\System32";
  return narrow(std::wstring_view(dir, n));
}

struct Child {
  Handle process;
  Handle job;
};

// Starts the child suspended, puts it in a job that ends with our handle to
// it (so a crash of ours takes the tree along), and only then lets it run, so
// nothing it starts can escape the job.
Result<Child> spawn_child(const RunSpec& spec, const std::string& path, HANDLE out_write, HANDLE err_write) {
  std::string application = path;
  std::string line;
  if (windows_rules::is_batch_file(path)) {
    // cmd.exe from the system folder, never from PATH or %ComSpec%.
    application = system_folder() + "\\cmd.exe";
    QV_TRY(batch, windows_rules::batch_command_line(application, path, spec.args));
    line = *batch;
  } else {
    line = windows_rules::command_line(path, spec.args);
  }
  std::wstring wide_application = widen(application);
  std::wstring wide_line = widen(line);
  std::wstring environment = environment_block(spec);
  std::wstring cwd = spec.cwd ? widen(*spec.cwd) : std::wstring();

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!null_input) return start_error(spec.program, "NUL", GetLastError());

  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return start_error(spec.program, "job object", GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return start_error(spec.program, "job object", GetLastError());

  // Nothing of ours beyond the three standard streams: no sockets of the
  // browser bridge, no handle another thread made inheritable for its child.
  HANDLE inherited[3] = {null_input.get(), out_write, err_write};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attribute_memory(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_memory.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    return start_error(spec.program, "attributes", GetLastError());
  struct AttributeList {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttributeList() { DeleteProcThreadAttributeList(list); }
  } attribute_guard{attributes};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                 nullptr, nullptr))
    return start_error(spec.program, "attributes", GetLastError());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input.get();
  startup.StartupInfo.hStdOutput = out_write;
  startup.StartupInfo.hStdError = err_write;
  startup.lpAttributeList = attributes;

  PROCESS_INFORMATION info{};
  // Console programs get a console of their own that is never shown.
  const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (!CreateProcessW(wide_application.c_str(), wide_line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                      spec.cwd ? cwd.c_str() : nullptr, &startup.StartupInfo, &info)) {
    DWORD code = GetLastError();
    std::error_code ec;
    // The program itself was found above, so a missing file here is the
    // working folder or something the program needs: a start failure.
    if ((code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) && !std::filesystem::exists(fs_path(path), ec))
      return AppError::command_not_found(spec.program);
    return AppError::io("cannot start " + redact(spec.program) + ": " + system_message(code));
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    DWORD code = GetLastError();
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    return start_error(spec.program, "job object", code);
  }
  ResumeThread(thread.get());
  return Child{std::move(process), std::move(job)};
}

bool regular_file(const std::string& path) {
  DWORD attributes = GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

CancelSignal::CancelSignal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
CancelSignal::~CancelSignal() {
  if (event_) CloseHandle(event_);
}
void CancelSignal::fire() {
  if (fired_.exchange(true)) return;
  if (event_) SetEvent(event_);
}

Result<std::string> resolve_program(const RunSpec& spec) {
  const std::string& program = spec.program;
  if (program.empty()) return AppError::command_not_found(program);
  if (windows_rules::is_path(program)) {
    // The system starts a relative path from our own folder, not the child's,
    // so it is made whole here.
    std::filesystem::path path = fs_path(program);
    if (spec.cwd && path.is_relative()) path = fs_path(*spec.cwd) / path;
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return AppError::command_not_found(program);
    if (std::filesystem::is_directory(status))
      return AppError::io("cannot start " + redact(program) + ": is a directory");
    return narrow(path.native());
  }
  const std::string path_var = windows_rules::child_variable(spec, "PATH").value_or("");
  for (const auto& candidate :
       windows_rules::program_candidates(program, path_var, windows_rules::child_variable(spec, "PATHEXT")))
    if (regular_file(candidate)) return candidate;
  return AppError::command_not_found(program);
}

Result<RunOutput> run_streaming(const RunSpec& spec, const LineCallback& on_line, const CancelSignal* cancel) {
  QV_TRY(path, resolve_program(spec));
  QV_TRY(out_pipe, output_pipe(spec.program));
  QV_TRY(err_pipe, output_pipe(spec.program));

  const auto start = Clock::now();
  auto child = spawn_child(spec, path.value(), out_pipe->childs.get(), err_pipe->childs.get());
  // Once the child has its copies, ours must go, or the pipes never end.
  out_pipe->childs.reset();
  err_pipe->childs.reset();
  if (!child) return child.error();
  const HANDLE process = child->process.get();
  const HANDLE job = child->job.get();
  // Stopping the whole program takes the child's tree with it; the action
  // lasts until this function returns, while the job handle is still open.
  ScopedStopAction stop_with_program([job] { TerminateJobObject(job, 1); });

  RunOutput output;
  Collector collector{output, &on_line, spec.keep_output};
  PipeReader out(OutputStream::stdout_stream, std::move(out_pipe->ours));
  PipeReader err(OutputStream::stderr_stream, std::move(err_pipe->ours));
  const auto deadline = start + spec.timeout;
  bool exited = false;
  std::optional<Clock::time_point> drain_until;

  auto stop = [&](RunEnding ending) {
    output.ending = ending;
    TerminateJobObject(job, 1);
    WaitForSingleObject(process, 5000);
    exited = true;
    output.exit_code.reset();  // ended by our kill
    drain_until = Clock::now() + kDrainAfterKill;
  };

  // The readers' buffers must outlive their reads, and a callback that throws
  // must not leave the tree running: the job's kill-on-close handles the tree
  // and the readers' destructors the reads.
  out.pump(collector);
  err.pump(collector);
  while (true) {
    auto now = Clock::now();
    if (drain_until && (now >= *drain_until || (!out.open() && !err.open()))) break;
    if (!exited && now >= deadline) {
      stop(RunEnding::timed_out);
      continue;
    }
    if (!exited && cancel && cancel->fired()) {
      stop(RunEnding::cancelled);
      continue;
    }

    HANDLE waits[4];
    DWORD count = 0;
    if (out.open()) waits[count++] = out.event();
    if (err.open()) waits[count++] = err.event();
    if (!exited) waits[count++] = process;
    if (!exited && cancel && cancel->event()) waits[count++] = cancel->event();
    auto until = drain_until ? *drain_until : deadline;
    auto wait = std::chrono::duration_cast<milliseconds>(until - now).count() + 1;
    if (count > 0 &&
        WaitForMultipleObjects(count, waits, FALSE, static_cast<DWORD>(std::max<long long>(wait, 0))) == WAIT_FAILED) {
      if (!exited) stop(RunEnding::cancelled);  // the wait failed: never leave the child behind
      break;
    }

    out.pump(collector);
    err.pump(collector);
    if (!exited && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
      DWORD code = 0;
      exited = true;
      if (GetExitCodeProcess(process, &code)) output.exit_code = static_cast<int32_t>(code);
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      drain_until = Clock::now() + std::max(milliseconds(0), std::min(kDrainAfterExit, left));
    }
  }
  out.abandon(collector);
  err.abandon(collector);
  if (output.ending == RunEnding::exited) {
    // What the child left running on purpose outlives the run, as it does on
    // POSIX: the job no longer ends its processes when our handle closes.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  output.duration_ms = elapsed_ms(start);
  return output;
}

}  // namespace qv

#endif  // _WIN32
