import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  checkResultMessage,
  checkSummaryText,
  checkTitle,
  diagnosisChecklistItem,
  diagnosisExplanation,
  diagnosisParamLabel,
  diagnosisTitle,
  docSourceLabel,
  envCleanupActionLabel,
  envVarSourceLabel,
  errorClassLabel,
  errorText,
  fastUiBlockedText,
  fixActionLabel,
  fixActionTooltip,
  guideStepBody,
  guideStepTitle,
  guideStepValues,
  installPlanText,
  installStateLabel,
  instructionsText,
  keyIssueText,
  mirrorName,
  protocolLabel,
  releaseSourceName,
  severityLabel,
  stepLabel,
  toolName,
  urlRuleText,
  urlWarningText,
  type FixAction,
  type NormalisedError,
} from './codes';
import { i18n } from './instance';

beforeEach(() => i18n.setLanguage('en'));
afterEach(() => i18n.setLanguage('zh-CN'));

describe('check results', () => {
  it.each([
    ['a plain code', { id: 'node', code: 'node.missing' }, 'Node.js was not found. It is needed to install and run the command-line tools.'],
    ['its parameters', { id: 'node', code: 'node.too_old', params: { version: '16.20.2' } }, 'Node.js 16.20.2 is too old. Please install the current LTS version.'],
    ['a tool id parameter as the tool name', { id: 'codex', code: 'tool.missing', params: { tool: 'claude-code' } }, 'Claude Code is not installed.'],
    ['a display name parameter unchanged', { id: 'codex', code: 'tool.missing', params: { tool: 'Codex CLI' } }, 'Codex CLI is not installed.'],
    ['the codex check’s tool without a tool parameter', { id: 'codex', code: 'tool.missing', params: {} }, 'Codex CLI is not installed.'],
    ['the claude_code check’s tool without a tool parameter', { id: 'claude_code', code: 'tool.missing' }, 'Claude Code is not installed.'],
    ['the internal-error code', { id: 'os', code: 'check.internal_error' }, 'This check could not be completed because of an internal error. Please re-check.'],
    ['an unknown code through the generic text', { id: 'node', code: 'node.exploded' }, 'Check finished (node.exploded)'],
    ['a code naming a group through the generic text', { id: 'node', code: 'node' }, 'Check finished (node)'],
  ])('show %s', (_case, result, expected) => {
    expect(checkResultMessage(result)).toBe(expected);
  });

  it('follow a language switch without asking the backend again', () => {
    const result = { id: 'codex', code: 'tool.not_on_path', params: { path: '/opt/npm/bin/codex' } };
    expect(checkResultMessage(result)).toBe(
      'Codex CLI is installed at /opt/npm/bin/codex, but a new terminal cannot find it (its folder is not on PATH).',
    );
    i18n.setLanguage('zh-CN');
    expect(checkResultMessage(result)).toBe('Codex CLI 已安装在 /opt/npm/bin/codex，但新打开的终端找不到它（所在目录不在 PATH 中）。');
  });

  it('have titles by check id', () => {
    expect(checkTitle('network_gateway')).toBe('Network: service gateway');
    expect(checkTitle('unknown_check')).toBe('checks:unknown_check.title');
  });

  it.each([
    [true, { total: 12, done: 5, pass: 5, warn: 0, todo: 0, fail: 0, skipped: 0, overall: 'pass' }, 'Checking, please wait… (5 of 12 done)'],
    [false, { total: 12, done: 12, pass: 12, warn: 0, todo: 0, fail: 0, skipped: 0, overall: 'pass' }, 'All 12 checks passed.'],
    [false, { total: 4, done: 4, pass: 2, warn: 0, todo: 2, fail: 0, skipped: 0, overall: 'todo' }, '2 to install on the next page, 0 with warnings, 2 passed. Next takes you there.'],
    [
      false,
      { total: 4, done: 4, pass: 1, warn: 1, todo: 1, fail: 1, skipped: 0, overall: 'fail' },
      '1 blocked, 1 to install, 1 with warnings, 1 passed. The next pages cannot fix the blocked items: fix them here, or go on knowing the tools may not work.',
    ],
  ] as const)('summarise a run (running %s)', (running, summary, expected) => {
    expect(checkSummaryText(summary, running)).toBe(expected);
  });

  it.each([
    ['shell_rc', 'Shell start-up file'],
    ['launchctl', 'launchctl (macOS session)'],
    ['nfs_profile', 'nfs_profile'],
  ])('name the variable source %s', (kind, expected) => {
    expect(envVarSourceLabel(kind)).toBe(expected);
  });
});

