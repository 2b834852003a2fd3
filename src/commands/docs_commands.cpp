// Commands of the documentation service: the help index and single pages.
#include "commands/registry.hpp"
#include "docs/docs.hpp"

namespace qv {

namespace {

docs::DocsContext docs_context(const AppState& state) {
  docs::DocsContext context;
  context.config = state.config.docs;
  context.cache_dir = state.paths.cache_dir;
  context.resource_dir = state.paths.resource_dir;
  context.http = state.http;
  return context;
}

Result<json> fetch_docs_index(const Args& args, CommandContext& ctx) {
  auto index = docs::fetch_docs_index(docs_context(*ctx.state), args.string("lang"));
  if (!index) return index.error();
  return docs::to_json(*index);
}

Result<json> fetch_doc_page(const Args& args, CommandContext& ctx) {
  auto page = docs::fetch_doc_page(docs_context(*ctx.state), args.string("id"), args.string("lang"));
  if (!page) return page.error();
  return docs::to_json(*page);
}

}  // namespace

void register_docs_commands(CommandRegistry& registry) {
  registry.add("fetch_docs_index", fetch_docs_index);
  registry.add("fetch_doc_page", fetch_doc_page);
}

}  // namespace qv
