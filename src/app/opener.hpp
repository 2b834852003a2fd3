#pragma once
#include <string>

#include "core/platform.hpp"
#include "core/result.hpp"

namespace qv {

// Opens a URL, URI or path with the desktop's default handler.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open(const std::string& target) = 0;
};

// Linux: xdg-open, reaped in the background so a slow browser never holds a
// command; a missing xdg-open is an error, not a silent success.
class XdgOpener : public Opener {
 public:
  Status open(const std::string& target) override;
};

// What `open_system_uri` opens for a name of the closed set, on a platform.
Result<std::string> system_uri_for(Platform platform, const std::string& name,
                                   const std::string& store_product_id);

bool is_system_uri_name(const std::string& name);

}  // namespace qv