describe('fix actions', () => {
  it.each<[FixAction, string, string | undefined]>([
    [{ kind: 'open_url', url: 'https://nodejs.org/en/download', labelCode: 'node_download' }, 'Open Node.js download page', 'https://nodejs.org/en/download'],
    [{ kind: 'open_url', url: 'https://example.test', labelCode: 'vendor_portal' }, 'Open vendor_portal', 'https://example.test'],
    [{ kind: 'go_to_step', step: 'configure' }, 'Go to “Configure”', undefined],
    [{ kind: 'install', tool: 'cc-switch' }, 'Install CC Switch', undefined],
    [{ kind: 'instructions', code: 'checks:node.instructions.not_on_path', params: {} }, 'Show instructions', undefined],
    [{ kind: 'repair_path', dir: '/usr/local/bin' }, 'Fix PATH now', '/usr/local/bin'],
    [{ kind: 'clean_env_vars', names: ['OPENAI_API_KEY', 'OPENAI_BASE_URL'] }, 'Clean up environment variables', 'OPENAI_API_KEY, OPENAI_BASE_URL'],
    [{ kind: 'open_system_uri', uri: 'windows_region_settings' }, 'Open region settings', 'Opens the Windows region settings, where you can change “Country or region”'],
    [{ kind: 'rerun' }, 'Re-check', undefined],
  ])('%o', (action, label, tooltip) => {
    expect(fixActionLabel(action)).toBe(label);
    expect(fixActionTooltip(action)).toBe(tooltip);
  });

  it('show instruction texts with their parameters and line breaks', () => {
    const text = instructionsText({
      code: 'checks:tool.instructions.not_on_path',
      params: { tool: 'Codex CLI', dir: '/Users/a/.npm-global/bin' },
    });
    expect(text.split('\n')).toHaveLength(4);
    expect(text).toContain('add /Users/a/.npm-global/bin to your PATH');
    expect(text).toContain('Check that Codex CLI starts');
    expect(instructionsText({ code: 'checks:nothing.instructions.here' })).toBe('checks:nothing.instructions.here');
  });

  it.each([
    ['comment_out_rc_line', 'Comment the line out (the file is backed up first)'],
    ['teleport', 'remediate.env.action.teleport'],
  ])('name the clean-up action %s', (action, expected) => {
    expect(envCleanupActionLabel(action)).toBe(expected);
  });
});

describe('errorText', () => {
  const error = (code: string, message: string, params: Record<string, unknown> = {}): NormalisedError => ({
    code,
    message,
    params,
  });

  it.each([
    ['a bare failure text', error('other', 'dialog closed'), 'Operation failed: dialog closed'],
    ['an empty "other" error', error('other', ''), 'Unknown error.'],
    ['an http error with its status', error('http', 'http 503 from x', { status: '503', url: 'x' }), 'Server returned HTTP 503.'],
    ['a failed command', error('command_failed', 'command `npm` failed', { program: 'npm', code: '1' }), 'Command npm failed (exit code 1).'],
    ['a failed command without exit code', error('command_failed', 'command `npm` failed', { program: 'npm' }), 'Command npm failed (exit code —).'],
    ['a time-out', error('command_timeout', '…', { program: 'npm', timeoutMs: '900000' }), 'Command npm timed out after 900000 ms.'],
    ['an unknown code through the generic text', error('disk_on_fire', 'smoke'), 'Operation failed: smoke'],
    ['a reason that is a message key', error('unsupported', '…', { reason: 'guide:fastui.blocked.not_installed' }), 'There is no patched copy yet — create one first.'],
    ['a plain reason through the code text', error('unsupported', '…', { reason: 'no installer here' }), 'Not supported on this platform.'],
    ['a reason key that does not exist through the code text', error('unsupported', '…', { reason: 'guide:fastui.blocked.gone' }), 'Not supported on this platform.'],
  ])('shows %s', (_case, err, expected) => {
    expect(errorText(err)).toBe(expected);
  });

  it('follows the current language', () => {
    i18n.setLanguage('zh-CN');
    expect(errorText(error('http', '…', { status: '404' }))).toBe('服务器返回 HTTP 404。');
  });
});

describe('diagnoses', () => {
  it('fill title and explanation from the code', () => {
    expect(diagnosisTitle('auth.key_checklist', { tool: 'codex', status: '401' })).toBe('The gateway rejected the API key');
    expect(diagnosisExplanation('gateway.upstream')).toContain('(429)');
    expect(diagnosisTitle('made.up')).toBe('diagnose:made.up.title');
  });

  it.each([
    ['the rule’s own wording', 'auth.key_checklist', 'key_valid', 'Test the key on the configure page; if it is still rejected, ask IT for a new one.'],
    ['the shared wording when the rule has none', 'auth.key_checklist', 'retry', 'Try again.'],
    ['the shared wording for an unknown rule', 'made.up', 'contact_support', 'If it keeps happening, contact IT support.'],
    ['the rule key when nothing matches', 'network.unreachable', 'pray', 'diagnose:network.unreachable.steps.pray'],
  ])('give checklist items %s', (_case, code, item, expected) => {
    expect(diagnosisChecklistItem(code, item)).toBe(expected);
  });

  it.each([
    ['status', 'HTTP status'],
    ['npm_global_bin', 'npm global folder'],
    ['reasoning_effort_hint', 'reasoning_effort_hint'],
  ])('label the parameter %s', (name, expected) => {
    expect(diagnosisParamLabel(name)).toBe(expected);
  });

  it('label severities', () => {
    expect(['blocking', 'warning', 'info'].map(severityLabel)).toEqual(['Blocking', 'Warning', 'Info']);
  });
});

