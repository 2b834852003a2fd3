// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';
import { sortDiagnoses, type Diagnosis } from '../lib/diagnoses';
import { DiagnosisPanel } from './DiagnosisPanel';

beforeEach(() => i18n.setLanguage('en'));
afterEach(() => {
  cleanup();
  i18n.setLanguage('zh-CN');
});

function diagnosis(ruleId: string, severity: Diagnosis['severity'], extra: Partial<Diagnosis> = {}): Diagnosis {
  return { ruleId, severity, code: 'network.unreachable', params: {}, actions: [], checklist: [], ...extra };
}

describe('sorting', () => {
  it('puts blocking before warning before info and keeps the order among equals', () => {
    const list = [diagnosis('G', 'info'), diagnosis('A', 'blocking'), diagnosis('C', 'warning'), diagnosis('E', 'blocking')];
    expect(sortDiagnoses(list).map((d) => d.ruleId)).toEqual(['A', 'E', 'C', 'G']);
    expect(list.map((d) => d.ruleId)).toEqual(['G', 'A', 'C', 'E']);
  });
});

describe('diagnosis panel', () => {
  const cards = () => screen.getAllByRole('article');

  it('shows the cards sorted, each with its severity badge and rule label', () => {
    render(<DiagnosisPanel diagnoses={[diagnosis('GW', 'info'), diagnosis('NET', 'blocking'), diagnosis('C', 'warning')]} />);
    expect(screen.getByRole('region', { name: 'Diagnosis' })).toBeTruthy();
    expect(screen.getByText('3 finding(s)')).toBeTruthy();
    expect(cards().map((card) => card.getAttribute('data-rule-id'))).toEqual(['NET', 'C', 'GW']);
    expect(cards().map((card) => card.querySelector('.badge')!.textContent)).toEqual(['Blocking', 'Warning', 'Info']);
    expect(cards().map((card) => card.querySelector('.badge')!.className)).toEqual(['badge badge-fail', 'badge badge-warn', 'badge badge-skipped']);
    expect(within(cards()[0]).getByText('Fault NET')).toBeTruthy();
  });

  it('says so when nothing was found, and shows the note', () => {
    render(<DiagnosisPanel diagnoses={[]} note="Based on the check above." />);
    expect(screen.getByText(/No known cause was found/)).toBeTruthy();
    expect(screen.getByText('Based on the check above.')).toBeTruthy();
    expect(screen.queryByRole('article')).toBeNull();
  });

  it('fills title and explanation, and takes each checklist item from the rule or else the shared text', () => {
    render(
      <DiagnosisPanel
        diagnoses={[diagnosis('NET', 'blocking', { params: { target: 'gateway.example' }, checklist: ['retry', 'wait_retry'] })]}
      />,
    );
    const card = cards()[0];
    expect(within(card).getByRole('heading', { name: 'The address cannot be reached' })).toBeTruthy();
    const items = within(card).getAllByRole('listitem').map((li) => li.textContent);
    // "retry" has its own wording under network.unreachable; "wait_retry" only the shared one.
    expect(items).toEqual(['Try again in a moment.', 'Wait a few minutes, then try again.']);
  });

  it.each([
    ['en', 'Claude Code is not installed', 'Install Claude Code on the install page'],
    ['zh-CN', 'Claude Code 尚未安装', '在安装页安装 Claude Code'],
  ] as const)('names the tool in its sentences by its name, not its id (%s)', (language, title, step) => {
    i18n.setLanguage(language);
    const params = { binary: 'claude', tool: 'claude-code' };
    render(<DiagnosisPanel diagnoses={[diagnosis('INSTALL', 'blocking', { code: 'tool.not_installed', params, checklist: ['install_tool'] })]} />);
    const card = cards()[0];
    expect(within(card).getByRole('heading', { name: title })).toBeTruthy();
    expect(within(card).getByRole('listitem').textContent).toContain(step);
  });

  it('lists the parameters in record order, labelled, or by raw name when no label exists', () => {
    render(<DiagnosisPanel diagnoses={[diagnosis('A', 'blocking', { code: 'auth.key_checklist', params: { status: 401, tool: 'codex', flavour: 'x' } })]} />);
    const rows = [...cards()[0].querySelectorAll('.kv-row')].map((row) => [row.querySelector('dt')!.textContent, row.querySelector('dd')!.textContent]);
    expect(rows).toEqual([
      ['HTTP status', '401'],
      ['Tool', 'codex'],
      ['flavour', 'x'],
    ]);
  });

  it('gives each card a fix-action bar with the panel’s re-run action', () => {
    const onRerun = vi.fn();
    render(<DiagnosisPanel diagnoses={[diagnosis('C', 'warning', { actions: [{ kind: 'rerun' }] })]} onRerun={onRerun} />);
    fireEvent.click(within(cards()[0]).getByRole('button', { name: 'Re-check' }));
    expect(onRerun).toHaveBeenCalledTimes(1);
  });
});
