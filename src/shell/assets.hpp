#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

// One file of the built interface, compiled into the program.
struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-abc.js"
  std::string_view bytes;   // empty when the file is kept only as its brotli copy
  std::string_view digest;  // hexadecimal, from the bytes: a strong validator
  std::string_view packed;  // the brotli copy to inflate `bytes` from, if any
};

const std::vector<Asset>& embedded_assets();

// The asset for a request path ("/" means "/index.html"); null when unknown.
const Asset* find_asset(std::string_view path);

// The file's bytes as they are: stored, or inflated once from the brotli copy
// (the window and clients that accept no compression need them).
std::string_view asset_bytes(const Asset& asset);
std::string_view mime_type(std::string_view path);

// The stored copy of `asset` to send for a request's Accept-Encoding: the
// brotli copy, else the gzip copy (both made at build time), else the asset.
struct EncodedAsset {
  const Asset* stored = nullptr;
  std::string_view encoding;  // "br", "gzip", or "" for the asset as it is
};
EncodedAsset choose_encoding(const Asset& asset, std::string_view accept_encoding);

// The page's content security policy, sent with every asset.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: https:; "
    "style-src 'self' 'unsafe-inline'; connect-src 'self'; "
    "font-src 'self' data:; frame-ancestors 'none'; form-action 'none'; base-uri 'none'";

}  // namespace qv::shell
