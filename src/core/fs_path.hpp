#pragma once
// Paths travel through the program as UTF-8 text: in JSON, in the environment
// record, in logs and on the page. A std::filesystem::path built from a plain
// std::string reads the bytes in the system's narrow encoding, which on Windows
// is the ANSI code page: "C:\Users\张三" would become question marks on most
// machines and name a folder that does not exist. So every path handed to the
// file system is made by path_from_utf8, and every path turned back into text
// goes through path_to_utf8; `.string()` of a path and a path built from a
// std::string do not appear elsewhere.
#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// `dir / name` as text, the common case of building a path to pass on.
std::string path_join(std::string_view dir, std::string_view name);
// The last part of a path, and that part's extension with its dot (".toml").
std::string path_file_name(std::string_view path);
std::string path_extension(std::string_view path);

#ifdef _WIN32
// UTF-8 <-> UTF-16 for the wide Windows calls. Bytes that are not UTF-8, and
// lone surrogates the other way, become U+FFFD rather than a failure: a name
// that cannot be written is then simply not found.
std::wstring utf8_to_wide(std::string_view utf8);
std::string wide_to_utf8(std::wstring_view wide);
#endif

}  // namespace qv
