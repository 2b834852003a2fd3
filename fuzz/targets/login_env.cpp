// The output of `$SHELL -ilc env` and of `npm prefix -g`: whatever the user's
// start-up files print ends up in it.
#include "fuzz/target.hpp"
#include "platform/session.hpp"

using namespace qv;

QV_FUZZ_TARGET(login_env) {
  const std::string text(fuzz::text(data, size));
  for (const auto& [name, value] : parse_env_output(text)) {
    QV_FUZZ_CHECK("login_env", !name.empty() && name.find('=') == std::string::npos, "bad variable name: " + name);
    QV_FUZZ_CHECK("login_env", value.find('\n') == std::string::npos, "value spans lines: " + name);
  }
  if (auto prefix = npm_prefix_from_output(text))
    QV_FUZZ_CHECK("login_env", !prefix->empty() && prefix->find('\n') == std::string::npos, "bad npm prefix");
  return 0;
}
