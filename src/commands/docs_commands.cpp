// Commands of the documentation service: the help index and single pages.
#include "commands/registry.hpp"
#include "docs/docs.hpp"

namespace qv {

namespace {

// Serves the help index and single help pages in the language the page asks for. Each call builds
// a docs context from the app state and hands it to the docs service with the language and, for a
// page, its id.
struct DocsIndexArgs {
  std::string lang;
  static DocsIndexArgs read(const json& a) { return {jr::req_str(a, "", "lang")}; }
};

struct DocPageArgs {
  std::string id;
  std::string lang;
  static DocPageArgs read(const json& a) { return {jr::req_str(a, "", "id"), jr::req_str(a, "", "lang")}; }
};

// The service gets just the config, folders and client it needs, not the whole state, so a new
// docs setting has to be added here to reach both commands.
docs::DocsContext docs_context(const AppState& state) {
  docs::DocsContext context;
  context.config = state.config.docs;
  context.cache_dir = state.paths.cache_dir;
  context.resource_dir = state.paths.resource_dir;
  context.http = state.http;
  return context;
}

Result<docs::DocsIndex> fetch_docs_index(const DocsIndexArgs& args, CommandContext& ctx) {
  // The `docs::` qualifier names the service function, which shares this handler's name.
  return docs::fetch_docs_index(docs_context(*ctx.state), args.lang);
}

Result<docs::DocPage> fetch_doc_page(const DocPageArgs& args, CommandContext& ctx) {
  return docs::fetch_doc_page(docs_context(*ctx.state), args.id, args.lang);
}

}  // namespace

void register_docs_commands(CommandRegistry& registry) {
  registry.add("fetch_docs_index", fetch_docs_index);
  registry.add("fetch_doc_page", fetch_doc_page);
}

}  // namespace qv
