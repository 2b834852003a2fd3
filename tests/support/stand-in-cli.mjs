// A stand-in for the Codex CLI and Claude Code in tests: `node stand-in-cli.mjs codex|claude ARGS…`.
// It reads the configuration the real tool reads (Codex: ~/.codex/config.toml and the variable
// its env_key names; Claude Code: the env block of ~/.claude/settings.json, else ANTHROPIC_*),
// sends the request the real tool would send to that gateway (POST <base_url>/responses, or
// <base>/v1/messages with the header the key's variable calls for), prints the answer's text and
// exits 0; a refusal or a transport failure is printed the way the tools print theirs, exit 1.
// Every run appends its arguments, as one JSON line, to ~/.stand-in-calls, so a test can check
// what reached the command line.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [tool, ...args] = process.argv.slice(2);
const home = process.env.HOME || os.homedir();
fs.appendFileSync(path.join(home, '.stand-in-calls'), JSON.stringify({ tool, args }) + '\n');

if (args[0] === '--version') {
  console.log(tool === 'codex' ? 'codex-cli 0.58.0' : '2.0.14 (Claude Code)');
  process.exit(0);
}

function fail(text) {
  process.stderr.write(text + '\n');
  process.exit(1);
}

// The few TOML lines Codex's config needs: `key = "value"` under an optional [table] header.
function readToml(text) {
  const tables = { '': {} };
  let current = '';
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    const header = /^\[(.+)\]$/.exec(line);
    if (header) {
      current = header[1].trim();
      tables[current] ??= {};
      continue;
    }
    const pair = /^([\w.-]+)\s*=\s*"((?:[^"\\]|\\.)*)"/.exec(line);
    if (pair) tables[current][pair[1]] = JSON.parse(`"${pair[2]}"`);
  }
  return tables;
}

async function send(url, headers, body) {
  let response;
  try {
    response = await fetch(url, { method: 'POST', headers: { 'content-type': 'application/json', ...headers }, body: JSON.stringify(body) });
  } catch (error) {
    fail(`ERROR: error sending request for url (${url}): ${error.cause?.code ?? error.message}`);
  }
  const text = await response.text();
  if (!response.ok) fail(`ERROR: unexpected status ${response.status}: ${text}`);
  return JSON.parse(text);
}

const prompt = args.at(-1) ?? '';

if (tool === 'codex') {
  if (args[0] !== 'exec') fail('stand-in: only `codex exec` is known');
  const codexHome = process.env.CODEX_HOME || path.join(home, '.codex');
  let config;
  try {
    config = readToml(fs.readFileSync(path.join(codexHome, 'config.toml'), 'utf8'));
  } catch {
    fail('ERROR: no config.toml');
  }
  const provider = config[`model_providers.${config[''].model_provider}`];
  if (!provider) fail('ERROR: Missing environment variable: `OPENAI_API_KEY`.');
  const key = provider.experimental_bearer_token ?? process.env[provider.env_key ?? ''] ?? '';
  const answer = await send(`${provider.base_url.replace(/\/+$/, '')}/responses`, { authorization: `Bearer ${key}` }, {
    model: config[''].model ?? 'gpt-5-codex',
    input: prompt,
    stream: false,
  });
  const text = (answer.output ?? []).flatMap((item) => item.content ?? []).map((part) => part.text ?? '').join('');
  console.log(text);
} else if (tool === 'claude') {
  if (args[0] !== '-p') fail('stand-in: only `claude -p` is known');
  let env = {};
  try {
    env = JSON.parse(fs.readFileSync(path.join(home, '.claude', 'settings.json'), 'utf8')).env ?? {};
  } catch {
    // no settings file: the terminal's variables only
  }
  const value = (name) => env[name] || process.env[name] || '';
  const headers = { 'anthropic-version': '2023-06-01' };
  if (value('ANTHROPIC_AUTH_TOKEN')) headers.authorization = `Bearer ${value('ANTHROPIC_AUTH_TOKEN')}`;
  else if (value('ANTHROPIC_API_KEY')) headers['x-api-key'] = value('ANTHROPIC_API_KEY');
  else fail('Invalid API key · Please run /login');
  const base = (value('ANTHROPIC_BASE_URL') || 'https://api.anthropic.com').replace(/\/+$/, '');
  const answer = await send(`${base}/v1/messages`, headers, {
    model: value('ANTHROPIC_MODEL') || 'claude-sonnet-4-5',
    max_tokens: 64,
    messages: [{ role: 'user', content: prompt }],
  });
  console.log((answer.content ?? []).map((part) => part.text ?? '').join(''));
} else {
  fail(`stand-in: unknown tool ${tool}`);
}
