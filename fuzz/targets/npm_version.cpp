// Version texts printed by node, npm and the CLIs ("v22.11.0", "codex-cli 0.58.0").
#include "checks/version.hpp"
#include "fuzz/target.hpp"

using namespace qv;

QV_FUZZ_TARGET(npm_version) {
  auto [first, second] = fuzz::split_at_nul(fuzz::text(data, size));
  auto a = parse_version(first);
  auto b = parse_version(second);
  if (a) {
    // A printed version reads back as itself.
    auto again = parse_version(a->to_string());
    QV_FUZZ_CHECK("npm_version", again.has_value(), "printed version does not parse: " + a->to_string());
    QV_FUZZ_CHECK("npm_version", compare_versions(*a, *again) == 0 && again->to_string() == a->to_string(),
                  "printed version changes: " + a->to_string() + " -> " + again->to_string());
    QV_FUZZ_CHECK("npm_version", compare_versions(*a, *a) == 0, "version unequal to itself");
  }
  if (a && b)
    QV_FUZZ_CHECK("npm_version", (compare_versions(*a, *b) < 0) == (compare_versions(*b, *a) > 0),
                  "comparison is not antisymmetric: " + a->to_string() + " / " + b->to_string());
  return 0;
}