describe('guide steps', () => {
  const codex = { tool: 'codex', protocol: 'responses', modelHint: ' gpt-5.6-sol ' };

  it('start from the guide preset and translate tool and protocol parameters', () => {
    const values = guideStepValues({ ...codex, params: { tool: 'claude-code', protocol: 'chat_completions', base_url: 'https://gw/v1' } });
    expect(values).toMatchObject({
      tool: 'Claude Code',
      protocol: 'Chat Completions API (OpenAI)',
      model_hint: 'gpt-5.6-sol',
      base_url: 'https://gw/v1',
    });
    expect(guideStepValues({ ...codex, params: { protocol: 'carrier_pigeon' } }).protocol).toBe('carrier_pigeon');
  });

  it('let the live values win, with a hint for an empty model', () => {
    const values = guideStepValues({
      ...codex,
      params: { provider_name: 'Preset', base_url: 'https://preset/v1' },
      live: { providerName: '  Mine ', baseUrl: '', model: '  ' },
    });
    expect(values).toMatchObject({ provider_name: 'Mine', base_url: 'https://preset/v1', model_hint: '(the model name IT gave you)' });
  });

  it.each([
    ['select_tool_tab', { tool: 'codex' }, 'Switch to the Codex CLI tab', 'At the top of the CC Switch window, choose Codex CLI, so that the provider is added for the right tool.'],
    ['choose_protocol', { protocol: 'responses' }, 'Choose the protocol: Responses API (OpenAI)', 'Set the API format to Responses API (OpenAI). With another format the gateway rejects the requests.'],
    ['set_model', {}, 'Set the model', 'In the “Model” field, enter: gpt-5.6-sol'],
  ])('read %s', (code, params, title, body) => {
    const values = guideStepValues({ ...codex, params });
    expect(guideStepTitle(code, values)).toBe(title);
    expect(guideStepBody(code, values)).toBe(body);
  });
});

describe('short vocabularies', () => {
  it.each([
    [keyIssueText, 'too_short', 'The key is shorter than usual.'],
    [keyIssueText, 'made_up', 'guide:key.issue.made_up'],
    [urlRuleText, 'appended_v1', '/v1 was added to the end of the address, as the API requires.'],
    [urlWarningText, 'trailing_slash_removed', 'The “/” at the end was removed.'],
    [protocolLabel, 'anthropic_messages', 'Anthropic Messages API'],
    [protocolLabel, 'grpc', 'guide:values.protocolValue.grpc'],
    [errorClassLabel, 'not_https', 'Address is not https — the key was not sent'],
    [errorClassLabel, 'gremlins', 'verify:errorClass.gremlins'],
    [installStateLabel, 'fetching_release', 'Fetching release info…'],
    [mirrorName, 'npmmirror', 'npmmirror (China mirror)'],
    [mirrorName, 'corp-east', 'corp-east'],
    [releaseSourceName, 'github', 'GitHub'],
    [releaseSourceName, 'ftp', 'ftp'],
    [docSourceLabel, 'cache', 'Cached copy'],
    [fastUiBlockedText, 'guide:fastui.blocked.not_windows', 'Available on Windows only.'],
    [stepLabel, 'diagnose', 'Diagnose'],
    [toolName, 'codex-app', 'Codex desktop client'],
    [toolName, 'vim', 'vim'],
  ])('%o(%s)', (lookup, code, expected) => {
    expect(lookup(code)).toBe(expected);
  });

  it.each([
    ['npm_global', 'Codex CLI', 'Codex CLI will be installed globally with npm, the Node.js package manager.'],
    ['node.msi', 'Node.js', 'The downloaded Node.js installer will run and install Node.js for all users. Windows will ask for administrator rights.'],
    ['node.teleport', 'Node.js', 'Node.js will be installed as shown below.'],
    ['node', 'Node.js', 'Node.js will be installed as shown below.'],
  ])('describe the install plan %s', (code, tool, expected) => {
    expect(installPlanText(code, tool)).toBe(expected);
  });
});
