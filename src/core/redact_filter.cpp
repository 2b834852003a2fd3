#include "core/redact_filter.hpp"

#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cerrno>
#include <string>
#include <vector>

#include "core/redact.hpp"

namespace qv {

namespace {

bool read_exactly_into(int fd, std::string& text) {
  size_t done = 0;
  while (true) {
    if (done == text.size()) text.resize(text.size() + (1 << 16));
    ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  return true;
}

// A pipe's length is known only at its end: read it in pieces and join them
// once, so the text is never held twice while a buffer grows.
bool read_pieces(int fd, std::string& text) {
  constexpr size_t kPiece = 4 << 20;
  std::vector<std::string> pieces;
  size_t total = 0;
  while (true) {
    std::string piece(kPiece, '\0');
    size_t used = 0;
    while (used < piece.size()) {
      ssize_t n = ::read(fd, piece.data() + used, piece.size() - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
    piece.resize(used);
    total += used;
    bool last = used < kPiece;
    pieces.push_back(std::move(piece));
    if (last) break;
  }
  text.reserve(total);
  for (auto& piece : pieces) {
    text += piece;
    std::string().swap(piece);
  }
  return true;
}

bool read_all(int fd, std::string& text) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // Room for one more read that finds the end, without moving the text.
    text.reserve(static_cast<size_t>(st.st_size) + (1 << 16));
    text.resize(static_cast<size_t>(st.st_size));
    return read_exactly_into(fd, text);
  }
  return read_pieces(fd, text);
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string redaction_rules_text() {
  std::string text;
  for (const auto& rule : redaction_rules()) {
    text.append(rule.pattern).append("\t");
    for (size_t i = 0; i < rule.rewrite.size(); ++i) {
      if (rule.rewrite[i] == '\\' && i + 1 < rule.rewrite.size()) {
        text.append("${").append(1, rule.rewrite[++i]).append("}");
      } else {
        text += rule.rewrite[i];
      }
    }
    text += "\n";
  }
  return text;
}

int run_redact_filter(int in_fd, int out_fd) {
#ifdef _WIN32
  // Text mode would turn "\n" into "\r\n" and stop at Ctrl+Z: the filter passes bytes as they are.
  ::_setmode(in_fd, _O_BINARY);
  ::_setmode(out_fd, _O_BINARY);
#endif
  std::string text;
  if (!read_all(in_fd, text)) return 1;
  redact_in_place(text);
  return write_all(out_fd, text) ? 0 : 1;
}

}  // namespace qv
