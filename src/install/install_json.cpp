// The JSON form of install plans. A plan comes back from the page: it is read
// strictly, so a plan with a member added or missing is refused, not guessed at.
#include <array>

#include "core/json_read.hpp"
#include "install/install.hpp"

namespace qv::install {

namespace {

// The names install_plan_from_json accepts. They must match the keys to_json writes: a member
// added there but not here would make the program refuse its own plans.
constexpr std::array<std::string_view, 11> kPlanMembers{
    "target",        "program",         "args",        "env",           "displayCommand",  "registry",
    "requiresAdmin", "explanationCode", "downloadUrl", "installerPath", "installerSha256"};

json optional_text(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// The id and url are required, while the download page is read with the optional reader, since a
// registry may have none.
MirrorEntry read_registry(const json& v) {
  const json& o = jr::object_at(v, "registry");
  MirrorEntry m;
  m.id = jr::req_str(o, "registry", "id");
  m.url = jr::req_str(o, "registry", "url");
  m.download_page = jr::opt_str(o, "registry", "downloadPage");
  return m;
}

}  // namespace

json to_json(const InstallPlan& p) {
  json env = json::object();
  // The pairs become an object, so a name that occurs twice keeps only its last value, and the
  // order of the pairs is not recorded.
  for (const auto& [k, v] : p.env) env[k] = v;
  return json{{"target", target_id(p.target)},
              {"program", p.program},
              {"args", p.args},
              {"env", env},
              {"displayCommand", p.display_command},
              {"registry", p.registry ? mirror_to_json(*p.registry) : json(nullptr)},
              {"requiresAdmin", p.requires_admin},
              {"explanationCode", p.explanation_code},
              {"downloadUrl", optional_text(p.download_url)},
              {"installerPath", optional_text(p.installer_path)},
              {"installerSha256", optional_text(p.installer_sha256)}};
}

// Unknown names are refused first, then the members are read one by one with their types; a
// failure in either step is reported as invalid_input.
Result<InstallPlan> install_plan_from_json(const json& value) {
  return jr::read_record(
      [&] {
        const json& o = jr::object_at(value, "");
        for (const auto& [key, _] : o.items())
          if (std::find(kPlanMembers.begin(), kPlanMembers.end(), key) == kPlanMembers.end())
            jr::fail("unknown field `" + key + "`");
        InstallPlan p;
        std::string target = jr::req_str(o, "", "target");
        auto parsed = parse_target(target);
        // jr::fail does not come back, which is what makes the dereference of `parsed` on the next
        // line valid.
        if (!parsed) jr::fail("unknown install target `" + target + "`");
        p.target = *parsed;
        p.program = jr::req_str(o, "", "program");
        p.args = jr::req_str_list(o, "", "args");
        const json& env = jr::object_at(jr::member(o, "", "env"), "env");
        // Each value must be a string; the name is added to the error path, so a bad PATH entry is
        // reported as "env.PATH".
        for (const auto& [k, v] : env.items()) p.env.emplace_back(k, jr::as_string(v, "env." + k));
        p.display_command = jr::req_str(o, "", "displayCommand");
        const json& registry = jr::member(o, "", "registry");
        // Null means the plan uses no registry and leaves the field empty; anything else must be a
        // complete registry object.
        if (!registry.is_null()) p.registry = read_registry(registry);
        p.requires_admin = jr::req_bool(o, "", "requiresAdmin");
        p.explanation_code = jr::req_str(o, "", "explanationCode");
        p.download_url = jr::nullable_str(o, "", "downloadUrl");
        p.installer_path = jr::nullable_str(o, "", "installerPath");
        p.installer_sha256 = jr::nullable_str(o, "", "installerSha256");
        return p;
      },
      &AppError::invalid_input);
}

}  // namespace qv::install
