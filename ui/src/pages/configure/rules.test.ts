import { describe, expect, it } from 'vitest';
import { activeTool, canImport, canTest, fillKey, importRequest, maskKey, probeRequest, splitIssues, stepCopyValue, visibleSteps } from './rules';
import type { ConfigGuide, GuideStep } from '../../lib/guide';

const step = (id: string, branch: GuideStep['branch'] = null, copyValue: string | null = null): GuideStep => ({
  id,
  code: id,
  params: {},
  copyValue,
  verifyCheck: null,
  branch,
});

const codexGuide: ConfigGuide = {
  tool: 'codex',
  preset: { providerName: 'Q', baseUrl: 'https://gw/v1', protocol: 'responses', modelHint: 'gpt-5', reasoningEffortHint: 'high' },
  steps: [step('open_cc_switch'), step('login_chatgpt', 'chatgpt_login'), step('add_provider', 'api_key', 'Q'), step('verify')],
};

describe('configure rules', () => {
  it('keeps the picked tab while that tool is selected', () => {
    expect(activeTool(['codex', 'claude-code'], 'claude-code')).toBe('claude-code');
    expect(activeTool(['codex'], 'claude-code')).toBe('codex');
    expect(activeTool([], null)).toBeNull();
  });

  it('shows the steps of the chosen account path', () => {
    const ids = (path: 'chatgpt_login' | 'api_key') => visibleSteps(codexGuide, path).map((s) => s.id);
    expect(ids('chatgpt_login')).toEqual(['open_cc_switch', 'login_chatgpt', 'verify']);
    expect(ids('api_key')).toEqual(['open_cc_switch', 'add_provider', 'verify']);
  });

  it('copies the live values where the step asks for them', () => {
    const live = { providerName: ' Mine ', baseUrl: '', model: '  ' };
    expect(stepCopyValue(step('add_provider', 'api_key', 'Q'), live)).toBe('Mine');
    expect(stepCopyValue(step('paste_base_url', 'api_key', 'https://gw/v1'), live)).toBe('https://gw/v1');
    expect(stepCopyValue(step('set_model', 'api_key', 'gpt-5'), live)).toBe('');
    expect(stepCopyValue(step('verify'), live)).toBe('');
  });

  it.each([
    [{ valid: false, issues: ['unexpected_prefix', 'too_short'], length: 5 }, ['unexpected_prefix', 'too_short'], []],
    [{ valid: true, issues: ['unexpected_prefix', 'too_short'], length: 5 }, [], ['unexpected_prefix', 'too_short']],
    [{ valid: false, issues: ['contains_whitespace', 'too_short', 'contains_whitespace'], length: 5 }, ['contains_whitespace'], ['too_short']],
  ])('splits key issues %#', (key, blocking, hints) => {
    expect(splitIssues(key)).toEqual({ blocking, hints });
  });

  it.each(['empty', 'leading_or_trailing_whitespace', 'contains_whitespace', 'contains_newline', 'non_ascii', 'looks_like_placeholder'])(
    '%s stops the key; a hint beside it stays a hint',
    (issue) => {
      expect(splitIssues({ valid: false, issues: ['too_short', issue], length: 5 })).toEqual({ blocking: [issue], hints: ['too_short'] });
    },
  );

  it('fills and masks the key placeholder', () => {
    const text = 'a = "<API-KEY>"\nb = "<API-KEY>"\n';
    expect(fillKey(text, ' sk-abcdefghijkl ')).toBe('a = "sk-abcdefghijkl"\nb = "sk-abcdefghijkl"\n');
    expect(fillKey(text, '   ')).toBe(text);
    expect(maskKey(text, 'sk-abcdefghijkl')).toBe('a = "sk-****ijkl"\nb = "sk-****ijkl"\n');
  });

  it('counts a key of spaces as typed for the test and the import', () => {
    const live = { providerName: 'Q', baseUrl: 'https://gw', model: '' };
    expect(canTest(live, '  ')).toBe(true);
    expect(canImport(live, '  ')).toBe(true);
    expect(canTest({ ...live, baseUrl: ' ' }, 'sk')).toBe(false);
    expect(canImport({ ...live, providerName: '' }, 'sk')).toBe(false);
    expect(canImport({ ...live, providerName: ' ' }, 'sk')).toBe(false);
    expect(canImport({ ...live, baseUrl: ' ' }, 'sk')).toBe(false);
    expect(canImport(live, '')).toBe(false);
    expect(canTest(live, '')).toBe(false);
  });

  it('sends the values trimmed and the key exactly as typed', () => {
    const live = { providerName: ' Q ', baseUrl: ' https://gw/v1 ', model: ' m ' };
    expect(probeRequest(live, ' sk-x ', 'responses', true)).toEqual({ baseUrl: 'https://gw/v1', apiKey: ' sk-x ', model: 'm', protocol: 'responses' });
    expect(probeRequest(live, 'sk-x', 'responses', false).model).toBe('');
    expect(importRequest('claude-code', live, ' sk-x ')).toEqual({ tool: 'claude-code', providerName: 'Q', baseUrl: 'https://gw/v1', apiKey: ' sk-x ', model: 'm' });
  });
});
