/*
 * Serves the embedded interface files in the form a client can take. A request path is looked up
 * first, then choose_encoding may swap the asset for a compressed sibling, and asset_bytes gives
 * the content of whichever was chosen. The only state that changes is the cache of inflated files,
 * which is shared by all threads and kept until the program ends.
 */
#include "shell/assets.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/brotli.hpp"

namespace qv::shell {

const Asset* find_asset(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& asset : embedded_assets())
    if (asset.path == path) return &asset;
  return nullptr;
}

std::string_view asset_bytes(const Asset& asset) {
  if (asset.packed.empty()) return asset.bytes;
  static std::mutex mutex;
  static std::map<std::string_view, std::string> inflated;  // nodes never move: views stay valid
  // Held while inflating as well, so a second thread asking for the same file waits instead of
  // seeing the still empty entry.
  std::lock_guard lock(mutex);
  auto [it, added] = inflated.try_emplace(asset.path);
  if (added) it->second = inflate_brotli(asset.packed);
  return it->second;
}

namespace {

// Whether a coding is listed in Accept-Encoding and not refused with q=0.
bool accepts(std::string_view header, std::string_view coding) {
  // For "gzip;q=0, br" the first item ends at the comma at 8 and the next starts at 9. So "br" is
  // accepted and "gzip" refused. A "*" is compared literally and matches neither.
  size_t pos = 0;
  while (pos <= header.size()) {
    size_t comma = header.find(',', pos);
    std::string_view item = header.substr(pos, comma == std::string_view::npos ? header.npos : comma - pos);
    // One past the end stops the loop after the last item.
    pos = comma == std::string_view::npos ? header.size() + 1 : comma + 1;
    size_t semicolon = item.find(';');
    std::string_view name = item.substr(0, semicolon);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name != coding) continue;
    if (semicolon == std::string_view::npos) return true;
    std::string_view params = item.substr(semicolon + 1);
    size_t q = params.find("q=");
    if (q == std::string_view::npos) return true;
    // "q=0" (or 0.0, 0.000) refuses the coding.
    return std::strtod(std::string(params.substr(q + 2)).c_str(), nullptr) > 0;
  }
  return false;
}

}  // namespace

EncodedAsset choose_encoding(const Asset& asset, std::string_view accept_encoding) {
  // The order here decides, not the client's weights: "br;q=0.1, gzip" still gets brotli if that
  // copy exists. Copies are assets of their own, such as "/assets/index-abc.js.br", so the content
  // type must come from the original path.
  for (auto [suffix, coding] : {std::pair{".br", "br"}, std::pair{".gz", "gzip"}}) {
    if (!accepts(accept_encoding, coding)) continue;
    if (const Asset* stored = find_asset(std::string(asset.path) + suffix)) return {stored, coding};
  }
  return {&asset, ""};
}

std::string_view mime_type(std::string_view path) {
  auto ends = [&](std::string_view ext) {
    // The length check comes first because substr throws when the start, wrapped around below
    // zero, lies past the end.
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js") || ends(".mjs")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".json")) return "application/json";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".woff")) return "font/woff";
  return "application/octet-stream";
}

}  // namespace qv::shell
