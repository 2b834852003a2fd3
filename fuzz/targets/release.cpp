// A mirror's release list (index.json) and the version names in it.
#include "fuzz/target.hpp"
#include "install/release.hpp"

using namespace qv;

QV_FUZZ_TARGET(release) {
  const std::string_view input = fuzz::text(data, size);
  auto newest = install::newest_lts_version(input);
  if (newest && *newest) {
    const std::string& version = **newest;
    QV_FUZZ_CHECK("release", install::compare_release_versions(version, version) == 0, "version unequal to itself");
    for (Platform platform : {Platform::windows, Platform::macos, Platform::linux})
      for (std::string_view arch : {"x64", "arm64", "x86"}) (void)install::node_installer_name(version, platform, arch);
  }
  // Two version names compare the same either way round.
  auto [a, b] = fuzz::split_at_nul(input);
  QV_FUZZ_CHECK("release", install::compare_release_versions(a, b) == -install::compare_release_versions(b, a),
                "version comparison is not antisymmetric");
  return 0;
}
